// Fuzzes the bitimage converter on its main input, through its own Run().
#define main bitimage_tool_main
#include "tools/bitimage/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "in.pbm", {"--in", "@IN", "--out", "@TMP/out.cpp", "--name", "Image", "--width", "80", "--height", "5"});
  return 0;
}
