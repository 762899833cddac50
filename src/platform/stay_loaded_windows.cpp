#include <windows.h>

#include "stay_loaded.h"

namespace osc::platform {

// PE has no link-time flag for it: the first load pins the module, and
// FreeLibrary then leaves it mapped.
void stay_loaded() noexcept {
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(&stay_loaded), &self) != 0;
    }();
    (void)pinned;
}

}  // namespace osc::platform
