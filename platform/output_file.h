// An output file that is either complete under its name or not there at all.
//
// A regular file (or a name that does not exist yet) is written under a
// temporary name of its own in the same folder - a random name created
// exclusively, so a link planted there is never followed - and renamed onto
// the name only by Commit(), after every write and the close succeeded.
// A name that is a symbolic link to a regular file writes that file, as a
// shell redirection does; the link stays. Anything else that can be written
// to, a character device such as /dev/null or a named pipe, is written
// directly: it is never replaced by a file.
//
// Every failure throws OutputError with the path and the system's reason; the
// temporary is removed at once, and also when the object is destroyed without
// Commit() (an exception or a stop on the way).
#pragma once

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  OutputFile() = default;   // not open
  // Opens `path` for writing. A directory, a block device or a socket is
  // refused. Opening a named pipe waits for its reader, as a shell redirection does.
  explicit OutputFile(const std::string& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  bool is_open() const { return fd_ >= 0; }
  // True when the target is a regular file: written through a temporary, and
  // WriteAt() can go back to fix what was written earlier.
  bool is_regular() const { return !temporary_.empty(); }
  const std::string& path() const { return path_; }
  // The temporary's name (empty for a direct target); for tests.
  const std::string& temporary() const { return temporary_; }

  // Buffered; throws OutputError.
  void Write(const void* data, size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Overwrites bytes already written (a regular file only). Throws OutputError.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  // Writes out the buffer, closes, and renames the temporary onto the path.
  // Throws OutputError (and removes the temporary).
  void Commit();
  // Closes without finishing: the temporary is removed, the path is left as
  // it was. Never throws.
  void Discard() noexcept;

  // A flag a signal handler sets to stop the program: a write or an open that
  // a signal interrupts gives up (OutputError) when the flag is set, instead
  // of trying again.
  static void set_stop_flag(const volatile std::sig_atomic_t* flag);

 private:
  void Flush();
  // At `offset`, or at the end for -1.
  void WriteAll(const uint8_t* data, size_t size, int64_t offset);
  [[noreturn]] void Fail(const char* doing, int error);

  int fd_ = -1;
  std::string path_;
  std::string target_;      // where the finished file goes: the path, or the file its link names
  std::string temporary_;   // empty: written directly
  std::vector<uint8_t> buffer_;
};

}  // namespace platform
