// Names and lines of a file as they are shown to a person on a terminal.
#ifndef KINETRA_TOOL_OUTPUT_TERMINAL_TEXT_H
#define KINETRA_TOOL_OUTPUT_TERMINAL_TEXT_H

#include <string>

namespace kinetra_tool {

// `text` with every control character (C0, DEL and, in UTF-8, the C1 range)
// and every byte that is not part of well-formed UTF-8 written as \xHH, so
// that a name or a line read from a file cannot move the cursor, erase
// what is shown or change colours. Other UTF-8 is kept as it is.
std::string terminalText(const std::string& text);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_OUTPUT_TERMINAL_TEXT_H
