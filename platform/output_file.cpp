#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace platform {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
// Room for the temporary's decoration within a 255-byte file name.
constexpr size_t kMaxBaseInTemporary = 200;

const volatile std::sig_atomic_t* g_stop_flag = nullptr;

bool StopRequested() { return g_stop_flag && *g_stop_flag != 0; }

std::string RandomSuffix() {
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    std::random_device device;
    for (uint8_t& b : bytes) b = uint8_t(device());
  }
  char text[2 * sizeof bytes + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

}  // namespace

void OutputFile::set_stop_flag(const volatile std::sig_atomic_t* flag) { g_stop_flag = flag; }

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path.empty()) throw OutputError("cannot write a file without a name");
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Fail("cannot write", errno);
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) Fail("cannot write", EISDIR);
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
      throw OutputError("cannot write " + path + ": not a regular file, a character device or a named pipe");
    // A device or a pipe: written directly, never created or truncated.
    // (A pipe's open waits for a reader; a stop that came just before it
    // must not be missed.)
    if (StopRequested()) Fail("cannot write", EINTR);
    while ((fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0) {
      if (errno != EINTR || StopRequested()) Fail("cannot write", errno);
    }
    // Between the look and the open the name may have been replaced by a
    // regular file, which must not be written in place.
    if (fstat(fd_, &st) != 0 || S_ISREG(st.st_mode)) {
      Discard();
      throw OutputError("cannot write " + path + ": it was replaced while being opened");
    }
    buffer_.reserve(kBufferBytes);
    return;
  }

  target_ = path;
  struct stat link {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Going through the link once lets the kernel refuse a link it protects
    // (one planted by another user in a shared folder like /tmp).
    const int through = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (through < 0) Fail("cannot write", errno);
    close(through);
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) Fail("cannot write", errno);
    target_ = resolved;
    std::free(resolved);
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base =
      (slash == std::string::npos ? target_ : target_.substr(slash + 1)).substr(0, kMaxBaseInTemporary);
  for (int attempt = 0;; ++attempt) {
    std::string name = folder + "." + base + "." + RandomSuffix() + ".tmp";
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(name);
      break;
    }
    if (errno != EEXIST || attempt == 100) Fail("cannot write", errno);
  }
  buffer_.reserve(kBufferBytes);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

void OutputFile::Fail(const char* doing, int error) {
  const std::string message = std::string(doing) + " " + path_ + ": " + std::strerror(error);
  Discard();
  throw OutputError(message);
}

void OutputFile::WriteAll(const uint8_t* data, size_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = offset < 0 ? write(fd_, data, size) : pwrite(fd_, data, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR && !StopRequested()) continue;
      Fail("cannot write", errno);
    }
    if (n == 0) Fail("cannot write", EIO);
    data += n;
    size -= size_t(n);
    if (offset >= 0) offset += n;
  }
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  WriteAll(buffer_.data(), buffer_.size(), -1);
  buffer_.clear();
}

void OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) throw OutputError("cannot write " + path_ + ": the file is not open");
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferBytes) Flush();
  if (size >= kBufferBytes) {
    WriteAll(bytes, size, -1);
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || !is_regular())
    throw OutputError("cannot write " + path_ + ": going back in the file needs a regular file");
  Flush();
  WriteAll(static_cast<const uint8_t*>(data), size, int64_t(offset));
}

void OutputFile::Commit() {
  if (fd_ < 0) throw OutputError("cannot write " + path_ + ": the file is not open");
  Flush();
  const int fd = std::exchange(fd_, -1);
  // After close() fails with EINTR the descriptor is gone on Linux; the data
  // went out with the writes that succeeded.
  if (close(fd) != 0 && errno != EINTR) Fail("cannot write", errno);
  if (temporary_.empty()) return;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot rename the finished file onto", errno);
  temporary_.clear();
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!temporary_.empty()) unlink(std::exchange(temporary_, {}).c_str());
  buffer_.clear();
}

}  // namespace platform
