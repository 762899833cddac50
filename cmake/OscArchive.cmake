# Writes one release archive (see OscPackage.cmake):
#
#   cmake -DADDON=REPO/addons-godot3/osc -DSTRIPPED="DIR;..." -DLIBRARIES="x11/libosc.so;..."
#         -DZIP=zip -DARCHIVE=OUT.zip -P OscArchive.cmake
#
# The archive holds the addon folder ADDON as addons/osc, as in the
# repository (osc.gdnlib and osc.gdns, or osc.gdextension; README.md,
# LICENSE, ...) without its bin folder, and bin/ with each of LIBRARIES,
# taken from the first of the STRIPPED folders that has it.
foreach(name ADDON STRIPPED LIBRARIES ZIP ARCHIVE)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "OscArchive.cmake needs -D${name}=...")
  endif()
endforeach()

get_filename_component(folder ${ARCHIVE} DIRECTORY)
get_filename_component(name ${ARCHIVE} NAME_WE)
# A stage of its own: the archives may be written side by side.
set(stage ${folder}/stage/${name})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${ARCHIVE})
file(MAKE_DIRECTORY ${stage}/addons/osc)
file(COPY ${ADDON}/ DESTINATION ${stage}/addons/osc
  PATTERN bin EXCLUDE
  PATTERN "*.import" EXCLUDE
  PATTERN "*.uid" EXCLUDE)

foreach(library IN LISTS LIBRARIES)
  set(found "")
  foreach(dir IN LISTS STRIPPED)
    if(NOT found AND EXISTS ${dir}/${library})
      set(found ${dir}/${library})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no stripped ${library} in any of ${STRIPPED}: build that target's osc-stripped first")
  endif()
  get_filename_component(bin ${stage}/addons/osc/bin/${library} DIRECTORY)
  file(COPY ${found} DESTINATION ${bin})
endforeach()

execute_process(COMMAND ${ZIP} -q -X -r ${ARCHIVE} addons
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip failed with status ${status}")
endif()
message(STATUS "wrote ${ARCHIVE}")
