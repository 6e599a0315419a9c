// Fuzzes the sample converter on its main input, through its own Run().
#define main sample_tool_main
#include "tools/sample/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "in.wav", {"--in", "@IN", "--out", "@TMP/out.cpp", "--name", "Sample", "--length", "819", "--rate", "11111"});
  return 0;
}
