#include "host/png_writer.h"

#include <xxhash.h>

#include <cstring>
#include <stdexcept>

#include "platform/output_file.h"

namespace host {

uint64_t FrameHash(const platform::Frame& frame) {
  const XXH64_hash_t image = XXH64(frame.pixels.data(), frame.pixels.size(), 0);
  return XXH64(frame.dac.data(), frame.dac.size(), image);
}

namespace {

constexpr int kLevel = 3;
constexpr int kMemLevel = 8;
constexpr size_t kIdatSize = 8192;
constexpr size_t kSmallImage = 16384;   // at most this much data: the window is narrowed

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutBigEndian32(out, uint32_t(size));
  const auto* t = reinterpret_cast<const uint8_t*>(type);
  out.insert(out.end(), t, t + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0, t, 4);
  if (size) crc = crc32(crc, data, uInt(size));
  PutBigEndian32(out, uint32_t(crc));
}

// The deflate window for `size` bytes of image data: 2^15, or for a small
// image the smallest power of two that holds the data plus deflate's 262
// bytes of lookahead (at least 2^9).
int WindowBitsFor(size_t size) {
  int bits = 15;
  if (size <= kSmallImage) {
    size_t half = size_t(1) << (bits - 1);
    while (size + 262 <= half) {
      half >>= 1;
      --bits;
    }
  }
  return bits;
}

// For a small image the zlib header names the smallest window that holds the
// data (a decoder needs no more than that), its check bits made good again.
void NarrowHeaderWindow(uint8_t* header, size_t size) {
  if (size > kSmallImage) return;
  unsigned cmf = header[0];
  if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half = 1u << (info + 7);
  if (size > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && size <= half);
  cmf = (cmf & 0x0f) | (info << 4);
  header[0] = uint8_t(cmf);
  unsigned flags = header[1] & 0xe0;
  flags += 0x1f - ((cmf << 8) + flags) % 0x1f;
  header[1] = uint8_t(flags);
}

}  // namespace

PngEncoder::~PngEncoder() {
  if (window_bits_) deflateEnd(&zlib_);
}

void PngEncoder::EmitIdat(size_t size) {
  if (first_idat_ && size >= 2) NarrowHeaderWindow(zbuffer_.data(), image_bytes_);
  first_idat_ = false;
  PutChunk(out_, "IDAT", zbuffer_.data(), size);
  zlib_.next_out = zbuffer_.data();
  zlib_.avail_out = uInt(kIdatSize);
}

// Feeds `size` bytes; with Z_FINISH runs the stream to its end. Each full
// output buffer becomes an IDAT chunk, and the end whatever is left (possibly
// nothing), as libpng does.
void PngEncoder::Deflate(const uint8_t* data, size_t size, int flush) {
  zlib_.next_in = const_cast<Bytef*>(data);
  zlib_.avail_in = uInt(size);
  for (;;) {
    const int ret = deflate(&zlib_, flush);
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) throw std::runtime_error("cannot encode a PNG");
    if (zlib_.avail_out == 0) {
      EmitIdat(kIdatSize);
      if (ret == Z_OK && flush != Z_NO_FLUSH) continue;
    }
    if (ret == Z_STREAM_END) {
      EmitIdat(kIdatSize - zlib_.avail_out);
      return;
    }
    if (flush == Z_NO_FLUSH && zlib_.avail_in == 0) return;
  }
}

const std::vector<uint8_t>& PngEncoder::Encode(const platform::Frame& frame) {
  const size_t width = size_t(frame.width), height = size_t(frame.height);
  image_bytes_ = height * (width + 1);   // each row after its filter byte
  const int bits = WindowBitsFor(image_bytes_);
  if (bits != window_bits_) {
    if (window_bits_) deflateEnd(&zlib_);
    window_bits_ = 0;
    zlib_ = z_stream{};
    if (deflateInit2(&zlib_, kLevel, Z_DEFLATED, bits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("out of memory encoding a PNG");
    window_bits_ = bits;
  } else if (deflateReset(&zlib_) != Z_OK) {
    throw std::runtime_error("cannot encode a PNG");
  }
  zbuffer_.resize(kIdatSize);
  zlib_.next_out = zbuffer_.data();
  zlib_.avail_out = uInt(kIdatSize);
  first_idat_ = true;

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out_.assign(kSignature, kSignature + 8);
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(uint32_t(frame.width) >> (24 - 8 * i));
    header[4 + i] = uint8_t(uint32_t(frame.height) >> (24 - 8 * i));
  }
  header[8] = 8;   // bits per index
  header[9] = 3;   // indexed colour; compression, filter method and interlace 0
  PutChunk(out_, "IHDR", header, sizeof header);
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t((frame.dac[size_t(i)] * 255 + 31) / 63);
  PutChunk(out_, "PLTE", palette, sizeof palette);

  // Row by row, each after its filter byte (0: none), as libpng hands them on.
  row_.resize(width + 1);
  row_[0] = 0;
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(row_.data() + 1, frame.pixels.data() + y * width, width);
    Deflate(row_.data(), row_.size(), Z_NO_FLUSH);
  }
  Deflate(nullptr, 0, Z_FINISH);
  PutChunk(out_, "IEND", nullptr, 0);
  return out_;
}

bool WriteFramePng(const platform::Frame& frame, const std::string& path, std::string* error) {
  try {
    PngEncoder encoder;
    const std::vector<uint8_t>& bytes = encoder.Encode(frame);
    platform::OutputFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

}  // namespace host
