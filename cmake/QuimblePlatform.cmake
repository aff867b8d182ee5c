# The platform this build is for, and the one way its files are chosen.
#
# QUIMBLE_PLATFORM is "linux" or "darwin". Where the platforms differ, a unit
# has one file per platform, <stem>-linux.cc and <stem>-darwin.cc (or .mm
# where macOS needs Objective-C++), and the folder names the stem:
#
#   quimble_platform_sources(<target> <stem>...)
#
# adds this platform's file of each stem to the target, and stops the
# configure when either platform's file is missing, so a unit added on one
# platform cannot leave the other without its file. What only one platform
# has (a second backend, its libraries, its tests) goes inside
# if(QUIMBLE_PLATFORM STREQUAL "linux") or "darwin". Files named -posix
# serve both and are listed like any other.
if(APPLE)
  set(QUIMBLE_PLATFORM darwin)
else()
  set(QUIMBLE_PLATFORM linux)
endif()
set(QUIMBLE_PLATFORMS linux darwin)

function(quimble_platform_sources target)
  foreach(stem ${ARGN})
    foreach(platform ${QUIMBLE_PLATFORMS})
      set(file "")
      foreach(ext cc mm)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}-${platform}.${ext})
          set(file ${stem}-${platform}.${ext})
          break()
        endif()
      endforeach()
      if(NOT file)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: ${stem} has no file for ${platform} "
                            "(${stem}-${platform}.cc or .mm)")
      endif()
      if(platform STREQUAL QUIMBLE_PLATFORM)
        target_sources(${target} PRIVATE ${file})
      endif()
    endforeach()
  endforeach()
endfunction()
