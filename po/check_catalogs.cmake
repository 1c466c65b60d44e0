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
# xgettext sees only a literal in the call itself: a text chosen by ?:, or
# passed in through a variable or a helper, never reaches the catalogs. The
# one exception is an element of an array whose texts are marked TrNoop.
foreach(source IN LISTS sources)
  if(source MATCHES "^src/core/translate\\.")
    continue()
  endif()
  file(READ ${SOURCE_ROOT}/${source} code)
  string(REGEX MATCHALL "[^A-Za-z0-9_](Tr|TrPlural|TrCount)\\([ \t\n]*[^ \t\n\"][^)\n]*" calls "${code}")
  foreach(call IN LISTS calls)
    if(call MATCHES "\\((k[A-Za-z0-9_]+)\\[")
      if(code MATCHES "${CMAKE_MATCH_1}\\[\\] = {TrNoop\\(")
        continue()
      endif()
    endif()
    string(STRIP "${call}" call)
    string(APPEND problems "${source}: a text xgettext cannot see: ${call}\n")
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
