// Fuzzes the module checker and the music player: modtool's own Run() reads
// the module, checks it (info) and plays half a second of it through the
// intro's player on the emulated PC (render, with a VGM log).
#include <fcntl.h>
#include <unistd.h>

#define main modtool_tool_main
#include "tools/modtool/main.cpp"
#undef main

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // `info` prints its report on standard output.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunTool(Run, data, size, "module.bin", {"info", "@IN"});
  fuzz::RunTool(Run, data, size, "module.bin",
                {"render", "@IN", "@TMP/out.wav", "--seconds", "0.5", "--vgm", "@TMP/out.vgm"});
  return 0;
}
