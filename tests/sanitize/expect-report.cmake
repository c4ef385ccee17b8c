# Runs PROGRAM FAULT; passes only when it failed with a sanitizer's report.
execute_process(COMMAND ${PROGRAM} ${FAULT} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
  message(FATAL_ERROR "${FAULT}: the program exited 0; a sanitizer report did not fail it\n${out}${err}")
endif()
if(NOT err MATCHES "(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:)")
  message(FATAL_ERROR "${FAULT}: failed (${code}) without a sanitizer report\n${out}${err}")
endif()
