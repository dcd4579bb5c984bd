# Writes INPUT into OUTPUT as a C++ character array named SYMBOL in the
# kinetra_tool namespace, ending in a NUL: cmake -DINPUT=... -DOUTPUT=...
# -DSYMBOL=... -P embed_file.cmake
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new "// Made at build time from ${INPUT}.\nnamespace kinetra_tool {\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = {\n${bytes}'\\0'};\n}  // namespace kinetra_tool\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
