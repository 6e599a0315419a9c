// --record FILE: the show as a video, rendered on the virtual clock.
//
// One video frame per refresh at the refresh rate itself, as an exact
// fraction (the dot clock over dots per line times lines per frame, taken
// from the VGA when the first refresh comes), and the mixed 48 kHz sound
// beside it: video frame k is the refresh k frame periods after the first one
// fed, audio sample j is the machine time j / 48,000 s after that refresh's
// time, so the two are in step by construction, whatever refresh comes first.
// A refresh that comes late (a mode with another rate) repeats the picture
// before it, one that comes early replaces it, so the frames keep to the
// clock. At the end the text screen the show ends on is held for three
// seconds, the sound with it (the mix's tail, then silence).
//
// .y4m is written here (4:4:4, so no pixel's colour is shared with its
// neighbours; the picture only: a Y4M stream has no sound); .mp4, .mkv and
// .webm are encoded by ffmpeg (record_ffmpeg.h).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_ffmpeg.h"
#include "host/record_picture.h"
#include "platform/output_file.h"
#include "platform/text_screen.h"
#include "platform/time.h"
#include "platform/vga.h"

namespace host {

class Recorder {
 public:
  static constexpr int kAudioRate = 48000;
  static constexpr int kHoldSeconds = 3;

  // True when `path` is written by the program itself (a .y4m name): the
  // caller opens it as an output file and hands it over.
  static bool WritesItself(const std::string& path);
  // Empty for a name a recording can be made under, else what is wrong with it.
  static std::string NameProblem(const std::string& path);

  // `text_memory`: the machine's colour text memory. `y4m`: the opened file
  // for a .y4m name, else not open. Throws RecordError for a name no
  // recording is made under, or when ffmpeg cannot be started.
  Recorder(const std::string& path, int scale, const uint8_t* text_memory, platform::OutputFile y4m,
           const volatile std::sig_atomic_t* stop);

  // The number of the first sample OnAudio() is given, sample j being machine
  // time j / 48,000 s (0: the sound from power-on).
  void set_audio_start_sample(uint64_t first) { audio_origin_ = first; }

  void OnFrame(const platform::Frame& frame, const platform::VgaGeometry& geometry);
  void OnAudio(const int16_t* samples, size_t count);
  void OnModeSet(uint8_t mode);
  void OnConsole(std::string_view text);

  // Adds the held end screen, evens the sound up and completes the file.
  // Throws RecordError or platform::OutputError.
  void Finish();

  // The frame rate (frames per `rate_den` seconds); 0 before the first refresh.
  uint64_t rate_num() const { return rate_num_; }
  uint64_t rate_den() const { return rate_den_; }

 private:
  void Start(const platform::Frame& frame, const platform::VgaGeometry& geometry);
  void EmitPlanes();   // planes_ as the next frame
  void EmitAudioUpTo(uint64_t samples);
  void WriteStream(const void* data, size_t size);
  uint64_t AudioSamplesFor(uint64_t frames) const;
  uint64_t HoldFrames() const;   // the end screen's frames

  IgnoreBrokenPipes broken_pipes_;   // a Y4M into a pipe whose reader leaves
  std::string path_;
  int scale_;
  platform::OutputFile y4m_;
  std::unique_ptr<FfmpegEncoder> ffmpeg_;
  Chroma chroma_;
  platform::TextScreen screen_;
  bool text_mode_ = false;

  bool started_ = false;
  int width_ = 0, height_ = 0;
  uint64_t rate_num_ = 0, rate_den_ = 0;
  platform::Time first_time_ = 0;
  uint64_t frames_ = 0;            // video frames written
  std::vector<uint8_t> planes_;    // the last frame written

  uint64_t audio_origin_ = 0;
  uint64_t audio_received_ = 0;    // samples OnAudio() was given
  std::vector<int16_t> audio_;     // samples from the first frame's time on, not yet written
  uint64_t audio_written_ = 0;
  std::vector<int16_t> early_;     // before the first refresh: kept until its time is known
};

}  // namespace host
