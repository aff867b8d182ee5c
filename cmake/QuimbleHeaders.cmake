# quimble_library_headers(<target> [HEADERS header...] [EXTRA_HEADERS header...]
#                         [PRIVATE_HEADERS header...])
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
#
# Headers named after PRIVATE_HEADERS are the library's own files' only
# (state shared between its files, a table its backends fill): they are
# linked into <build>/include-private/<target>/ instead, which only the
# library itself sees, so a user of the library that includes one fails to
# compile. A private header is never also public, even when the folder's
# *.h would take it.
function(quimble_library_headers target)
  cmake_parse_arguments(H "" "" "HEADERS;EXTRA_HEADERS;PRIVATE_HEADERS" ${ARGN})
  if(H_HEADERS)
    set(headers ${H_HEADERS})
  else()
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  list(APPEND headers ${H_EXTRA_HEADERS})
  if(H_PRIVATE_HEADERS)
    list(REMOVE_ITEM headers ${H_PRIVATE_HEADERS})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(private_root ${CMAKE_BINARY_DIR}/include-private/${target})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # A header that moved from one set to the other must not linger in the
  # first from an earlier configure.
  file(REMOVE_RECURSE ${root} ${private_root})
  foreach(set_root IN ITEMS root private_root)
    if(set_root STREQUAL "root")
      set(list ${headers})
    else()
      set(list ${H_PRIVATE_HEADERS})
    endif()
    foreach(header ${list})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${target}: no header ${folder}/${header}")
      endif()
      set(link ${${set_root}}/${folder}/${header})
      get_filename_component(dir ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    endforeach()
  endforeach()
  if(H_PRIVATE_HEADERS)
    target_include_directories(${target} PRIVATE ${private_root})
  endif()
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
