# Run by `cmake --install` (and so by CPack) as the bundle's last step, once
# every library is in it and every install name rewritten: any later change
# would break the signature. Code is signed from the inside out, each piece
# on its own, as codesign seals what it finds already signed inside a
# bundle: the plugins and libraries, the frameworks, the daemon (a program
# in Contents/Resources is sealed as a plain resource, so it needs its own
# signature first, with no entitlements), and last the bundle with the
# app's entitlements.
#
# With an identity each signature carries the hardened runtime and a secure
# time stamp, as notarisation requires. Without one the bundle is signed ad
# hoc: Apple silicon runs no unsigned code, and rewriting install names
# voided the signatures the linker made.
#
# Expects QUIMBLE_BUNDLE (DESTDIR included), QUIMBLE_CODESIGN_IDENTITY (may
# be empty) and QUIMBLE_ENTITLEMENTS.
if(QUIMBLE_CODESIGN_IDENTITY AND NOT QUIMBLE_CODESIGN_IDENTITY STREQUAL "-")
  set(identity "${QUIMBLE_CODESIGN_IDENTITY}")
  set(options --options runtime --timestamp)
else()
  set(identity -)
  set(options "")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

function(sign path)
  quimble_run(codesign --force --sign "${identity}" ${options} ${ARGN} "${path}")
endfunction()

file(GLOB_RECURSE plugins "${QUIMBLE_BUNDLE}/Contents/PlugIns/*.dylib")
file(GLOB libraries "${QUIMBLE_BUNDLE}/Contents/Frameworks/*.dylib")
file(GLOB frameworks LIST_DIRECTORIES true "${QUIMBLE_BUNDLE}/Contents/Frameworks/*.framework")
foreach(code IN LISTS plugins libraries frameworks)
  sign("${code}")
endforeach()
sign("${QUIMBLE_BUNDLE}/Contents/Resources/vorple-core-daemon"
     --identifier app.quimble.vorple-core-daemon)
sign("${QUIMBLE_BUNDLE}" --entitlements "${QUIMBLE_ENTITLEMENTS}")

quimble_run(codesign --verify --deep --strict "${QUIMBLE_BUNDLE}")
message(STATUS "Signed ${QUIMBLE_BUNDLE} (identity ${identity})")
