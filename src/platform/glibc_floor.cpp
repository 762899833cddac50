// Linked into the Linux library only (cmake/OscPlatform.cmake), so that it
// loads with any glibc from 2.17 on although it is built against a newer
// one. The statically linked C++ runtime was compiled against the build
// machine's glibc and asks for three of its newer symbols:
//
// - __libc_single_threaded (2.32), which libstdc++ reads to skip atomic
//   reference counts in a process without threads. This copy says "maybe
//   threaded" for good, so counts are always atomic: the same results,
//   never a race.
// - pthread_once and __pthread_key_create, versioned 2.34 since libpthread
//   moved into libc. The linker sends the runtime's calls here (--wrap);
//   these forward to the versions every glibc has (GLIBC_2.2.5 on x86-64,
//   GLIBC_2.17 on arm64, set by the build as OSC_GLIBC_BASE_VERSION).
#include <pthread.h>

#ifndef OSC_GLIBC_BASE_VERSION
#error "OSC_GLIBC_BASE_VERSION names the target's first glibc version"
#endif

extern "C" {

char __libc_single_threaded = 0;

int osc_first_pthread_once(pthread_once_t* once, void (*init)());
int osc_first_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
__asm__(".symver osc_first_pthread_once, pthread_once@" OSC_GLIBC_BASE_VERSION);
__asm__(".symver osc_first_pthread_key_create, __pthread_key_create@" OSC_GLIBC_BASE_VERSION);

int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
    return osc_first_pthread_once(once, init);
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return osc_first_pthread_key_create(key, destructor);
}

}  // extern "C"
