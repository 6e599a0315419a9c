// An ffmpeg process that encodes a recording: the pictures go to it as a Y4M
// stream on one pipe (its fd 3), the sound as 48 kHz 16-bit mono samples on
// another (its fd 4); it writes the file into a private temporary folder
// beside the target, and the file is renamed onto the target only when
// ffmpeg has finished with success. Any failure, and destruction before
// Finish(), stops ffmpeg, waits for it and removes the folder, so the target
// is either the whole recording or untouched.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// While it lives, SIGPIPE is ignored: a write to a pipe whose reader has
// gone fails with EPIPE and is reported, instead of ending the program
// without a word.
class IgnoreBrokenPipes {
 public:
  IgnoreBrokenPipes();
  ~IgnoreBrokenPipes();
  IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
  IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

 private:
  struct sigaction old_ {};
  bool set_ = false;
};

// The first executable file named `program` in the folders of PATH, or empty.
std::string FindOnPath(const std::string& program, const char* path_variable);

class FfmpegEncoder {
 public:
  // The container follows the target's extension: .mp4, .mkv or .webm.
  static bool Handles(const std::string& path);

  // Starts ffmpeg (found on PATH). `stop`: the flag a stop signal sets; a
  // wait that a signal interrupts gives up when it is set. Throws
  // RecordError (ffmpeg missing, the folder cannot be made, the start fails).
  FfmpegEncoder(const std::string& target, const volatile std::sig_atomic_t* stop);
  ~FfmpegEncoder();
  FfmpegEncoder(const FfmpegEncoder&) = delete;
  FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

  // Queue bytes for the picture or the sound pipe, written as the pipes take
  // them; a write waits while more than a few frames' pictures are queued.
  // Throw RecordError when ffmpeg has stopped reading.
  void WriteVideo(const void* data, size_t size);
  void WriteAudio(const void* data, size_t size);
  // Writes what is queued, closes the pipes, waits for ffmpeg and renames the
  // file into place. Throws RecordError.
  void Finish();

 private:
  void Drain(size_t video_limit, bool all);
  [[noreturn]] void Fail(const std::string& what);
  std::string StatusText();   // reaps ffmpeg
  void Abort() noexcept;      // stops ffmpeg, removes the folder

  std::string target_, folder_, file_;
  const volatile std::sig_atomic_t* stop_;
  pid_t pid_ = -1;
  int status_ = 0;
  int video_fd_ = -1, audio_fd_ = -1;
  std::vector<uint8_t> video_, audio_;
  size_t video_done_ = 0, audio_done_ = 0;
  IgnoreBrokenPipes broken_pipes_;
};

}  // namespace host
