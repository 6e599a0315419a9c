// The web page's host pieces that are plain C++: the key mapping.
#include <gtest/gtest.h>

#include "web/keys.h"

namespace {

TEST(WebKeys, PhysicalKeysMapToSetOneMakeCodes) {
  struct Case {
    const char* code;
    uint8_t make;
  };
  const Case cases[] = {{"Escape", 0x01}, {"KeyA", 0x1E}, {"Enter", 0x1C}, {"Space", 0x39},
                        {"ArrowUp", 0x48}, {"F10", 0x44}, {"ShiftRight", 0x36},
                        {"F11", 0}, {"MetaLeft", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(web::ScanCodeForKey(c.code), c.make) << c.code;
}

}  // namespace
