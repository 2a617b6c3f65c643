#pragma once
// Diagnostic lines: plain text on standard output, a fixed text or a fixed prefix, a blank and
// the error's text. Lines from several threads never interleave.
#include <string_view>

void print_diagnostic(std::string_view line);
void print_diagnostic(std::string_view prefix, std::string_view detail);
