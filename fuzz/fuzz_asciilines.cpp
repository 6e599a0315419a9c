// Fuzzes the asciilines converter on its main input, through its own Run().
#define main asciilines_tool_main
#include "tools/asciilines/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "in.txt", {"--in", "@IN", "--out", "@TMP/out.cpp", "--name", "Line", "--lengths", "79,76,79"});
  return 0;
}
