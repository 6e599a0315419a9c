// vgm2wav: renders a YM3812 VGM/VGZ log to a WAV file through the software
// chip, at the chip's own rate (3,579,545 / 72 Hz, mono, 16-bit).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/opl2/vgm_render.h"
#include "platform/opl2/ym3812.h"
#include "platform/vgm.h"
#include "platform/vgm_playback.h"
#include "platform/wav_writer.h"
#include "tools/common/args.h"
#include "tools/common/diagnostic.h"

namespace {

// The longest render (about 340 MiB of WAV); a longer one is refused unless
// --seconds picks a part.
constexpr double kMaxSeconds = 3600;
constexpr uint32_t kMaxLoops = 1'000'000;

constexpr const char* kUsage =
    "usage: vgm2wav IN.vgm|IN.vgz OUT.wav [--loops N] [--seconds S]\n"
    "Renders the YM3812 writes of a VGM log through the software chip to a\n"
    "mono 16-bit WAV at the chip's own rate (about 49,716 Hz). By default the\n"
    "log plays once through (the header's total samples) and, when it has a\n"
    "loop, its loop section once more.\n"
    "  --loops N     play the loop section N times (0: not at all)\n"
    "  --seconds S   stop after S seconds; without --loops the loop repeats\n"
    "                until then\n"
    "  --help        show this text\n"
    "At most 3600 s are rendered: a longer playback is refused (pick a part\n"
    "with --seconds). A log may take at most 16 MiB, compressed or inflated.\n";

uint32_t ParseLoops(const std::string& text) {
  uint32_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || n > kMaxLoops)
    throw tools::UsageError("--loops needs a whole number from 0 to 1000000, not '" + text + "'");
  return n;
}

std::string Duration(uint64_t samples) {
  char text[64];
  const double s = double(samples) / platform::VgmSong::kSampleRate;
  std::snprintf(text, sizeof text, "%.0f s (%.1f h)", s, s / 3600);
  return text;
}

// The playback the options ask for, in 44,100 Hz samples: how many passes of
// the loop and where it ends. Refuses a playback longer than kMaxSeconds.
platform::VgmSong Playback(const std::string& path, const platform::VgmSong& song, std::optional<uint32_t> loops,
                           std::optional<double> seconds) {
  if (song.loop_offset != 0 && song.loop_samples == 0)
    std::fprintf(stderr, "vgm2wav: %s: the header's loop lasts 0 samples; playing without it\n", path.c_str());
  constexpr uint64_t kMaxSamples = uint64_t(kMaxSeconds) * platform::VgmSong::kSampleRate;
  uint64_t passes = loops.value_or(1);
  uint64_t end = UINT64_MAX;
  if (seconds) {
    end = uint64_t(std::ceil(*seconds * platform::VgmSong::kSampleRate));
    const uint64_t once = platform::VgmOnceLength(song);
    if (!loops && platform::VgmLoops(song))
      passes = end > once ? (end - once + song.loop_samples - 1) / song.loop_samples : 0;
  }
  const uint64_t length = std::min(end, platform::VgmPlayLength(song, passes));
  if (length > kMaxSamples)
    throw std::runtime_error(path + ": the playback lasts " + Duration(length) +
                             ", more than the 3600 s vgm2wav renders; pick a part with --seconds S");
  try {
    return platform::VgmPlayback(song, passes, length);
  } catch (const platform::VgmError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

void Run(int argc, char** argv) {
  std::vector<std::string> files;
  std::optional<double> seconds;
  std::optional<uint32_t> loops;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return;
    }
    if (arg == "--seconds" || arg == "--loops") {
      if (i + 1 >= argc) throw tools::UsageError(arg + " needs a value");
      if (arg == "--seconds") seconds = tools::ParseSeconds(arg, argv[++i], kMaxSeconds);
      else loops = ParseLoops(argv[++i]);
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
  if (song.ym3812_clock != 0 && song.ym3812_clock != platform::Ym3812::kClock)
    std::fprintf(stderr, "vgm2wav: the log's YM3812 clock is %u Hz; rendering at %u Hz\n",
                 song.ym3812_clock, platform::Ym3812::kClock);

  const platform::VgmSong playback = Playback(files[0], song, loops, seconds);
  uint64_t max_samples = UINT64_MAX;
  if (seconds)
    max_samples = uint64_t(*seconds * platform::Ym3812::kClock / platform::Ym3812::kClocksPerSample);

  platform::Ym3812 chip;
  // The header holds the nearest whole rate (49,716 Hz).
  constexpr uint32_t kRate = (platform::Ym3812::kClock + platform::Ym3812::kClocksPerSample / 2) /
                             platform::Ym3812::kClocksPerSample;
  platform::WavWriter wav(files[1], 1, kRate);
  platform::RenderVgm(playback, chip, max_samples,
                      [&](const int16_t* s, size_t n) { wav.Write(s, n); });
  wav.Close();
}

}  // namespace

int main(int argc, char** argv) { return tools::RunTool("vgm2wav", [&] { Run(argc, argv); }); }
