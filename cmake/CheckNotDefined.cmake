# cmake -DNM=<nm> -DLIBRARY=<archive> -DNAMES=<file> -P CheckNotDefined.cmake
# Fails when the archive defines (exports) any of the names listed in the file, one a line.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} --defined-only --extern-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
# Only unmangled names matter: C++ names start with "_Z".
string(REGEX MATCHALL " [A-Za-z] [A-Za-z][A-Za-z0-9_]*\n" defined "${symbols}")
list(TRANSFORM defined REPLACE "^ [A-Za-z] ([A-Za-z0-9_]*)\n$" "\\1")
file(STRINGS ${NAMES} names)
set(found)
foreach(name IN LISTS names)
  if(name IN_LIST defined)
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  list(JOIN found ", " found)
  message(FATAL_ERROR "${LIBRARY} defines cache-interface functions outside src/capi/cache/: ${found}")
endif()
list(LENGTH names count)
message(STATUS "none of ${count} names defined in ${LIBRARY}")
