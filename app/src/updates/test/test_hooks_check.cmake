# cmake -DNM=<nm> -DPROGRAM=<the program> -DTEST_PROGRAM=<a test program> -P test_hooks_check.cmake
# Fails when the program links the test wiring, found by its symbols; the test program,
# which links it, shows that the symbols are there to be found.
set(hooks "pellan::test_hooks::|pellan::updater::trust_test_authority")

function(symbols_of binary out)
  execute_process(COMMAND ${NM} -C --defined-only ${binary} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed
                  ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${binary}: ${errors}")
  endif()
  # A stripped program would pass for one without hooks.
  if(NOT symbols MATCHES "pellan::install_downloaded_update")
    message(FATAL_ERROR "${binary} has no symbols to look at")
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

symbols_of(${TEST_PROGRAM} test_symbols)
string(REGEX MATCHALL "[^\n]*(${hooks})[^\n]*" found "${test_symbols}")
list(LENGTH found count)
if(count LESS 3)
  message(FATAL_ERROR "${TEST_PROGRAM} should show the test wiring's symbols, found: ${found}")
endif()

symbols_of(${PROGRAM} program_symbols)
string(REGEX MATCHALL "[^\n]*(${hooks})[^\n]*" found "${program_symbols}")
if(found)
  message(FATAL_ERROR "${PROGRAM} links the test wiring: ${found}")
endif()
message(STATUS "${PROGRAM} has none of the test wiring")
