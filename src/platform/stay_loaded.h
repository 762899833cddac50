// Keeps this library in memory for the life of the process once the engine
// has loaded it. The engine may unload a library whose class is still
// registered and whose nodes still live (GDNative.terminate()); their calls
// must never land in unmapped code, and a reload must not run the C++
// runtime's initializers again (each run allocates anew).
#pragma once

namespace osc::platform {

// Called at every load; only the first call in a process does anything.
void stay_loaded() noexcept;

}  // namespace osc::platform
