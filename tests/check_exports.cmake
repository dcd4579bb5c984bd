# Compares the dynamic symbols that a shared library defines with a list.
# Usage: cmake -DNM=nm -DLIBRARY=lib.so -DEXPECTED=list.txt -P check_exports.cmake
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(actual "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>": keep the name.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        list(APPEND actual "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT actual STREQUAL expected)
    string(REPLACE ";" "\n  " actualText "${actual}")
    string(REPLACE ";" "\n  " expectedText "${expected}")
    message(FATAL_ERROR "Exported symbols of ${LIBRARY} differ.\nActual:\n  ${actualText}\nExpected:\n  ${expectedText}")
endif()
