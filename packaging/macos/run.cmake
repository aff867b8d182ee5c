# quimble_run(<command> [<arg>...]): runs the command at install or packaging
# time, stops with its output when it fails, and leaves that output in `out`
# for the caller.
function(quimble_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${failed}): ${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
