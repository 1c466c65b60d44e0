# Shared compile settings for every Dravenly target: warnings are errors, and
# the sanitizer build instruments everything, tests included.
add_library(dravenly_options INTERFACE)
target_compile_options(dravenly_options INTERFACE -Wall -Wextra -Wpedantic -Werror)
# GCC 12 at -O3 reports std::string's own copies as overlapping (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(dravenly_options INTERFACE -Wno-restrict)
endif()

if(DRAVENLY_SANITIZE)
  target_compile_options(dravenly_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(dravenly_options INTERFACE -fsanitize=address,undefined)
endif()

if(DRAVENLY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DRAVENLY_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # A finding stops the run at once, so undefined behaviour is a crash the
  # fuzzer keeps, not a line of output it carries on past.
  target_compile_options(dravenly_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_options(dravenly_options INTERFACE -fsanitize=address,undefined)
endif()

# Every executable and plugin carries the file-version note.
function(dravenly_add_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE dravenly_options dravenly_version_note)
endfunction()
