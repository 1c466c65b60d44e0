# Which target may reach which library, checked when the build is configured.
# A static library hands its private dependencies on to whoever links it, so
# one wrong line deep in the graph would otherwise put codecs into the peer or
# a test backend into a program without any link error.

# Everything `target` links: its own libraries, then what each of them passes on.
# An imported target is looked into only where it is visible: one imported in
# another folder without GLOBAL is matched by its name alone, so the libraries
# the rules name are imported GLOBAL (src/platform/CMakeLists.txt).
function(dravenly_linked_closure target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    # Static libraries pass private dependencies on as $<LINK_ONLY:...>;
    # "::@..." marks where another folder added a link.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^::@" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(TARGET ${item})
      get_target_property(passed_on ${item} INTERFACE_LINK_LIBRARIES)
      if(passed_on)
        list(APPEND pending ${passed_on})
      endif()
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# dravenly_check_links(<target>... FORBID <regex>): configuring fails when one
# of the targets (those that exist in this build) reaches a library whose
# name or path matches <regex>.
function(dravenly_check_links)
  cmake_parse_arguments(ARG "" "FORBID" "" ${ARGN})
  foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(NOT TARGET ${target})
      continue()
    endif()
    dravenly_linked_closure(${target} linked)
    foreach(item IN LISTS linked)
      if(item MATCHES "${ARG_FORBID}")
        message(FATAL_ERROR "${target} links ${item}, which it must not (forbidden: ${ARG_FORBID})")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every target defined in the build, in all folders.
function(dravenly_all_targets out)
  set(found "")
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND found ${targets})
    list(APPEND folders ${children})
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
