# cmake -DNM=<nm> -DPROGRAM=<executable> -DLIBRARY=<archive> -DCALLERS=<archive> -P CheckPendingShadowed.cmake
# Fails when the program holds the weak stand-in of a function that the callers' archive calls and the
# library defines: the library was linked after the stand-ins, and the program would run without the real
# function. (The stand-ins come in one object, so the program also holds stand-ins nobody calls; those do
# not matter.)
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE program_symbols RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PROGRAM}: ${errors}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only ${LIBRARY} OUTPUT_VARIABLE library_symbols
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
execute_process(COMMAND ${NM} --undefined-only ${CALLERS} OUTPUT_VARIABLE caller_symbols
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${CALLERS}: ${errors}")
endif()
string(REGEX MATCHALL " U [A-Za-z][A-Za-z0-9_]*\n" called "${caller_symbols}")
list(TRANSFORM called REPLACE "^ U ([A-Za-z0-9_]*)\n$" "\\1")
string(REGEX MATCHALL " [Ww] [A-Za-z][A-Za-z0-9_]*\n" weak "${program_symbols}")
list(TRANSFORM weak REPLACE "^ [Ww] ([A-Za-z0-9_]*)\n$" "\\1")
string(REGEX MATCHALL " T [A-Za-z][A-Za-z0-9_]*\n" strong "${library_symbols}")
list(TRANSFORM strong REPLACE "^ T ([A-Za-z0-9_]*)\n$" "\\1")
set(shadowed)
foreach(name IN LISTS weak)
  if(name IN_LIST strong AND name IN_LIST called)
    list(APPEND shadowed ${name})
  endif()
endforeach()
if(shadowed)
  list(JOIN shadowed ", " shadowed)
  message(FATAL_ERROR "${PROGRAM} uses stand-ins of functions ${LIBRARY} defines: ${shadowed}")
endif()
list(LENGTH weak count)
message(STATUS "${count} stand-ins in ${PROGRAM}, none for a function of ${LIBRARY} that ${CALLERS} calls")
