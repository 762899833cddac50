# The target platform: its name, where the addon keeps its library, how the
# shipped library is linked, and where GoogleTest comes from. Everything that
# differs between Linux x86-64, Linux arm64 and Windows x64 in the build is
# here or in the toolchain files of cmake/toolchains.
#
#   OSC_TARGET        linux-x86_64 | linux-arm64 | windows-x86_64
#   OSC_ADDON_BIN     the library's folder under addons-godot3/osc/bin
#   OSC_LINUX         the target is Linux (glibc), native or not

if(NOT OSC_TARGET)
  if(CMAKE_SYSTEM_NAME STREQUAL Linux AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(OSC_TARGET linux-x86_64)
  elseif(CMAKE_SYSTEM_NAME STREQUAL Linux AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(OSC_TARGET linux-arm64)
  else()
    message(FATAL_ERROR "osc: no build for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}; "
      "use a toolchain file of cmake/toolchains")
  endif()
endif()

# One folder per target, as osc.gdnlib names them.
set(osc_addon_bins linux-x86_64 x11 linux-arm64 x11-arm64 windows-x86_64 win64)
list(FIND osc_addon_bins ${OSC_TARGET} osc_at)
math(EXPR osc_at "${osc_at} + 1")
list(GET osc_addon_bins ${osc_at} OSC_ADDON_BIN)

if(OSC_TARGET MATCHES "^linux-")
  set(OSC_LINUX ON)
else()
  set(OSC_LINUX OFF)
endif()

# The engine runs on x86-64 Linux only here: its tests, and the benchmarks
# (Google Benchmark has no cross build), belong to the native build.
if(CMAKE_CROSSCOMPILING)
  set(OSC_ENGINE_TESTS OFF CACHE BOOL "Run the tests in the real headless engine" FORCE)
  set(OSC_BENCHMARKS OFF)
else()
  set(OSC_BENCHMARKS ON)
endif()

# Test programs for Windows carry their C++ runtime and winpthread, so wine
# needs no DLL but its own to run them.
if(WIN32)
  add_link_options(-static)
endif()

# GoogleTest: the system's for the native build; built here from Debian's
# sources for a cross build, with this build's compiler.
macro(osc_find_googletest)
  if(CMAKE_CROSSCOMPILING)
    if(NOT TARGET GTest::gtest_main)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(OSC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
      # Its CMakeLists names the targets GTest::gtest and GTest::gtest_main.
      add_subdirectory(${OSC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

# A shipped library: its entry points exported and nothing else, and no
# shared library needed but the system's own.
#
#   osc_library_link_options(TARGET EXPORTS_MAP FILE.map EXPORTS_DEF FILE.def)
#
# Linux: the C++ runtime goes in statically, and what it would take from a
# new glibc is kept out (see src/platform/glibc_floor.cpp): --gc-sections
# drops the unused parts of libstdc++.a that call arc4random and getentropy
# (2.36, 2.25); the shared libgcc_s unwinder replaces the static one, which
# calls _dl_find_object (2.35); pthread_once and __pthread_key_create are
# bound to their first versions, which glibc before 2.34 keeps in
# libpthread, so libpthread.so.0 is needed too (an empty stub in newer
# glibc). The floor, GLIBC_2.17, is checked by reading the built file
# (tests/platforms). The version script names the exports.
#
# Windows: the .def file names the exports (visibility means nothing in a
# DLL); everything but the system's DLLs is linked in statically.
function(osc_library_link_options target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS_MAP;EXPORTS_DEF" "")
  if(OSC_LINUX)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${arg_EXPORTS_MAP}
      -Wl,--no-undefined
      # Once loaded, the library stays mapped for the life of the process:
      # the engine may still hold our functions after an unload, and a
      # reload then runs no initializer again (and allocates nothing new).
      -Wl,-z,nodelete)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS_MAP})
    if(NOT OSC_SANITIZE)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/glibc_floor.cpp)
      target_compile_definitions(${target} PRIVATE
        OSC_GLIBC_BASE_VERSION="$<IF:$<STREQUAL:${OSC_TARGET},linux-arm64>,GLIBC_2.17,GLIBC_2.2.5>")
      target_link_options(${target} PRIVATE
        -static-libstdc++ -shared-libgcc
        -Wl,--gc-sections
        -Wl,--wrap=pthread_once
        -Wl,--wrap=__pthread_key_create
        -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -Wl,--pop-state)
    endif()
  elseif(WIN32)
    target_sources(${target} PRIVATE ${arg_EXPORTS_DEF})
    target_link_options(${target} PRIVATE
      -static
      -Wl,--no-undefined
      -Wl,--exclude-all-symbols)
  endif()
endfunction()

# Wine makes its prefix on first use; made once here, before any build step
# or test runs test programs side by side.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT EXISTS ${CMAKE_BINARY_DIR}/wine/system.reg)
  message(STATUS "osc: making the wine prefix ${CMAKE_BINARY_DIR}/wine")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE osc_wineboot OUTPUT_QUIET ERROR_QUIET)
  if(NOT osc_wineboot EQUAL 0)
    message(FATAL_ERROR "osc: wine could not make its prefix (status ${osc_wineboot})")
  endif()
endif()
