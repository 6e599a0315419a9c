// Reading a font drawing: the plain-text source of a built-in font.
//
// Format (one glyph per block):
//
//   ; a comment line
//   65 A
//   .######.
//   ########
//   ...
//
// A header line gives the code and the character it stands for ("space" for
// 32, "DEL" for 127), then exactly `height` rows of eight pixels follow, '#'
// for ink and '.' for background, leftmost pixel first. Empty lines and
// comment lines may stand between blocks. Every code of the drawing's set
// (by default 32 to 169, the intro's texts) is drawn exactly once, in any
// order. Besides ASCII and the Kamenicky letters, a set may hold the code
// page's block characters 219..223, which it shares with code page 437.
//
// Header-only, so each tool that reads drawings compiles it in.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/common/diagnostic.h"
#include "tools/common/files.h"
#include "tools/textc/kamenicky.h"

namespace tools {

constexpr int kGlyphWidth = 8;

// The codes 32..169: the intro's texts.
inline std::set<int> TextCodes() {
  std::set<int> codes;
  for (int c = kFirstCode; c <= kLastCode; ++c) codes.insert(c);
  return codes;
}

struct FontDrawing {
  std::string file;
  int height = 0;
  std::set<int> codes;   // the codes drawn
  // Row bytes of each glyph, bit 7 the leftmost pixel, indexed by code.
  std::array<std::vector<uint8_t>, 256> glyphs;
  // The line of each glyph's header, for messages about a whole glyph.
  std::array<int, 256> header_line{};
  int last_line = 0;

  const std::vector<uint8_t>& Glyph(int code) const { return glyphs[code]; }
  int HeaderLine(int code) const { return header_line[code]; }
  bool IsBlank(int code) const {
    for (uint8_t row : Glyph(code))
      if (row != 0) return false;
    return true;
  }
};

// The block characters 219..223 (full, lower half, left half, right half,
// upper half), empty for any other code.
inline std::string BlockLabelOf(int code) {
  static const char* const kBlocks[] = {"\u2588", "\u2584", "\u258C", "\u2590", "\u2580"};
  return code >= 219 && code <= 223 ? kBlocks[code - 219] : "";
}

inline std::string LabelOf(int code) {
  if (code == kFirstCode) return "space";
  if (code == kDeleteCode) return "DEL";
  if (const std::string block = BlockLabelOf(code); !block.empty()) return block;
  return ToUtf8(*CharacterOf(code));
}

// True for a code a drawing may hold.
inline bool IsDrawableCode(int code) {
  return (code >= kFirstCode && code <= kLastCode) || !BlockLabelOf(code).empty();
}

namespace font_drawing_detail {

inline bool IsRowLine(const std::string& line) {
  return !line.empty() && (line[0] == '#' || line[0] == '.');
}

inline bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

inline std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace font_drawing_detail

inline FontDrawing ParseFontDrawing(const std::string& file, int height,
                                    const std::set<int>& codes = TextCodes()) {
  using namespace font_drawing_detail;
  FontDrawing font;
  font.file = file;
  font.height = height;
  font.codes = codes;
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(file));
  font.last_line = int(lines.size());

  size_t i = 0;
  while (i < lines.size()) {
    const int number = int(i) + 1;
    const std::string line = TrimRight(lines[i]);
    if (IsBlankLine(line) || line[0] == ';') {
      ++i;
      continue;
    }
    if (IsRowLine(line))
      Fail(file, number, "glyph row outside a glyph (too many rows, or a missing header)");

    // Header: CODE LABEL
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || digits >= line.size() || line[digits] != ' ')
      Fail(file, number, "expected a glyph header 'CODE CHARACTER', not '" + line + "'");
    const int code = std::stoi(line.substr(0, digits));
    const std::string label = line.substr(digits + 1);
    if (!codes.count(code))
      Fail(file, number, "code " + std::to_string(code) + " is not one this font draws");
    if (label != LabelOf(code))
      Fail(file, number, "code " + std::to_string(code) + " is labelled '" + label +
                             "' but stands for '" + LabelOf(code) + "'");
    if (font.HeaderLine(code) != 0)
      Fail(file, number, "code " + std::to_string(code) + " is drawn twice (first on line " +
                             std::to_string(font.HeaderLine(code)) + ")");
    font.header_line[code] = number;
    ++i;

    std::vector<uint8_t> rows;
    while (i < lines.size() && IsRowLine(TrimRight(lines[i])) && int(rows.size()) < height) {
      const std::string row = TrimRight(lines[i]);
      const int row_number = int(i) + 1;
      uint8_t bits = 0;
      for (size_t k = 0; k < row.size(); ++k) {
        if (row[k] != '#' && row[k] != '.')
          Fail(file, row_number, std::string("bad character '") + row[k] +
                                     "' in a glyph row (only '#' and '.')");
      }
      if (row.size() != size_t(kGlyphWidth))
        Fail(file, row_number, "glyph row is " + std::to_string(row.size()) +
                                   " pixels wide, not " + std::to_string(kGlyphWidth));
      for (int k = 0; k < kGlyphWidth; ++k)
        if (row[size_t(k)] == '#') bits |= uint8_t(0x80 >> k);
      rows.push_back(bits);
      ++i;
    }
    if (int(rows.size()) != height)
      Fail(file, number, "glyph " + std::to_string(code) + " has " + std::to_string(rows.size()) +
                             " rows, not " + std::to_string(height));
    font.glyphs[code] = std::move(rows);
  }

  for (int code : codes)
    if (font.HeaderLine(code) == 0)
      Fail(file, font.last_line, "code " + std::to_string(code) + " (" + LabelOf(code) +
                                     ") has no glyph");
  return font;
}

}  // namespace tools
