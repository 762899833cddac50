// The chunk loops for the target's baseline instruction set.
#include "chunks.h"

namespace osc::chunk_paths {

constinit const Kernels baseline = kernels();

}  // namespace osc::chunk_paths
