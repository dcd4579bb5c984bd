# run(<command...>): runs a step of a consumer check, failing with its output
# unless it succeeds; the output is left in lastOutput. Included by the
# consumer checks.
function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGV}\n${output}")
    endif()
    set(lastOutput "${output}" PARENT_SCOPE)
endfunction()
