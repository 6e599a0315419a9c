// Fuzzes the fontc converter on its main input, through its own Run().
#define main fontc_tool_main
#include "tools/fontc/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "font.txt", {"--input", "@IN", "--height", "8", "--name", "Font", "--blank", "32,95,138-142", "--output", "@TMP/out.cpp"});
  return 0;
}
