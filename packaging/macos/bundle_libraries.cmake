# Run by `cmake --install` (and so by CPack) on the installed bundle, after
# Qt's deploy script has put Qt's frameworks and plugins in it for the app.
# The daemon sits in Contents/Resources, where that script does not look:
# this copies every library the daemon links from outside the system
# (Homebrew's SDL2, and whatever that links in turn) into
# Contents/Frameworks, and rewrites the install names of the daemon and of
# the copies to load them from there. Without it the bundle only starts on
# a Mac that has the build machine's Homebrew.
#
# Expects QUIMBLE_BUNDLE (the installed Quimble.app, DESTDIR included),
# QUIMBLE_OTOOL and QUIMBLE_INSTALL_NAME_TOOL.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(frameworks "${QUIMBLE_BUNDLE}/Contents/Frameworks")
set(daemon "${QUIMBLE_BUNDLE}/Contents/Resources/vorple-core-daemon")
# @executable_path is the daemon's folder, Contents/Resources, or the app's,
# Contents/MacOS: either way ../Frameworks is the bundle's.
set(bundled "@executable_path/../Frameworks")

# The system's own libraries live in the dyld shared cache, not on disk, and
# every Mac has them: they are matched by name before any lookup.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${daemon}"
  RESOLVED_DEPENDENCIES_VAR libraries
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES "^/usr/lib/" "^/System/Library/"
  POST_EXCLUDE_REGEXES "^/usr/lib/" "^/System/Library/")
if(unresolved)
  message(FATAL_ERROR "the daemon links libraries that were not found: ${unresolved}")
endif()

file(MAKE_DIRECTORY "${frameworks}")
set(copied "")
foreach(library IN LISTS libraries)
  get_filename_component(name "${library}" NAME)
  # Reads through symbolic links (Homebrew's opt/ paths are links).
  file(COPY_FILE "${library}" "${frameworks}/${name}")
  # Homebrew installs libraries read-only; install_name_tool writes to them.
  file(CHMOD "${frameworks}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND copied "${name}")
  message(STATUS "Bundled ${library} as Contents/Frameworks/${name}")
endforeach()

# Points each reference of `binary` to a copied library at the copy.
function(point_at_copies binary)
  quimble_run("${QUIMBLE_OTOOL}" -L "${binary}")
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]+(.+) \\(compatibility version")
      continue()
    endif()
    set(reference "${CMAKE_MATCH_1}")
    get_filename_component(name "${reference}" NAME)
    if(name IN_LIST copied AND NOT reference STREQUAL "${bundled}/${name}")
      quimble_run("${QUIMBLE_INSTALL_NAME_TOOL}" -change "${reference}" "${bundled}/${name}" "${binary}")
    endif()
  endforeach()
endfunction()

foreach(name IN LISTS copied)
  quimble_run("${QUIMBLE_INSTALL_NAME_TOOL}" -id "${bundled}/${name}" "${frameworks}/${name}")
  point_at_copies("${frameworks}/${name}")
endforeach()
point_at_copies("${daemon}")
# The signatures these edits broke are made again by the signing step.
