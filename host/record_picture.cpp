#include "host/record_picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "assets/fonts/text_font.h"

namespace host {
namespace {

// The text mode's 16 colours as the VGA BIOS loads them into the DAC (brown
// with its green halved).
constexpr std::array<uint32_t, 16> kTextColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int kCellWidth = 9, kCellHeight = 16;
constexpr int kTextWidth = platform::TextScreen::kColumns * kCellWidth;   // 720
constexpr int kTextHeight = platform::TextScreen::kRows * kCellHeight;    // 400

bool GlyphDot(uint8_t code, int row, int column) {
  if (column == 8) {
    if (code < 0xC0 || code > 0xDF) return false;
    column = 7;
  }
  if (code < platform::kTextFontFirst || code > platform::kTextFontLast) return false;
  const uint8_t bits = platform::TextFont16[(code - platform::kTextFontFirst) * platform::kTextFontHeight + row];
  return bits & (0x80 >> column);
}

}  // namespace

void PictureOfFrame(const platform::Frame& frame, int width, int height, IndexedPicture* out) {
  out->width = width;
  out->height = height;
  out->pixels.resize(size_t(width) * height);
  for (int i = 0; i < 768; ++i) out->palette[i] = uint8_t((frame.dac[i] * 255 + 31) / 63);
  if (frame.width <= 0 || frame.height <= 0) {
    std::fill(out->pixels.begin(), out->pixels.end(), 0);
    return;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width));
  std::vector<int> source_x(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) source_x[x] = int(int64_t(x) * frame.width / width);
  int last_y = -1;
  for (int y = 0; y < height; ++y) {
    const int sy = int(int64_t(y) * frame.height / height);
    if (sy != last_y) {
      const uint8_t* in = frame.pixels.data() + size_t(sy) * frame.width;
      for (int x = 0; x < width; ++x) row[x] = in[source_x[x]];
      last_y = sy;
    }
    std::copy(row.begin(), row.end(), out->pixels.begin() + std::ptrdiff_t(y) * width);
  }
}

void PictureOfTextScreen(platform::TextScreen& screen, int width, int height, IndexedPicture* out) {
  // The screen as the VGA scans it out.
  std::vector<uint8_t> dots(size_t(kTextWidth) * kTextHeight);
  for (int r = 0; r < platform::TextScreen::kRows; ++r)
    for (int c = 0; c < platform::TextScreen::kColumns; ++c) {
      const platform::TextScreen::Cell cell = screen.At(r, c);
      const uint8_t ink = cell.attribute & 0x0F, paper = (cell.attribute >> 4) & 0x07;
      for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x)
          dots[size_t(r * kCellHeight + y) * kTextWidth + c * kCellWidth + x] =
              GlyphDot(cell.character, y, x) ? ink : paper;
    }

  out->width = width;
  out->height = height;
  out->pixels.assign(size_t(width) * height, 0);
  out->palette.fill(0);
  for (int i = 0; i < 16; ++i) {
    out->palette[3 * i] = uint8_t(kTextColours[i] >> 16);
    out->palette[3 * i + 1] = uint8_t(kTextColours[i] >> 8);
    out->palette[3 * i + 2] = uint8_t(kTextColours[i]);
  }
  // The largest 4:3 box in the frame.
  int box_width = width, box_height = int(int64_t(width) * 3 / 4);
  if (box_height > height) {
    box_height = height;
    box_width = int(int64_t(height) * 4 / 3);
  }
  const int left = (width - box_width) / 2, top = (height - box_height) / 2;
  for (int y = 0; y < box_height; ++y) {
    const int sy = int(int64_t(y) * kTextHeight / box_height);
    uint8_t* row = out->pixels.data() + size_t(top + y) * width + left;
    for (int x = 0; x < box_width; ++x) row[x] = dots[size_t(sy) * kTextWidth + size_t(int64_t(x) * kTextWidth / box_width)];
  }
}

