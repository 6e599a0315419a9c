// F12 in the live window: the refresh on screen as a PNG in a folder, under
// the first free name intro-0001.png, intro-0002.png, ... An existing file,
// link or anything else under a name is never replaced: each name is taken
// by creating it exclusively, then the picture is written onto that new file.
#pragma once

#include <string>

#include "platform/vga.h"

namespace host {

class Screenshots {
 public:
  explicit Screenshots(std::string folder = ".") : folder_(std::move(folder)) {}

  // Writes `frame`; returns the file's path, or an empty string with `error` set.
  std::string Save(const platform::Frame& frame, std::string* error);

 private:
  std::string folder_;
  int next_ = 1;   // names below this one were taken already
};

}  // namespace host
