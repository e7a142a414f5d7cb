# Runs "bench" in the console program and compares its total node count with
# the signature kept in tests/data/bench.signature. The count is a fingerprint
# of the search and the evaluation: a change that alters it must say why.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/input.txt" "bench\nquit\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TUVRAK_BOOK_PATH=${WORK} TUVRAK_LOG_PATH=${WORK}
          TUVRAK_RC_PATH=${WORK} TUVRAK_TB_PATH=${WORK} ${PROGRAM}
  INPUT_FILE "${WORK}/input.txt"
  OUTPUT_VARIABLE out
  RESULT_VARIABLE rc
  WORKING_DIRECTORY "${WORK}")
file(REMOVE_RECURSE "${WORK}")
string(REGEX MATCH "Total nodes: ([0-9]+)" found "${out}")
if(NOT found)
  message(FATAL_ERROR "no \"Total nodes\" line (exit ${rc}):\n${out}")
endif()
set(nodes "${CMAKE_MATCH_1}")
file(READ "${SIGNATURE}" expected)
string(STRIP "${expected}" expected)
string(REGEX MATCH "Raw nodes per second: [0-9]+" rate "${out}")
message(STATUS "Total nodes: ${nodes} (signature ${expected}); ${rate}")
if(NOT nodes STREQUAL expected)
  message(FATAL_ERROR "bench searched ${nodes} nodes, the signature is ${expected}")
endif()
