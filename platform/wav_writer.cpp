/*
 * Turns interleaved 16-bit samples into a RIFF WAVE byte stream and parses such files back into
 * samples. The constructor sends a 44-byte header out first, Write() appends samples and counts
 * frames, and Close() uses that count to rewrite a regular file's header before committing it. The
 * reader does not assume this fixed layout: it walks the chunks from byte 12, needs the format
 * before the data and stops at the first data chunk.
 */
#include "platform/wav_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

constexpr size_t kHeaderSize = 44;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
// Holding back the 44 header bytes keeps the RIFF size, which is 36 more than the data size,
// within 32 bits too.
constexpr uint64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - kHeaderSize;
// The data size of a stream whose length is not known when its header goes out.
constexpr uint32_t kStreamDataBytes = std::numeric_limits<uint32_t>::max() - (kHeaderSize - 8);

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void MakeHeader(uint8_t* h, int channels, uint32_t rate, uint32_t data_bytes) {
  // Bytes per frame: stereo gives 2 * 16 / 8 = 4, so 44,100 Hz makes 176,400 bytes per second
  // below.
  const uint16_t block = uint16_t(channels * kBitsPerSample / 8);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file; with kStreamDataBytes the sum is
  // exactly FFFFFFFFh.
  Put32(h + 4, uint32_t(kHeaderSize - 8 + data_bytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, uint16_t(channels));
  Put32(h + 24, rate);
  Put32(h + 28, rate * block);
  Put16(h + 32, block);
  Put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int channels, uint32_t sample_rate)
    : WavWriter(OutputFile(path), channels, sample_rate) {}

WavWriter::WavWriter(OutputFile file, int channels, uint32_t sample_rate)
    : file_(std::move(file)), channels_(channels), rate_(sample_rate) {
  // The message takes the path from file_, because the parameter has already been moved from.
  if (channels < 1 || channels > 8 || sample_rate == 0)
    throw std::invalid_argument(file_.path() + ": WAV needs 1-8 channels and a non-zero rate");
  // A regular file gets its sizes on Close(); a stream (a pipe, a device)
  // cannot go back, so its header says "as long as the data goes on".
  uint8_t h[kHeaderSize];
  MakeHeader(h, channels_, rate_, file_.is_regular() ? 0 : kStreamDataBytes);
  file_.Write(h, kHeaderSize);
}

void WavWriter::Write(const int16_t* samples, size_t frames) {
  if (!file_.is_open()) throw std::logic_error(file_.path() + ": write after close");
  const size_t n = frames * size_t(channels_);
  // Tested before any byte goes out, so a refused call leaves both the file and the frame count
  // unchanged.
  if ((frames_ + frames) * uint64_t(channels_) * 2 > kMaxDataBytes)
    throw std::runtime_error(file_.path() + ": WAV file would exceed 4 GiB");
  // Little-endian on disk, whatever the host.
  uint8_t buf[4096];
  size_t done = 0;
  while (done < n) {
    // At most 2,048 samples a round: 5,000 go out as 2,048, 2,048 and 904. A frame may straddle
    // two rounds.
    const size_t k = std::min(n - done, sizeof buf / 2);
    for (size_t i = 0; i < k; ++i) Put16(buf + 2 * i, uint16_t(samples[done + i]));
    file_.Write(buf, 2 * k);
    done += k;
  }
  frames_ += frames;
}

void WavWriter::Close() {
  if (!file_.is_open()) return;
  if (file_.is_regular()) {
    uint8_t h[kHeaderSize];
    // The narrowing loses nothing, since Write() keeps the total within kMaxDataBytes.
    MakeHeader(h, channels_, rate_, uint32_t(frames_ * uint64_t(channels_) * 2));
    file_.WriteAt(0, h, kHeaderSize);
  }
  file_.Commit();
}

WavData ReadWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(path + ": cannot open");
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error(path + ": not a RIFF WAVE file");
  WavData wav;
  bool have_fmt = false;
  size_t pos = 12;
  while (b.size() - pos >= 8) {
    const uint32_t size = Get32(&b[pos + 4]);
    const uint8_t* body = &b[pos + 8];
    const size_t avail = b.size() - pos - 8;
    if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
      // The chunk's claimed size and the bytes really present are tested separately, as the fields
      // read below reach up to byte 15 of the body.
      if (size < 16 || avail < 16) throw std::runtime_error(path + ": short fmt chunk");
      if (Get16(body) != kFormatPcm || Get16(body + 14) != kBitsPerSample)
        throw std::runtime_error(path + ": only 16-bit PCM is supported");
      wav.channels = Get16(body + 2);
      wav.sample_rate = Get32(body + 4);
      if (wav.channels == 0) throw std::runtime_error(path + ": no channels");
      have_fmt = true;
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      if (!have_fmt) throw std::runtime_error(path + ": data chunk before fmt chunk");
      // A streamed header claims nearly 4 GiB, so the minimum also makes such a file read to its
      // end; an odd last byte is dropped.
      const size_t n = std::min<size_t>(size, avail) / 2;   // a truncated file keeps what it has
      wav.samples.resize(n);
      // The cast restores the sign: bytes FFh FFh read as 65,535 and become -1.
      for (size_t i = 0; i < n; ++i) wav.samples[i] = int16_t(Get16(body + 2 * i));
      return wav;
    }
    if (avail < size) break;
    pos += 8 + size_t(size) + (size & 1);
  }
  throw std::runtime_error(path + ": no data chunk");
}

}  // namespace platform
