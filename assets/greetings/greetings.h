// The greetings table: the headings and member lists the greetings scene
// shows, in display order. Made at build time by greetc from greetings.txt
// beside this header (the text's own comment gives its format).
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro {

// A text of at most N characters: a length byte, then the characters in the
// intro's code page; the bytes past the length are 0.
template <int N>
struct ShortString {
  uint8_t Length;
  uint8_t Chars[N];
  // The text as the drawing routines take it: the length byte first.
  const uint8_t* Text() const { return reinterpret_cast<const uint8_t*>(this); }
};

// One record: a heading for Font13 and a member list for Font8, tokens
// separated by single spaces.
struct GreetingsRecord {
  ShortString<12> Heading;
  ShortString<90> Members;
};
static_assert(sizeof(GreetingsRecord) == 104);
static_assert(offsetof(GreetingsRecord, Heading) == 0);
static_assert(offsetof(GreetingsRecord, Members) == 13);

constexpr int kGreetingsRecords = 18;
extern const GreetingsRecord GreetingsTable[kGreetingsRecords];

}  // namespace intro
