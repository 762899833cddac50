// The chunk loops for AVX2, 256-bit vectors (x86-64 only; compiled with
// -mavx2 -mno-fma, see CMakeLists.txt). Run only where the processor says it
// has AVX2 and the system saves its registers (vector_path.cpp).
#include "chunks.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "chunks_avx2.cpp is compiled with -mavx2 -mno-fma"
#endif

namespace osc::chunk_paths {

constinit const Kernels avx2 = kernels();

}  // namespace osc::chunk_paths
