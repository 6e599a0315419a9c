// The pictures of a video recording, before they are encoded: the VGA's
// refreshes scaled up by whole pixels, and the PC's text screen as a monitor
// shows it, both as palette indices with an 8-bit RGB palette; and the one
// conversion of such a picture to Y'CbCr that every recording uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/text_screen.h"
#include "platform/vga.h"

namespace host {

struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;                 // width * height palette indices
  std::array<uint8_t, 768> palette{};          // 8-bit red, green, blue
};

// A refresh as the recording shows it: nearest neighbour onto width x height
// (scale x the frame's own size for every refresh of the recording's first
// mode, so each VGA pixel is a square of scale x scale); the DAC's 6-bit c
// as (c * 255 + 31) / 63, as the PNG frames have it.
void PictureOfFrame(const platform::Frame& frame, int width, int height, IndexedPicture* out);

// The text screen as a VGA draws it (80 x 25 cells of 9 x 16 dots, 720 x 400,
// the ninth dot of a cell repeating the eighth for the block characters
// C0h..DFh and blank otherwise; the standard 16 text colours, the attribute's
// bit 7 as blink, drawn lit), fitted into width x height as a 4:3 monitor
// shows it: the largest 4:3 box that fits, centred, black around it.
void PictureOfTextScreen(platform::TextScreen& screen, int width, int height, IndexedPicture* out);

// Y'CbCr planes of a picture: BT.709 matrix, limited ("TV") range, 8 bits;
// the chroma planes full size (4:4:4) or halved both ways (4:2:0, each
// sample the mean of its 2 x 2 pixels, so a block of one colour keeps that
// colour exactly). Planes back to back: Y, Cb, Cr.
enum class Chroma { k444, k420 };
void PictureToYCbCr(const IndexedPicture& picture, Chroma chroma, std::vector<uint8_t>* planes);
// The same for a refresh scaled by `scale` (PictureOfFrame then
// PictureToYCbCr), straight from the frame: each VGA pixel's values computed
// once and repeated.
void FrameToYCbCr(const platform::Frame& frame, int scale, Chroma chroma, std::vector<uint8_t>* planes);

}  // namespace host
