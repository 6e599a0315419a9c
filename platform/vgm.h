// VGM register logs: a reader (VGM 1.00-1.71, plain or gzip-compressed VGZ)
// that keeps the YM3812's writes, and a writer that logs the FM chip.
//
// A VGM file is a 256-byte (or shorter, for old versions) header followed by
// a byte-coded command stream. Times are counted in samples of 44,100 Hz: a
// wait command advances the time, and every write between two waits happens
// at the same instant.
//
//   00h "Vgm "   04h end of file (relative)   08h version (BCD)
//   14h GD3 tag (relative)   18h total samples   1Ch loop (relative)
//   20h loop samples   34h data (relative; 1.50 and later, else 40h)
//   50h YM3812 clock (1.51 and later)
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace platform {

// A file that is not a well-formed VGM: the message names what is wrong and
// the byte offset (in the uncompressed data) where it was found.
class VgmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VgmWrite {
  uint64_t time;   // in 44,100 Hz samples since the start
  uint8_t reg;
  uint8_t value;
  friend bool operator==(const VgmWrite&, const VgmWrite&) = default;
};

struct VgmSong {
  static constexpr uint32_t kSampleRate = 44'100;

  uint32_t version = 0;          // BCD, e.g. 0x151
  uint32_t ym3812_clock = 0;     // Hz; 0 when the file names no YM3812
  uint64_t total_samples = 0;    // as the header says
  uint64_t end_time = 0;         // the time at the end command (all waits added)
  // The loop: where the header's loop offset points in the command stream
  // (0: the log has no loop), the stream time there, the first write at or
  // after it, and the loop's length as the header says.
  size_t loop_offset = 0;
  uint64_t loop_time = 0;
  size_t loop_write = 0;
  uint64_t loop_samples = 0;
  std::vector<VgmWrite> writes;  // the YM3812's writes, in order
  // Commands for other chips (and data blocks) that were skipped, by chip.
  std::map<std::string, uint64_t> skipped;
};

// The most a log may take, as a file and inflated: 16 MiB holds over five
// million register writes, hours of YM3812 music.
constexpr size_t kMaxVgmBytes = size_t(16) << 20;

// Parses a VGM image (already decompressed). Throws VgmError.
VgmSong ParseVgm(std::span<const uint8_t> bytes);
// Reads a .vgm or .vgz file (gzip is recognised by its magic bytes) of at
// most kMaxVgmBytes, inflated as well. Throws VgmError (also for a file that
// cannot be read, a directory or a device), as `path: what is wrong`.
VgmSong LoadVgm(const std::string& path);
// Inflates a gzip stream, refusing to grow beyond `limit` bytes. Throws VgmError.
std::vector<uint8_t> Gunzip(std::span<const uint8_t> bytes, size_t limit);

// Collects the FM chip's writes and saves them as a VGM 1.51 file for a
// YM3812 at 3,579,545 Hz.
class VgmWriter {
 public:
  // A write at `time` (44,100 Hz samples); times must not decrease.
  void Add(uint64_t time, uint8_t reg, uint8_t value);
  size_t size() const { return writes_.size(); }

  // The whole file for a log that lasts `total_samples` (at least the time of
  // the last write).
  std::vector<uint8_t> Bytes(uint64_t total_samples) const;
  // Writes the file (see OutputFile: a regular file appears under its name
  // only when complete). Throws OutputError when it cannot be written.
  void Save(const std::string& path, uint64_t total_samples) const;
  // The same into a file opened beforehand.
  void Save(OutputFile file, uint64_t total_samples) const;

 private:
  std::vector<VgmWrite> writes_;
};

}  // namespace platform
