// The plasma scene's lettering: three 1-bit images stored back to back in one
// block, each as rows of bytes from the top, bit 7 of a byte the leftmost
// pixel, a set bit a lettering pixel.
//
// Made at build time by bitimage from lettering1.pbm, lettering2.pbm and
// lettering3.pbm beside this header (make_lettering.py remakes those).
#pragma once

#include <cstdint>

namespace intro {

// "PLASMA" 144 x 33 (18 bytes a row), "WAVES" 104 x 22 (13), "FOREVER"
// 200 x 45 (25).
extern const uint8_t LetteringImages[2005];

inline constexpr uint8_t kLettering1WidthBytes = 18, kLettering1Rows = 33;
inline constexpr uint8_t kLettering2WidthBytes = 13, kLettering2Rows = 22;
inline constexpr uint8_t kLettering3WidthBytes = 25, kLettering3Rows = 45;

inline constexpr uint16_t kLettering1Offset = 0;
inline constexpr uint16_t kLettering2Offset = kLettering1Offset + kLettering1WidthBytes * kLettering1Rows;
inline constexpr uint16_t kLettering3Offset = kLettering2Offset + kLettering2WidthBytes * kLettering2Rows;
static_assert(kLettering2Offset == 594 && kLettering3Offset == 880);
static_assert(kLettering3Offset + kLettering3WidthBytes * kLettering3Rows == sizeof(LetteringImages));

inline const uint8_t* const LetteringImage1 = LetteringImages + kLettering1Offset;
inline const uint8_t* const LetteringImage2 = LetteringImages + kLettering2Offset;
inline const uint8_t* const LetteringImage3 = LetteringImages + kLettering3Offset;

}  // namespace intro
