# Run by CPack after it made the disk image (CPACK_POST_BUILD_SCRIPTS), and
# only when a notary profile is configured: signs the image, sends it to
# Apple's notary service, waits for the verdict and staples the ticket to
# the image, so Gatekeeper accepts it offline too.
#
# The credentials never pass through CMake: CPACK_QUIMBLE_NOTARY_PROFILE
# names a keychain profile made once with
#   xcrun notarytool store-credentials <profile> --apple-id ... --team-id ...
# CPACK_QUIMBLE_CODESIGN_IDENTITY is the Developer ID the bundle was signed
# with; CPACK_PACKAGE_FILES lists the images (set by CPack).
if(NOT CPACK_QUIMBLE_NOTARY_PROFILE)
  message(STATUS "Not notarised: no QUIMBLE_NOTARY_PROFILE was configured")
  return()
endif()
if(NOT CPACK_QUIMBLE_CODESIGN_IDENTITY OR CPACK_QUIMBLE_CODESIGN_IDENTITY STREQUAL "-")
  message(FATAL_ERROR "notarising needs a Developer ID: set QUIMBLE_CODESIGN_IDENTITY")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

foreach(image IN LISTS CPACK_PACKAGE_FILES)
  quimble_run(codesign --force --sign "${CPACK_QUIMBLE_CODESIGN_IDENTITY}" --timestamp "${image}")
  quimble_run(xcrun notarytool submit "${image}" --keychain-profile "${CPACK_QUIMBLE_NOTARY_PROFILE}"
      --wait)
  # notarytool ends with status 0 for a rejected submission too.
  if(NOT out MATCHES "status: Accepted")
    message(FATAL_ERROR "the notary service did not accept ${image} "
                        "(xcrun notarytool log <submission id> says why): ${out}")
  endif()
  quimble_run(xcrun stapler staple "${image}")
  quimble_run(xcrun stapler validate "${image}")
  message(STATUS "Notarised and stapled ${image}")
endforeach()
