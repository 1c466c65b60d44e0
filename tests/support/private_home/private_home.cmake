# dravenly_private_home: link it into a test, fuzz or benchmark program and it
# runs in a temporary home with shared-memory names of its own (private_home.h).
if(NOT TARGET dravenly_private_home)
  add_library(dravenly_private_home_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/private_home.cpp)
  target_include_directories(dravenly_private_home_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(dravenly_private_home_lib PRIVATE dravenly_options rt)
  # An object library, so the linker keeps the initialiser nobody refers to.
  add_library(dravenly_private_home OBJECT ${CMAKE_CURRENT_LIST_DIR}/private_home_init.cpp)
  target_link_libraries(dravenly_private_home PUBLIC dravenly_private_home_lib PRIVATE dravenly_options)
endif()
