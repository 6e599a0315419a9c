#include "host/png_writer.h"

#include <png.h>

#include <stdexcept>
#include <vector>

#include "platform/output_file.h"

namespace host {

uint64_t FrameHash(const platform::Frame& frame) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t v : frame.pixels) h = (h ^ v) * 0x100000001b3ull;
  for (uint8_t v : frame.dac) h = (h ^ v) * 0x100000001b3ull;
  return h;
}

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

// The PNG file's bytes. Throws std::runtime_error when libpng fails.
std::vector<uint8_t> EncodeFramePng(const platform::Frame& frame) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("out of memory encoding a PNG");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode a PNG");
  }
  png_set_write_fn(png, &out, &AppendToVector, &NoFlush);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = png_byte((frame.dac[i * 3 + 0] * 255 + 31) / 63);
    palette[i].green = png_byte((frame.dac[i * 3 + 1] * 255 + 31) / 63);
    palette[i].blue = png_byte((frame.dac[i * 3 + 2] * 255 + 31) / 63);
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y)
    png_write_row(png, frame.pixels.data() + size_t(y) * frame.width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

bool WriteFramePng(const platform::Frame& frame, const std::string& path, std::string* error) {
  try {
    const std::vector<uint8_t> bytes = EncodeFramePng(frame);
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
