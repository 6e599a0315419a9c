// Reading a file handed in from outside (a VGM log, a module, a song source)
// whole, within a size limit.
//
// Only a regular file or a pipe is read: a directory, a device or a socket is
// refused before it is opened, and no more than `limit` bytes are ever held,
// whatever the file claims or keeps delivering (/dev/zero, a growing file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file that cannot be taken: the message is `path: what is wrong`.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file. `kind` names what the file should be ("a VGM log"), for the
// message about a file larger than `limit`. Throws InputFileError.
std::vector<uint8_t> ReadInputFile(const std::string& path, size_t limit, std::string_view kind);

// "16 MiB", "64 KiB" or "1000 bytes": a size limit as messages state it.
std::string SizeText(size_t bytes);

}  // namespace platform
