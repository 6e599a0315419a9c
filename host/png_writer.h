// Writes a captured refresh as an indexed-colour PNG: the indices are the
// video memory bytes, the palette is the DAC with each 6-bit component c
// stored as (c * 255 + 31) / 63.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace host {

// Encodes frames as PNG files, keeping its compressor from one frame to the
// next (a fresh deflate state allocates and clears some 270 kB). The bytes
// are the ones libpng writes for the same image with compression level 3 and
// its defaults: no row filters, default strategy, IDAT chunks of 8,192 bytes,
// and for images of at most 16 kB the window and the zlib header's window
// field narrowed to the data. One encoder serves one thread at a time.
class PngEncoder {
 public:
  PngEncoder() = default;
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The whole file; valid until the next call. Throws std::runtime_error
  // when the compressor fails.
  const std::vector<uint8_t>& Encode(const platform::Frame& frame);

 private:
  void Deflate(const uint8_t* data, size_t size, int flush);
  void EmitIdat(size_t size);

  z_stream zlib_{};
  int window_bits_ = 0;   // 0: the stream is not set up
  bool first_idat_ = true;
  size_t image_bytes_ = 0;
  std::vector<uint8_t> out_, row_, zbuffer_;
};

// Writes the PNG through an OutputFile: the name appears only with the whole
// file. Returns false (and sets `error`, with the reason) when the file
// cannot be written.
bool WriteFramePng(const platform::Frame& frame, const std::string& path, std::string* error);

// 64-bit hash of the image and the 768 DAC components: XXH64 of the DAC,
// seeded with XXH64 (seed 0) of the image bytes.
uint64_t FrameHash(const platform::Frame& frame);

}  // namespace host
