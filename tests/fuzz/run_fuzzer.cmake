# Runs the fuzzer for a bounded time on a fresh copy of the committed corpus.
file(REMOVE_RECURSE ${WORK})
file(COPY ${CORPUS}/ DESTINATION ${WORK})
execute_process(
    COMMAND ${FUZZER} ${WORK} -seed=1 -max_total_time=${SECONDS} -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the fuzzer found a failing input (exit code ${result})")
endif()
