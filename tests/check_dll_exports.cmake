# Compares the export table of a Windows DLL, demangled, with a list; and,
# given IMPORTER and IMPORTED, checks that IMPORTER imports IMPORTED_SYMBOLS
# (mangled, ','-separated) from the DLL.
# Usage: cmake -DOBJDUMP=... -DCXXFILT=... -DLIBRARY=x.dll -DEXPECTED=list.txt
#              [-DIMPORTER=y.exe -DIMPORTED_SYMBOLS=...] -P check_dll_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
# The names follow "[Ordinal/Name Pointer] Table", one "[ n] name" per line;
# the brackets go before anything is made a CMake list of them.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${output}")
string(FIND "${table}" "\n" headerEnd)
math(EXPR headerEnd "${headerEnd} + 1")
string(SUBSTRING "${table}" ${headerEnd} -1 table)
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] " "" mangledText "${table}")
string(STRIP "${mangledText}" mangledText)
get_filename_component(libraryName ${LIBRARY} NAME_WE)
set(namesFile ${CMAKE_CURRENT_BINARY_DIR}/${libraryName}-exports.txt)  # one per library: tests run at once
file(WRITE ${namesFile} "${mangledText}\n")
execute_process(COMMAND ${CXXFILT} INPUT_FILE ${namesFile}
    OUTPUT_VARIABLE demangled RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed")
endif()
string(STRIP "${demangled}" demangled)
string(REPLACE "\n" ";" actual "${demangled}")
include(${CMAKE_CURRENT_LIST_DIR}/expect_symbols.cmake)
# An exported class's typeinfo name is a dynamic symbol on ELF, but a DLL
# keeps it to itself: those lines of the list are not expected here.
file(STRINGS ${EXPECTED} expectedLines)
list(FILTER expectedLines EXCLUDE REGEX "^typeinfo name for ")
string(REPLACE ";" "\n" expectedText "${expectedLines}")
set(expectedFile ${CMAKE_CURRENT_BINARY_DIR}/${libraryName}-expected.txt)
file(WRITE ${expectedFile} "${expectedText}\n")
kinetra_expect_symbols(${LIBRARY} ${expectedFile} ${actual})
message(STATUS "${LIBRARY} exports:\n  ${mangledText}")

if(IMPORTER)
    execute_process(COMMAND ${OBJDUMP} -p ${IMPORTER} OUTPUT_VARIABLE output)
    get_filename_component(dllName ${LIBRARY} NAME)
    string(FIND "${output}" "DLL Name: ${dllName}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${IMPORTER} imports nothing from ${dllName}")
    endif()
    string(SUBSTRING "${output}" ${at} -1 fromDll)
    string(FIND "${fromDll}" "\n\n" end)
    string(SUBSTRING "${fromDll}" 0 ${end} fromDll)
    string(REPLACE "," ";" importedSymbols "${IMPORTED_SYMBOLS}")
    foreach(symbol IN LISTS importedSymbols)
        string(FIND "${fromDll}" " ${symbol}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${IMPORTER} does not import ${symbol} from ${dllName}")
        endif()
    endforeach()
endif()
