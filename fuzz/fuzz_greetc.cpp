// Fuzzes the greetc converter on its main input, through its own Run().
#define main greetc_tool_main
#include "tools/greetc/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "greetings.txt", {"--input", "@IN", "--font8", "@SRC/assets/fonts/font8.txt", "--font13", "@SRC/assets/fonts/font13.txt", "--output", "@TMP/out.cpp"});
  return 0;
}
