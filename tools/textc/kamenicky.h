// The character set of the intro's texts: ASCII for the codes 32..126 and the
// Kamenicky code page for the Czech letters at 128..169. Shared by the text
// converter (UTF-8 in, codes out) and the font tools (which check that each
// glyph drawing is labelled with the character of its code).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tools {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 169;
constexpr int kGlyphCount = kLastCode - kFirstCode + 1;  // 138
constexpr int kFirstKamenicky = 128;
constexpr int kDeleteCode = 127;

// Unicode code points of the codes 128..169.
constexpr std::array<char32_t, 42> kKamenicky = {
    U'Č', U'ü', U'é', U'ď', U'ä', U'Ď', U'Ť', U'č', U'ě', U'Ě',  // 128..137
    U'Ĺ', U'Í', U'ľ', U'ĺ', U'Ä', U'Á', U'É', U'ž', U'Ž', U'ô',  // 138..147
    U'ö', U'Ó', U'ů', U'Ú', U'ý', U'Ö', U'Ü', U'Š', U'Ľ', U'Ý',  // 148..157
    U'Ř', U'ť', U'á', U'í', U'ó', U'ú', U'ň', U'Ň', U'Ů', U'Ô',  // 158..167
    U'š', U'ř'};                                                 // 168..169
static_assert(kFirstKamenicky + int(kKamenicky.size()) == kLastCode + 1);

// The code of a character that texts may contain (32..126, 128..169).
inline std::optional<uint8_t> CodeOf(char32_t c) {
  if (c >= U' ' && c <= U'~') return uint8_t(c);
  for (size_t i = 0; i < kKamenicky.size(); ++i)
    if (kKamenicky[i] == c) return uint8_t(kFirstKamenicky + i);
  return std::nullopt;
}

// The character a code stands for; code 127 has none.
inline std::optional<char32_t> CharacterOf(int code) {
  if (code >= kFirstCode && code < kDeleteCode) return char32_t(code);
  if (code >= kFirstKamenicky && code <= kLastCode) return kKamenicky[code - kFirstKamenicky];
  return std::nullopt;
}

inline std::string ToUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// A character for a message: 'é' (U+00E9), or only the code point for a
// control character.
inline std::string DescribeCharacter(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  if (c < 32 || c == 127) return code;
  std::string text(1, '\'');
  text += ToUtf8(c);
  text += "' (";
  text += code;
  text += ')';
  return text;
}

// Decodes one UTF-8 sequence at text[i] and moves i past it; nullopt for a
// malformed or overlong sequence (i is then moved past one byte).
inline std::optional<char32_t> DecodeUtf8(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return uint8_t(text[k]); };
  const uint8_t lead = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return char32_t(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + extra >= text.size()) {  // the sequence is cut short
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[extra] || c > 0x10FFFF) {
    ++i;
    return std::nullopt;
  }
  i += size_t(extra) + 1;
  return c;
}

}  // namespace tools
