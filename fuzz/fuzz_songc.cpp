// Fuzzes the songc converter on its main input, through its own Run().
#define main songc_tool_main
#include "tools/songc/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "song.txt", {"@IN", "@TMP/out.cpp", "--module", "@TMP/out.bin"});
  return 0;
}
