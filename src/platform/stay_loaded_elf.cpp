#include "stay_loaded.h"

namespace osc::platform {

// On ELF targets the link does it: -z nodelete marks the library so that
// the dynamic loader never unmaps it.
void stay_loaded() noexcept {}

}  // namespace osc::platform
