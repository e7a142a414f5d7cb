# Copies the three-man tables and the program into a directory whose name
# holds a quote, runs tablebase_bench there and checks both search figures.
set(dir "${WORK}/it's")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${dir}")
file(GLOB tables "${TABLES}/kqk.*")
file(COPY ${tables} ${PROGRAM} DESTINATION "${dir}")
get_filename_component(program_name "${PROGRAM}" NAME)
execute_process(COMMAND "${BENCH}" "${dir}" "${dir}/${program_name}"
                OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${WORK}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "tables on: +[1-9]" OR NOT out MATCHES "tables off: +[1-9]")
  message(FATAL_ERROR "tablebase_bench failed (${rc}):\n${out}${errors}")
endif()
message(STATUS "${out}")
