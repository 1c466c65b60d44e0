# Extracts the translatable texts of src/ and tools/ into the two templates:
#   cmake -DSOURCE_ROOT=<repo> -DOUTPUT_DIR=<dir> -DXGETTEXT=<xgettext> -P extract_texts.cmake
# writes <dir>/dravenly.pot (Tr, TrNoop) and <dir>/plurals/plurals.pot
# (TrPlural, TrCount). Paths in the templates are relative to the
# repository, so a template names no one's home or build folder.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/src/*.cpp ${SOURCE_ROOT}/src/*.h
     ${SOURCE_ROOT}/tools/*.cpp ${SOURCE_ROOT}/tools/*.h)
list(SORT sources)
file(MAKE_DIRECTORY ${OUTPUT_DIR}/plurals)
set(common --from-code=UTF-8 --language=C++ --package-name=Dravenly --add-comments=TRANSLATORS: --keyword=)
foreach(domain IN ITEMS "dravenly.pot|--keyword=Tr|--keyword=TrNoop"
                        "plurals/plurals.pot|--keyword=TrPlural:1,2|--keyword=TrCount:1,2")
  string(REPLACE "|" ";" parts "${domain}")
  list(POP_FRONT parts output)
  execute_process(COMMAND ${XGETTEXT} ${common} ${parts} --output=${OUTPUT_DIR}/${output} ${sources}
                  WORKING_DIRECTORY ${SOURCE_ROOT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "xgettext failed for ${output}")
  endif()
endforeach()
