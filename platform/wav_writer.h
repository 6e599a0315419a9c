// 16-bit PCM WAV files: a streaming writer and a small reader.
//
// The writer streams samples to an OutputFile. A regular file gets its RIFF
// and data sizes fixed in the header on Close() and only then appears under
// its name, so an interrupted run never leaves a truncated file there. A pipe
// or a device gets a header whose sizes say "until the data ends", as
// streamed WAV has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace platform {

class WavWriter {
 public:
  // Throws OutputError when the file cannot be created.
  WavWriter(const std::string& path, int channels, uint32_t sample_rate);
  WavWriter(OutputFile file, int channels, uint32_t sample_rate);
  // Without Close(), nothing is left under the name (a regular file).
  ~WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // `frames` frames of interleaved samples (channels values each). Throws
  // OutputError when the file cannot be written.
  void Write(const int16_t* samples, size_t frames);
  // Fixes the header and puts the file in place. Throws OutputError.
  void Close();

  uint64_t frames_written() const { return frames_; }

 private:
  OutputFile file_;
  int channels_;
  uint32_t rate_;
  uint64_t frames_ = 0;
};

struct WavData {
  int channels = 0;
  uint32_t sample_rate = 0;
  std::vector<int16_t> samples;   // interleaved
};

// Reads a 16-bit PCM WAV file. Throws std::runtime_error naming what is wrong.
WavData ReadWav(const std::string& path);

}  // namespace platform
