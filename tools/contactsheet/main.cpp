// contactsheet: frames of the show side by side on one sheet, each with a
// caption in the intro's own 8 x 8 font.
//
//   contactsheet --out SHEET.png [--columns N] [--scale S] CAPTION=FRAME.png ...
//
// Each FRAME.png is an indexed frame as `intro --frames` writes it (the
// palette is the DAC of that refresh). The sheet is an RGB PNG: N frames a
// row (default 4), each scaled S times (default 1) with nearest neighbour,
// with its caption in white on the dark ground beneath it.
#include <png.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/fonts/fonts.h"
#include "tools/common/diagnostic.h"
#include "tools/common/png_read.h"

namespace {

constexpr int kGap = 8;
constexpr int kCaption = 16;
constexpr uint8_t kGround[3] = {24, 24, 28};

struct Sheet {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint8_t* At(int x, int y) { return rgb.data() + (size_t(y) * width + x) * 3; }
};

void Caption(Sheet& sheet, const std::string& text, int left, int top) {
  for (size_t n = 0; n < text.size(); ++n) {
    const int code = (unsigned char)text[n];
    if (code < 32 || code > 126) continue;
    for (int r = 0; r < 8; ++r) {
      const uint8_t bits = intro::Font8[(code - 32) * 8 + r];
      for (int b = 0; b < 8; ++b) {
        const int x = left + int(n) * 8 + b, y = top + r;
        if ((bits & (0x80 >> b)) && x < sheet.width && y < sheet.height) {
          uint8_t* p = sheet.At(x, y);
          p[0] = p[1] = p[2] = 235;
        }
      }
    }
  }
}

void WritePng(const Sheet& sheet, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) tools::Fail(path, 1, "cannot write the sheet");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    tools::Fail(path, 1, "cannot write the sheet");
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, sheet.width, sheet.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < sheet.height; ++y)
    png_write_row(png, sheet.rgb.data() + size_t(y) * sheet.width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) tools::Fail(path, 1, "cannot write the sheet");
}

// A whole-number option value in [low, high].
int Number(const std::string& option, const std::string& value, int low, int high) {
  int n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size() || n < low || n > high)
    throw tools::UsageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", got '" + value + "'");
  return n;
}

void Run(int argc, char** argv) {
  std::string out;
  int columns = 4, scale = 1;
  std::vector<std::pair<std::string, std::string>> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--out" || a == "--columns" || a == "--scale") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--out") out = v;
      else if (a == "--columns") columns = Number(a, v, 1, 64);
      else scale = Number(a, v, 1, 8);
    } else if (a.rfind("--", 0) == 0) {
      throw tools::UsageError("unknown option " + a);
    } else {
      const size_t eq = a.find('=');
      if (eq == std::string::npos) throw tools::UsageError("want CAPTION=FRAME.png, got " + a);
      frames.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  if (out.empty() || frames.empty()) throw tools::UsageError("usage: contactsheet --out SHEET.png CAPTION=FRAME.png ...");

  std::vector<tools::IndexedImage> images;
  int cell_w = 0, cell_h = 0;
  for (const auto& [caption, path] : frames) {
    images.push_back(tools::ReadIndexedPng(path));
    cell_w = std::max(cell_w, images.back().width * scale);
    cell_h = std::max(cell_h, images.back().height * scale);
  }
  const int count = int(images.size());
  const int rows = (count + columns - 1) / columns;
  const int used_columns = std::min(columns, count);
  Sheet sheet;
  sheet.width = kGap + used_columns * (cell_w + kGap);
  sheet.height = kGap + rows * (cell_h + kCaption + kGap);
  sheet.rgb.resize(size_t(sheet.width) * sheet.height * 3);
  for (size_t i = 0; i < sheet.rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c) sheet.rgb[i + c] = kGround[c];

  for (int n = 0; n < count; ++n) {
    const tools::IndexedImage& im = images[n];
    const int left = kGap + (n % columns) * (cell_w + kGap);
    const int top = kGap + (n / columns) * (cell_h + kCaption + kGap);
    for (int y = 0; y < im.height * scale; ++y)
      for (int x = 0; x < im.width * scale; ++x) {
        const uint8_t index = im.pixels[size_t(y / scale) * im.width + x / scale];
        const tools::Rgb c = index < im.palette.size() ? im.palette[index] : tools::Rgb{};
        uint8_t* p = sheet.At(left + x, top + y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    Caption(sheet, frames[n].first, left, top + cell_h + 4);
  }
  WritePng(sheet, out);
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("contactsheet", [&] { Run(argc, argv); });
}
