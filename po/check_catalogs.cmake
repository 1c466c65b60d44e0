# The check behind the test catalogs_translate_every_text: every text the
# sources mark is extractable and has a translation in every catalog, and
# the templates in po/ hold no absolute paths.
#   cmake -DSOURCE_ROOT=<repo> -DOUTPUT_DIR=<dir> -DXGETTEXT=... -DMSGCMP=... -DLANGUAGES=de -P check_catalogs.cmake
include(${CMAKE_CURRENT_LIST_DIR}/extract_texts.cmake)
set(problems "")
foreach(lang IN LISTS LANGUAGES)
  foreach(pair IN ITEMS "${lang}.po|dravenly.pot" "plurals/${lang}.po|plurals/plurals.pot")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 catalog)
    list(GET parts 1 template)
    execute_process(COMMAND ${MSGCMP} ${SOURCE_ROOT}/po/${catalog}
                            ${OUTPUT_DIR}/${template}
                    RESULT_VARIABLE failed ERROR_VARIABLE report OUTPUT_VARIABLE report)
    if(failed)
      string(APPEND problems "po/${catalog} lacks texts of the sources:\n${report}\n")
    endif()
  endforeach()
endforeach()
foreach(template IN ITEMS dravenly.pot plurals/plurals.pot)
  file(STRINGS ${SOURCE_ROOT}/po/${template} absolute REGEX "^#: /")
  if(absolute)
    string(APPEND problems "po/${template} names absolute paths: ${absolute}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
