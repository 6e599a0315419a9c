// Telling when a file may have changed, for `modtool play --watch`:
// inotify on the file's folder, so an editor that saves by renaming a new
// file over the old one is seen as well as one that writes in place; where
// inotify is not to be had, a look at the file's status twice a second.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace modplay {

// What identifies a file's current contents without reading it.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool operator==(const FileStamp& o) const;
};
FileStamp StampOf(const std::string& path);

class FileWatch {
 public:
  static constexpr int kStatCheckMs = 500;

  // `use_inotify` false: the status checks only (as where inotify fails).
  explicit FileWatch(const std::string& path, bool use_inotify = true);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The descriptor to wait on for news, or -1 with the status checks.
  int fd() const { return fd_; }
  // The longest the caller may sleep before calling Changed again (-1: as
  // long as it likes, the descriptor wakes it).
  int poll_interval_ms() const { return fd_ >= 0 ? -1 : kStatCheckMs; }
  // Whether the file was written, replaced or touched since the last call
  // that said so (a file that is gone has not changed; it has when it is
  // back). With the status checks, at most one look per kStatCheckMs.
  bool Changed();

 private:
  std::string path_, name_;
  FileStamp stamp_;
  int fd_ = -1;
  std::chrono::steady_clock::time_point last_look_{};
};

}  // namespace modplay
