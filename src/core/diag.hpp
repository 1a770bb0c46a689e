#pragma once
// Diagnostic lines on standard error. Start-up and worker lines read
// "Qivo <area>: <text>"; tagged lines ("[gc-capture] ...") are written whole.
#include <string_view>

namespace qivo {

// "Qivo " + area + ": " + text, one line, written in one piece.
void diag(std::string_view area, std::string_view text);

// A whole line as given (a newline is added).
void diag_line(std::string_view line);

}  // namespace qivo
