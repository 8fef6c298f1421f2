# vorlanta_embed_file(<output.cpp> <input file> <C++ qualified name>)
# Generates a source file that defines `extern const std::string_view <name>` holding the
# input file's exact bytes. It is regenerated whenever the input changes.
function(vorlanta_embed_file output input name)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file_script.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_file_script.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
