# quimble_library_headers(<target> [HEADERS header...] [EXTRA_HEADERS header...])
#
# Gives a library an include folder of its own, so that a target sees only
# the headers of the libraries it links: an include of a library that is not
# linked fails to compile. Headers keep their paths from the top of the
# tree ("daemon/internal/audio/player.h"): the folder,
# <build>/include/<target>/, holds a link to each of the library's headers
# at that path, and is the library's PUBLIC (INTERFACE) include folder. No
# target includes the whole source tree.
#
# The headers are the folder's *.h, or only those named after HEADERS (for a
# folder with more than one library), and those named after EXTRA_HEADERS
# (a subfolder's, such as testing/); paths are relative to the folder. A
# header added to the folder re-runs the configure step, which links it.
function(quimble_library_headers target)
  cmake_parse_arguments(H "" "" "HEADERS;EXTRA_HEADERS" ${ARGN})
  if(H_HEADERS)
    set(headers ${H_HEADERS})
  else()
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  list(APPEND headers ${H_EXTRA_HEADERS})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header ${headers})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no header ${folder}/${header}")
    endif()
    get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# quimble_check_include_folders(): run once, after every folder was added.
# Stops the configure when a target in the tree puts the whole source tree
# on its include path, which would let it include any header unseen.
function(quimble_check_include_folders)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(includes ${target} ${property})
        if(includes AND (PROJECT_SOURCE_DIR IN_LIST includes OR "${PROJECT_SOURCE_DIR}/" IN_LIST includes))
          message(FATAL_ERROR "${target} includes the whole source tree (${property}); "
                              "give its library an include folder with quimble_library_headers")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
