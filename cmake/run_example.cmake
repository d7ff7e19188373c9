# Runs the program on the bundled example and checks its outputs against the
# expected files, one for each output.
#   cmake -DPROGRAM=... -DEXAMPLE_DIR=... -DEXPECTED_DIR=... [-DEMULATOR=...] -P run_example.cmake
# The outputs are written into EXAMPLE_DIR, where they stay for a look.
# EMULATOR, when given, runs the program (Wine for a Windows build).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} demo
                WORKING_DIRECTORY ${EXAMPLE_DIR}
                RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cropzone-ts demo failed (exit status ${status}): ${errors}")
endif()
file(GLOB expected RELATIVE ${EXPECTED_DIR} ${EXPECTED_DIR}/*)
list(LENGTH expected count)
# Every output the run wrote has an expected file, and every expected file
# was written.
file(GLOB written RELATIVE ${EXAMPLE_DIR} ${EXAMPLE_DIR}/mf6-demo-* ${EXAMPLE_DIR}/dummy-demo-*)
list(SORT expected)
list(SORT written)
if(count EQUAL 0 OR NOT expected STREQUAL written)
  message(FATAL_ERROR "the example wrote ${written}; ${EXPECTED_DIR} expects ${expected}")
endif()
foreach(name IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXAMPLE_DIR}/${name}
                          ${EXPECTED_DIR}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from tests/fixtures/example/${name}")
  endif()
endforeach()
message(STATUS "the example's ${count} files are in ${EXAMPLE_DIR}; all as expected")
