# Runs the fuzzer for a bounded time on a fresh copy of the committed corpus.
if(NOT DEFINED MAX_LEN)
    set(MAX_LEN 8192)
endif()
if(NOT DEFINED TIMEOUT)
    set(TIMEOUT 10)
endif()
if(NOT DEFINED RSS_LIMIT_MB)
    set(RSS_LIMIT_MB 2048)
endif()
# SEEDS: a folder of further inputs, read but never written to.
file(REMOVE_RECURSE ${WORK})
file(COPY ${CORPUS}/ DESTINATION ${WORK})
execute_process(
    COMMAND ${FUZZER} ${WORK} ${SEEDS} -seed=1 -max_total_time=${SECONDS} -max_len=${MAX_LEN} -timeout=${TIMEOUT} -rss_limit_mb=${RSS_LIMIT_MB} -print_final_stats=1
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the fuzzer found a failing input (exit code ${result})")
endif()
