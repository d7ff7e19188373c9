# Runs the program on the bundled example and checks its eight files.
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
if(NOT count EQUAL 8)
  message(FATAL_ERROR "${EXPECTED_DIR} should hold the eight expected files, not ${count}")
endif()
foreach(name IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXAMPLE_DIR}/${name}
                          ${EXPECTED_DIR}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from tests/fixtures/example/${name}")
  endif()
endforeach()
message(STATUS "the example's eight files are in ${EXAMPLE_DIR}; all as expected")
