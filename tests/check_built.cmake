# cmake -P check_built.cmake FILE...: fails naming every FILE that does not
# exist (a test binary that was not built).
set(missing)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  if(NOT EXISTS "${CMAKE_ARGV${i}}")
    list(APPEND missing "${CMAKE_ARGV${i}}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "test binaries not built:\n  ${text}")
endif()
