# cmake -DREADELF=<readelf> -DPROGRAM=<file> -P check_full_relro.cmake
# Fails unless the ELF program has a read-only-after-relocation segment and asks the
# dynamic loader to bind every symbol at start-up.
execute_process(COMMAND "${READELF}" -lW "${PROGRAM}" OUTPUT_VARIABLE segments RESULT_VARIABLE segments_failed)
execute_process(COMMAND "${READELF}" -dW "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE dynamic_failed)
if(segments_failed OR dynamic_failed)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
if(NOT segments MATCHES "GNU_RELRO")
  message(FATAL_ERROR "${PROGRAM}: no GNU_RELRO segment")
endif()
# GNU ld writes both FLAGS BIND_NOW and FLAGS_1 NOW; other linkers may write either.
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  message(FATAL_ERROR "${PROGRAM}: symbols are bound lazily (no BIND_NOW)")
endif()
message(STATUS "${PROGRAM}: full RELRO, immediate binding")
