// Fuzzes the sprite converter on its main input, through its own Run().
#define main sprite_tool_main
#include "tools/sprite/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "in.png", {"--in", "@IN", "--out", "@TMP/out.cpp", "--name", "Sprite", "--width", "76", "--height", "34", "--max-index", "61", "--palette", "Palette", "--palette-entries", "64"});
  return 0;
}
