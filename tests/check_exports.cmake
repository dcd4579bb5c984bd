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
include(${CMAKE_CURRENT_LIST_DIR}/expect_symbols.cmake)
kinetra_expect_symbols(${LIBRARY} ${EXPECTED} ${actual})
