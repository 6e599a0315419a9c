#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw InputFileError(path + ": " + what);
}

std::string Reason() { return std::strerror(errno); }

// What a file of this type is, when it is not one that can be read as a
// stream of bytes; nullptr for a regular file or a pipe.
const char* Unreadable(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISREG(mode) || S_ISFIFO(mode)) return nullptr;
  return "is not a regular file";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024, kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::vector<uint8_t> ReadInputFile(const std::string& path, size_t limit, std::string_view kind) {
  const std::string too_large =
      "is larger than " + SizeText(limit) + ", the most " + std::string(kind) + " may take";
  // Look before opening: opening a device can itself do something.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Refuse(path, "cannot open (" + Reason() + ")");
  if (const char* what = Unreadable(st.st_mode)) Refuse(path, what);

  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) Refuse(path, "cannot open (" + Reason() + ")");
  // The name may have been replaced in between: judge what was opened.
  if (::fstat(fd.get(), &st) != 0) Refuse(path, "cannot read (" + Reason() + ")");
  if (const char* what = Unreadable(st.st_mode)) Refuse(path, what);
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit)
    Refuse(path, too_large + " (" + std::to_string(st.st_size) + " bytes)");

  std::vector<uint8_t> bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(size_t(st.st_size));
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    // One byte more than the limit tells a file that is too large.
    const size_t want = std::min(kChunk, limit + 1 - bytes.size());
    const size_t have = bytes.size();
    bytes.resize(have + want);
    const ssize_t n = ::read(fd.get(), bytes.data() + have, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(have);
      continue;
    }
    if (n < 0) Refuse(path, "cannot read (" + Reason() + ")");
    bytes.resize(have + size_t(n));
    if (n == 0) break;
    if (bytes.size() > limit) Refuse(path, too_large);
  }
  return bytes;
}

}  // namespace platform
