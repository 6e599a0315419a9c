#include "host/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/png_writer.h"

namespace host {

std::string Screenshots::Save(const platform::Frame& frame, std::string* error) {
  for (; next_ < 1'000'000; ++next_) {
    char name[32];
    std::snprintf(name, sizeof name, "intro-%04d.png", next_);
    const std::string path = (std::filesystem::path(folder_) / name).string();
    // O_EXCL: fails on any name that exists, a dangling link included.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = path + ": " + std::strerror(errno);
      return {};
    }
    close(fd);
    ++next_;
    if (!WriteFramePng(frame, path, error)) {
      unlink(path.c_str());
      return {};
    }
    return path;
  }
  *error = "no free screenshot name left in " + folder_;
  return {};
}

}  // namespace host
