# Each fuzz target's committed seeds, replayed as an ordinary test in every
# build with tests (no libFuzzer needed): `fuzz_seeds_<target>`, label unit.

# The compose target reads its input through the FuzzedDataProvider header,
# which ships with clang. Outside a clang build it is looked up there and
# copied alone into the build tree (clang's other headers must not shadow the
# compiler's own).
file(GLOB _cropzone_clang_includes /usr/lib/llvm-*/lib/clang/*/include)
find_file(CROPZONE_FUZZED_DATA_PROVIDER fuzzer/FuzzedDataProvider.h
  HINTS ${_cropzone_clang_includes} NO_CMAKE_FIND_ROOT_PATH)
if(CROPZONE_FUZZED_DATA_PROVIDER)
  set(CROPZONE_FUZZED_DATA_PROVIDER_DIR ${PROJECT_BINARY_DIR}/fuzz-include)
  configure_file(${CROPZONE_FUZZED_DATA_PROVIDER}
                 ${CROPZONE_FUZZED_DATA_PROVIDER_DIR}/fuzzer/FuzzedDataProvider.h COPYONLY)
endif()

# Each replay links the library of what its target reads or writes.
set(_cropzone_replay_numbers cropzone_numbers)
set(_cropzone_replay_lines cropzone_inputs)
set(_cropzone_replay_stress cropzone_inputs)
set(_cropzone_replay_compose cropzone_output)
set(_cropzone_replay_report cropzone_report)
set(_cropzone_replay_mf6 cropzone_mf6)
foreach(target numbers lines stress compose report mf6)
  if(target STREQUAL "compose" AND NOT CROPZONE_FUZZED_DATA_PROVIDER_DIR)
    message(STATUS "fuzzer/FuzzedDataProvider.h (Debian package clang) not found: "
                   "the compose seeds are not replayed")
    continue()
  endif()
  add_executable(${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp
                                  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_options(${target}_replay PRIVATE ${CROPZONE_WARNINGS})
  target_link_libraries(${target}_replay PRIVATE ${_cropzone_replay_${target}})
  if(CROPZONE_FUZZED_DATA_PROVIDER_DIR)
    target_include_directories(${target}_replay SYSTEM PRIVATE ${CROPZONE_FUZZED_DATA_PROVIDER_DIR})
  endif()
  add_test(NAME fuzz_seeds_${target}
           COMMAND ${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  # A seed that made the program loop for ever fails as this timeout.
  set_tests_properties(fuzz_seeds_${target} PROPERTIES LABELS unit TIMEOUT 300)
endforeach()
