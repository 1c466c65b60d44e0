# dravenly_embed_resource(<target> <symbol> <file>): compiles <file> into
# <target> as `extern const std::string_view <symbol>` so that resources
# travel inside the program file, as the program expects them to.
function(dravenly_embed_resource target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resource_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
