// The song source compiler (assets/music/FORMAT.md): song text -> the packed
// FM module. Shared by songc, which writes the module into the build, and
// modtool, which compiles a song to play it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace songtool {

// Ten times the built-in song's source: room for comments, and far more rows
// than a 64 KiB module can hold.
constexpr size_t kMaxSourceBytes = size_t(4) << 20;

// Compiles the text of a song source read from `path` (named in messages)
// into the module's bytes, checked as the player needs them. Any mistake
// throws tools::InputError `path:line: what is wrong`.
std::vector<uint8_t> CompileSong(const std::string& path, const std::vector<uint8_t>& text);

// Reads the source at `path` (bounded, regular files and pipes only; throws
// platform::InputFileError) and compiles it.
std::vector<uint8_t> CompileSongFile(const std::string& path);

}  // namespace songtool
