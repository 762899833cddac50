# The release archive, build/package/osc-VERSION.zip (VERSION from the
# project() line): the addon folder with each target's stripped library.
# `./run package` builds all three targets and then:
#
#   cmake --build BUILD --target osc-stripped     in each target's build
#   cmake --build build --target osc-package      in the native build
#
# osc-package takes the other targets' libraries from OSC_RELEASE_BUILDS.

# The library file of each target, under addons/osc/bin (as osc.gdnlib
# names them).
set(OSC_RELEASE_LIBRARIES x11/libosc.so x11-arm64/libosc.so win64/libosc.dll)

if(NOT OSC_SANITIZE)
  set(OSC_STRIPPED_DIR ${CMAKE_BINARY_DIR}/stripped)
  add_custom_target(osc-stripped
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OSC_STRIPPED_DIR}/${OSC_ADDON_BIN}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${OSC_STRIPPED_DIR}/${OSC_ADDON_BIN}/$<TARGET_FILE_NAME:osc>
            $<TARGET_FILE:osc>
    DEPENDS osc
    COMMENT "Stripped library for the release archive"
    VERBATIM)
endif()

if(NOT OSC_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  set(OSC_RELEASE_BUILDS ${PROJECT_SOURCE_DIR}/build-arm64 ${PROJECT_SOURCE_DIR}/build-windows
    CACHE STRING "The other targets' build folders, whose stripped libraries go into the release archive")
  set(OSC_ARCHIVE ${CMAKE_BINARY_DIR}/package/osc-${PROJECT_VERSION}.zip)
  set(osc_stripped_dirs ${OSC_STRIPPED_DIR})
  foreach(build IN LISTS OSC_RELEASE_BUILDS)
    list(APPEND osc_stripped_dirs ${build}/stripped)
  endforeach()
  find_program(OSC_ZIP zip)
  add_custom_target(osc-package
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE=${PROJECT_SOURCE_DIR}
      "-DSTRIPPED=${osc_stripped_dirs}"
      "-DLIBRARIES=${OSC_RELEASE_LIBRARIES}"
      -DZIP=${OSC_ZIP}
      -DARCHIVE=${OSC_ARCHIVE}
      -P ${PROJECT_SOURCE_DIR}/cmake/OscArchive.cmake
    DEPENDS osc-stripped
    VERBATIM)
endif()
