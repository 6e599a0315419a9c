// File input and output for the converters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The whole file; an unreadable file is reported as `path:1: cannot read ...`.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The lines of a text (LF or CRLF endings; a last line without an ending
// counts, an empty last line does not).
std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes);

// Writes the file through a temporary beside it and a rename (an OutputFile),
// creating missing parent directories, so a build interrupted half-way never
// leaves a truncated output that looks up to date. Throws OutputError with
// the reason.
void WriteFileAtomically(const std::string& path, const std::string& contents);

}  // namespace tools