namespace {

// Y'CbCr of each palette entry: E' = RGB / 255; Y' = Kr R' + Kg G' + Kb B';
// Cb = (B' - Y') / (2 (1 - Kb)), Cr = (R' - Y') / (2 (1 - Kr)); stored as
// 16 + 219 Y' and 128 + 224 Cb, Cr.
struct YCbCrTable {
  std::array<uint8_t, 256> luma{}, blue{}, red{};
};

YCbCrTable TableOf(const std::array<uint8_t, 768>& palette) {
  constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
  YCbCrTable t;
  for (int i = 0; i < 256; ++i) {
    const double r = palette[3 * i] / 255.0, g = palette[3 * i + 1] / 255.0, b = palette[3 * i + 2] / 255.0;
    const double y = kKr * r + kKg * g + kKb * b;
    t.luma[i] = uint8_t(std::lround(16 + 219 * y));
    t.blue[i] = uint8_t(std::lround(128 + 224 * (b - y) / (2 * (1 - kKb))));
    t.red[i] = uint8_t(std::lround(128 + 224 * (r - y) / (2 * (1 - kKr))));
  }
  return t;
}

}  // namespace

void PictureToYCbCr(const IndexedPicture& picture, Chroma chroma, std::vector<uint8_t>* planes) {
  const YCbCrTable t = TableOf(picture.palette);
  const size_t w = size_t(picture.width), h = size_t(picture.height), n = w * h;
  const uint8_t* in = picture.pixels.data();
  if (chroma == Chroma::k444) {
    planes->resize(3 * n);
    uint8_t* y = planes->data();
    uint8_t* cb = y + n;
    uint8_t* cr = cb + n;
    for (size_t i = 0; i < n; ++i) {
      y[i] = t.luma[in[i]];
      cb[i] = t.blue[in[i]];
      cr[i] = t.red[in[i]];
    }
    return;
  }
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  planes->resize(n + 2 * cw * ch);
  uint8_t* y = planes->data();
  uint8_t* cb = y + n;
  uint8_t* cr = cb + cw * ch;
  for (size_t i = 0; i < n; ++i) y[i] = t.luma[in[i]];
  for (size_t cy = 0; cy < ch; ++cy)
    for (size_t cx = 0; cx < cw; ++cx) {
      unsigned sum_b = 0, sum_r = 0, count = 0;
      for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
          const size_t px = 2 * cx + dx, py = 2 * cy + dy;
          if (px >= w || py >= h) continue;
          const uint8_t p = in[py * w + px];
          sum_b += t.blue[p];
          sum_r += t.red[p];
          ++count;
        }
      cb[cy * cw + cx] = uint8_t((sum_b + count / 2) / count);
      cr[cy * cw + cx] = uint8_t((sum_r + count / 2) / count);
    }
}

void FrameToYCbCr(const platform::Frame& frame, int scale, Chroma chroma, std::vector<uint8_t>* planes) {
  if (chroma == Chroma::k420 && scale % 2 != 0) {
    // Chroma groups straddle VGA pixels: the general path takes their mean.
    IndexedPicture picture;
    PictureOfFrame(frame, frame.width * scale, frame.height * scale, &picture);
    PictureToYCbCr(picture, chroma, planes);
    return;
  }
  std::array<uint8_t, 768> palette;
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t((frame.dac[i] * 255 + 31) / 63);
  const YCbCrTable t = TableOf(palette);
  const size_t w = size_t(frame.width) * scale, h = size_t(frame.height) * scale, n = w * h;
  // Chroma: full size, or one sample per 2 x 2 pixels, each then a whole
  // VGA pixel's (scale / 2 samples a VGA pixel each way).
  const int chroma_scale = chroma == Chroma::k444 ? scale : scale / 2;
  const size_t cw = size_t(frame.width) * chroma_scale, ch = size_t(frame.height) * chroma_scale;
  planes->resize(n + 2 * cw * ch);
  uint8_t* y = planes->data();
  uint8_t* cb = y + n;
  uint8_t* cr = cb + cw * ch;
  // Row by row: a VGA row's values once, then the row repeated.
  auto expand = [&](const std::array<uint8_t, 256>& table, uint8_t* out, int repeat, size_t out_width) {
    for (int sy = 0; sy < frame.height; ++sy) {
      const uint8_t* in = frame.pixels.data() + size_t(sy) * frame.width;
      uint8_t* row = out + size_t(sy) * repeat * out_width;
      uint8_t* p = row;
      for (int sx = 0; sx < frame.width; ++sx) {
        const uint8_t v = table[in[sx]];
        for (int k = 0; k < repeat; ++k) *p++ = v;
      }
      for (int k = 1; k < repeat; ++k) std::memcpy(row + size_t(k) * out_width, row, out_width);
    }
  };
  expand(t.luma, y, scale, w);
  expand(t.blue, cb, chroma_scale, cw);
  expand(t.red, cr, chroma_scale, cw);
}

}  // namespace host
