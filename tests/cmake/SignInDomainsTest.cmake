# Configuring with a sign-in domain that the engine never reports as written fails at once and names it.
# Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -P.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}"
                        "-DTRELK_SIGNIN_DOMAINS=accounts.google.com;bücher.example"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${WORK_DIR}")
if(result EQUAL 0)
  message(FATAL_ERROR "configuring with an international sign-in domain succeeded:\n${output}${errors}")
endif()
if(NOT errors MATCHES "TRELK_SIGNIN_DOMAINS: \"bücher.example\"")
  message(FATAL_ERROR "configuring failed without naming the domain:\n${errors}")
endif()
