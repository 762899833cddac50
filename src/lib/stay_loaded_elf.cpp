#include "stay_loaded.h"

namespace osc::lib {

// On ELF targets the link does it: -z nodelete marks the library so that
// the dynamic loader never unmaps it.
void stay_loaded() noexcept {}

}  // namespace osc::lib
