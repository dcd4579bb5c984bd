# kinetra_expect_symbols(<library> <expected list file> <names...>): fails,
# showing both lists, unless the names (duplicates aside) are exactly those
# of the file, one per line. Included by the export checks.
function(kinetra_expect_symbols library expectedFile)
    set(actual ${ARGN})
    list(REMOVE_DUPLICATES actual)
    list(SORT actual)
    file(STRINGS ${expectedFile} expected)
    list(SORT expected)
    if(NOT actual STREQUAL expected)
        string(REPLACE ";" "\n  " actualText "${actual}")
        string(REPLACE ";" "\n  " expectedText "${expected}")
        message(FATAL_ERROR "Exports of ${library} differ.\nActual:\n  ${actualText}\nExpected:\n  ${expectedText}")
    endif()
endfunction()
