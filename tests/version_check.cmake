# cmake -DVERSION=X.Y.Z -DSOURCE=REPO -P version_check.cmake
# The version is set once, in the top CMakeLists.txt; the files a user sees
# it in must say the same: the editor plugin's plugin.cfg and the newest
# entry of CHANGELOG.md.
file(STRINGS ${SOURCE}/addons-godot3/osc/plugin.cfg plugin REGEX "^version=")
if(NOT plugin STREQUAL "version=\"${VERSION}\"")
  message(FATAL_ERROR "addons-godot3/osc/plugin.cfg says ${plugin}, the project ${VERSION}")
endif()
file(STRINGS ${SOURCE}/CHANGELOG.md releases REGEX "^## \\[")
list(GET releases 0 newest)
if(NOT newest MATCHES "^## \\[${VERSION}\\]")
  message(FATAL_ERROR "CHANGELOG.md's newest entry is '${newest}', the project ${VERSION}")
endif()
message(STATUS "plugin.cfg and CHANGELOG.md say ${VERSION}")
