# The release archives, one per engine generation (VERSION from the
# project() line): build/package/osc-godot3-VERSION.zip, the Godot 3 addon
# (addons-godot3/osc) with each target's stripped GDNative library, and
# build/package/osc-godot4-VERSION.zip, the Godot 4 addon (addons-godot4/osc)
# with each target's stripped GDExtension library. Each unzips into a project
# as addons/osc. `./run package` builds all three targets and then:
#
#   cmake --build BUILD --target osc-stripped     in each target's build
#   cmake --build build --target osc-package      in the native build
#
# osc-package takes the other targets' libraries from OSC_RELEASE_BUILDS.

# The library file of each target, under the addon's bin/ (as osc.gdnlib and
# osc.gdextension name them).
set(OSC_GODOT3_RELEASE_LIBRARIES x11/libosc.so x11-arm64/libosc.so win64/libosc.dll)
set(OSC_GODOT4_RELEASE_LIBRARIES
  linux-x86_64/libosc.so linux-arm64/libosc.so windows-x86_64/libosc.dll)

if(NOT OSC_SANITIZE)
  # stripped/godot3/BIN/ and stripped/godot4/BIN/, BIN as each addon names it.
  set(OSC_STRIPPED_DIR ${CMAKE_BINARY_DIR}/stripped)
  set(godot3 ${OSC_STRIPPED_DIR}/godot3/${OSC_ADDON_BIN})
  set(godot4 ${OSC_STRIPPED_DIR}/godot4/${OSC_TARGET})
  add_custom_target(osc-stripped
    COMMAND ${CMAKE_COMMAND} -E make_directory ${godot3} ${godot4}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${godot3}/$<TARGET_FILE_NAME:osc> $<TARGET_FILE:osc>
    COMMAND ${CMAKE_STRIP} --strip-all -o ${godot4}/$<TARGET_FILE_NAME:osc_godot4>
            $<TARGET_FILE:osc_godot4>
    DEPENDS osc osc_godot4
    COMMENT "Stripped libraries for the release archives"
    VERBATIM)
endif()

if(NOT OSC_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  set(OSC_RELEASE_BUILDS ${PROJECT_SOURCE_DIR}/build-arm64 ${PROJECT_SOURCE_DIR}/build-windows
    CACHE STRING "The other targets' build folders, whose stripped libraries go into the release archives")
  set(OSC_GODOT3_ARCHIVE ${CMAKE_BINARY_DIR}/package/osc-godot3-${PROJECT_VERSION}.zip)
  set(OSC_GODOT4_ARCHIVE ${CMAKE_BINARY_DIR}/package/osc-godot4-${PROJECT_VERSION}.zip)
  # The Godot 3 archive, as the tests of the Godot 3 addon name it.
  set(OSC_ARCHIVE ${OSC_GODOT3_ARCHIVE})
  find_program(OSC_ZIP zip)
  # One target per archive (a list-valued argument cannot pass through a
  # list of commands), and osc-package for both.
  add_custom_target(osc-package)
  foreach(generation 3 4)
    set(stripped ${OSC_STRIPPED_DIR}/godot${generation})
    foreach(build IN LISTS OSC_RELEASE_BUILDS)
      list(APPEND stripped ${build}/stripped/godot${generation})
    endforeach()
    if(generation EQUAL 3)
      set(addon ${PROJECT_SOURCE_DIR}/addons-godot3/osc)
    else()
      set(addon ${PROJECT_SOURCE_DIR}/addons-godot4/osc)
    endif()
    add_custom_target(osc-package-godot${generation}
      COMMAND ${CMAKE_COMMAND}
        -DADDON=${addon}
        "-DSTRIPPED=${stripped}"
        "-DLIBRARIES=${OSC_GODOT${generation}_RELEASE_LIBRARIES}"
        -DZIP=${OSC_ZIP}
        -DARCHIVE=${OSC_GODOT${generation}_ARCHIVE}
        -P ${PROJECT_SOURCE_DIR}/cmake/OscArchive.cmake
      DEPENDS osc-stripped
      VERBATIM)
    add_dependencies(osc-package osc-package-godot${generation})
  endforeach()
endif()
