// vgm2wav: renders a YM3812 VGM/VGZ log to a WAV file through the software
// chip, at the chip's own rate (the log's YM3812 clock / 72: 49,716 Hz at the
// usual 3,579,545 Hz; mono, 16-bit).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/opl2/vgm_render.h"
#include "platform/opl2/ym3812.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"
#include "tools/common/diagnostic.h"

namespace {

constexpr const char* kUsage =
    "usage: vgm2wav IN.vgm|IN.vgz OUT.wav [--seconds S]\n"
    "Renders the YM3812 writes of a VGM log through the software chip to a\n"
    "mono 16-bit WAV at the chip's own rate (about 49,716 Hz).\n"
    "  --seconds S   stop after S seconds (default: the whole log, no loop)\n"
    "  --help        show this text\n";

void Run(int argc, char** argv) {
  std::vector<std::string> files;
  double seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return;
    }
    if (arg == "--seconds") {
      if (i + 1 >= argc) throw tools::UsageError("--seconds needs a value");
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(seconds >= 0) || !std::isfinite(seconds))
        throw tools::UsageError(std::string("--seconds needs a non-negative number, not '") + argv[i] + "'");
    } else if (arg.rfind("--", 0) == 0) {
      throw tools::UsageError("unknown option '" + arg + "' (try --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) throw tools::UsageError("needs an input and an output file (try --help)");

  const platform::VgmSong song = platform::LoadVgm(files[0]);
  for (const auto& [chip, count] : song.skipped) {
    if (chip == "data block")
      std::fprintf(stderr, "vgm2wav: skipping %llu data blocks\n", (unsigned long long)count);
    else
      std::fprintf(stderr, "vgm2wav: skipping %llu writes to chip %s\n", (unsigned long long)count, chip.c_str());
  }
  if (song.ym3812_clock == 0 && song.writes.empty())
    throw std::runtime_error(files[0] + ": the log has no YM3812 writes");
  // The chip runs at the log's clock: its rate is clock / 72.
  const uint32_t clock = platform::VgmChipClock(song);

  uint64_t max_samples = UINT64_MAX;
  if (seconds >= 0) max_samples = uint64_t(seconds * clock / platform::Ym3812::kClocksPerSample);

  platform::Ym3812 chip;
  // The header holds the nearest whole rate (49,716 Hz at 3,579,545 Hz).
  const uint32_t rate = uint32_t((uint64_t(clock) + platform::Ym3812::kClocksPerSample / 2) /
                                  platform::Ym3812::kClocksPerSample);
  platform::WavWriter wav(files[1], 1, rate);
  platform::RenderVgm(song, chip, max_samples,
                      [&](const int16_t* s, size_t n) { wav.Write(s, n); });
  wav.Close();
}

}  // namespace

int main(int argc, char** argv) { return tools::RunTool("vgm2wav", [&] { Run(argc, argv); }); }
