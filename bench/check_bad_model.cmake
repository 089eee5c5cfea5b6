# The benchmark program given a model that does not compile: exit status 1 and the message with
# its line, column, offset and length on stderr. Run with -DBENCH=<program> -DDIR=<scratch folder>.
set(model "${DIR}/bad_model.tvm")
file(WRITE "${model}" "a = 1\nb = 2 +\n  c\n")
execute_process(COMMAND "${BENCH}" --model "${model}" --benchmark_filter=none
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, want 1; stderr: ${err}")
endif()
if(NOT err MATCHES "bad_model.tvm:3:3: c: symbol not found \\(offset 16, length 1\\)")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
