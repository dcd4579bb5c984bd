# Makes the tool's man page from its help texts with help2man: the general
# help and version, and a COMMANDS section with each command's own help.
# Arguments: -DTOOL=program -DHELP2MAN=help2man -DOUTPUT=page.1
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "Subcommands:\n(.*)" commandsPart "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " commandLines "\n${CMAKE_MATCH_1}")
set(include "[COMMANDS]\n")
foreach(line IN LISTS commandLines)
    string(STRIP "${line}" command)
    execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE commandHelp COMMAND_ERROR_IS_FATAL ANY)
    # roff: backslashes doubled, a line may not start with a dot or a quote.
    string(REPLACE "\\" "\\\\" commandHelp "${commandHelp}")
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" commandHelp "${commandHelp}")
    string(APPEND include ".SS ${command}\n.nf\n${commandHelp}.fi\n")
endforeach()
string(APPEND include "[EXIT STATUS]\n0 when every file was read and written, 1 when a file was rejected or could "
    "not be opened or an output could not be written, 2 for a usage error.\n")
set(includeFile ${OUTPUT}.include)
file(WRITE ${includeFile} "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
        "--name=look into BVH motion-capture files, check folders of them, pull out the data"
        --include=${includeFile} --output=${OUTPUT} ${TOOL}
    COMMAND_ERROR_IS_FATAL ANY)
