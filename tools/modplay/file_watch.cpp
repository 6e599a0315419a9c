#include "tools/modplay/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace modplay {

bool FileStamp::operator==(const FileStamp& o) const {
  return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  return s;
}

FileWatch::FileWatch(const std::string& path, bool use_inotify) : path_(path), stamp_(StampOf(path)) {
  const std::filesystem::path p(path);
  name_ = p.filename().string();
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
  if (!use_inotify) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Written and closed, renamed over, touched. A file just created is
  // reported when its writer closes it, not half-written.
  if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::Changed() {
  bool written = false, touched = false;
  if (fd_ >= 0) {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (e->len > 0 && name_ == e->name) {
          if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) written = true;
          else touched = true;
        }
        at += ssize_t(sizeof(struct inotify_event) + e->len);
      }
    }
    if (!written && !touched) return false;
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < std::chrono::milliseconds(kStatCheckMs)) return false;
    last_look_ = now;
  }
  // A write may keep the size and land in the same clock tick: inotify's
  // word for it counts, the status only for a touch or without inotify.
  const FileStamp now = StampOf(path_);
  const bool different = !(now == stamp_);
  stamp_ = now;
  return now.exists && (written || different);
}

}  // namespace modplay
