#include "tools/common/png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tools/common/diagnostic.h"
#include "tools/common/files.h"

namespace tools {
namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t position;
  char error[256];
  std::jmp_buf jump;
};

void OnError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->error, sizeof reader->error, "%s", message);
  std::longjmp(reader->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->position) png_error(png, "the file ends early");
  std::memcpy(out, reader->data + reader->position, length);
  reader->position += length;
}

constexpr int kNotIndexed = -1;

// libpng reports errors by longjmp, so this function keeps to plain locals
// that do not change after setjmp; everything it fills lives in the caller.
// Returns 0, kNotIndexed (colour type in *colour_type), or 1 with the message
// in reader->error.
int Decode(Reader* reader, IndexedImage* image, std::vector<png_bytep>* rows, int* colour_type) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(reader->error, sizeof reader->error, "out of memory");
    return 1;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(reader->error, sizeof reader->error, "out of memory");
    return 1;
  }
  if (setjmp(reader->jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_set_read_fn(png, reader, OnRead);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A fuzzer's mutations would nearly all stop at a checksum.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
  png_read_info(png, info);
  *colour_type = png_get_color_type(png, info);
  if (*colour_type != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kNotIndexed;
  }
  // Deflate packs at most 1032 bytes into one: an image with more pixel bytes
  // than that many times the file cannot be all there, and is refused before
  // its pixels are given room.
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const uint64_t raster = (uint64_t(width) * png_get_bit_depth(png, info) + 7) / 8 * height;
  if (raster > 1032 * uint64_t(reader->size)) {
    std::snprintf(reader->error, sizeof reader->error, "the image is %u x %u, more than the file can hold",
                  unsigned(width), unsigned(height));
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  image->palette.resize(size_t(entries));
  for (int i = 0; i < entries; ++i)
    image->palette[size_t(i)] = Rgb{palette[i].red, palette[i].green, palette[i].blue};
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);  // one byte a pixel
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->width = int(png_get_image_width(png, info));
  image->height = int(png_get_image_height(png, info));
  image->pixels.assign(size_t(image->width) * size_t(image->height), 0);
  rows->resize(size_t(image->height));
  for (int y = 0; y < image->height; ++y)
    (*rows)[size_t(y)] = image->pixels.data() + size_t(y) * size_t(image->width);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

}  // namespace

IndexedImage ReadIndexedPng(const std::string& path) {
  const std::vector<uint8_t> file = ReadFileBytes(path);
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) Fail(path, 1, "not a PNG file");
  Reader reader{};
  reader.data = file.data();
  reader.size = file.size();
  IndexedImage image;
  std::vector<png_bytep> rows;
  int colour_type = 0;
  const int result = Decode(&reader, &image, &rows, &colour_type);
  if (result == kNotIndexed)
    Fail(path, 1, "not an indexed (palette) PNG (colour type " + std::to_string(colour_type) +
                      "); save it with a palette");
  if (result != 0) Fail(path, 1, std::string("damaged PNG: ") + reader.error);
  const size_t entries = image.palette.size();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t index = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      if (index >= entries)
        Fail(path, y + 1, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has index " +
                              std::to_string(index) + ", beyond the palette's " +
                              std::to_string(entries) + " entries");
    }
  }
  return image;
}

}  // namespace tools
