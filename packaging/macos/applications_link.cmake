# Run by CPack before it makes the disk image: a link to /Applications next
# to Quimble.app, so the user installs it by dragging the one onto the other.
execute_process(COMMAND ln -sfn /Applications "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Applications"
                RESULT_VARIABLE linked)
if(NOT linked EQUAL 0)
  message(FATAL_ERROR "could not link /Applications into the disk image")
endif()
