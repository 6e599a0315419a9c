// modtool: look into a packed FM music module, or hear it.
//
//   modtool info MODULE.bin
//   modtool render MODULE.bin OUT.wav [--seconds S | --once] [--vgm OUT.vgm]
//   modtool play SONG [--from ORDER] [--loop] [--watch] [--seconds S]
//
// `info` prints the header, the order list and the track statistics.
// `render` plays the module through the intro's own music player on the
// emulated PC (timer, interrupt and FM chip) and writes what the chip sounds
// like: a mono 16-bit WAV at the chip's native rate, and on request a VGM log
// of its register writes. Every module is checked first; a broken one is
// reported as `MODULE.bin: offset N: what is wrong` and never played.
// `play` plays a song live (tools/modplay/play.h; --help tells the rest).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program/globals.h"
#include "platform/fm_device.h"
#include "platform/input_file.h"
#include "platform/machine.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"
#include "sound/music_player.h"
#include "tools/common/args.h"
#include "tools/common/diagnostic.h"
#include "tools/modtool/module_check.h"
#include "tools/modplay/play.h"
#include "tools/modplay/song_player.h"

namespace {

namespace mf = intro::module;
using songtool::ModuleInfo;

// Turns a command line into one of three jobs on a music module. Run sorts the arguments and hands
// over to Info, Render or RunPlay. Info and Render both go through Load, so the table lookups and
// the emulated player work on a module that CheckModule has accepted. Render starts the player on
// a Machine whose FM chip feeds a WAV writer and, on request, a VGM log, and moves the clock on in
// small steps until the time or the pass is over. Bad arguments are thrown as UsageError and
// surface through RunTool in main.
constexpr const char* kUsage =
    "usage: modtool info MODULE.bin\n"
    "       modtool render MODULE.bin OUT.wav [--seconds S | --once] [--vgm OUT.vgm]\n"
    "       modtool play SONG [--from ORDER] [--loop] [--watch] [--seconds S]\n"
    "         (without an audio device, play runs silent on the real-time clock)\n"
    "       modtool --help";

constexpr const char* kHelp =
    "modtool: look into a packed FM music module, or hear it.\n"
    "\n"
    "  info MODULE.bin     the header, the order list, the tracks and one pass's length\n"
    "  render MODULE.bin OUT.wav\n"
    "                      the module through the intro's player on the emulated PC, as a WAV\n"
    "                      at the FM chip's rate: --seconds S (default 60), or --once (one pass);\n"
    "                      --vgm OUT.vgm also logs the chip's register writes\n"
    "  play SONG           plays live, through the same player, machine and 48 kHz mixer as the\n"
    "                      show, paced by the audio device. SONG is a song source (compiled as\n"
    "                      songc does) or a packed module ending in .bin.\n"
    "    --from ORDER      start at that order: the song is first replayed silently from its\n"
    "                      start up to there, so tempo, instruments and levels are as they\n"
    "                      would be\n"
    "    --loop            go round at the song's end (without it, playing stops there)\n"
    "    --watch           recompile SONG whenever the file changes and carry on at the same\n"
    "                      order (or the last one that still exists); a source with a mistake\n"
    "                      is reported as FILE:LINE: what is wrong and the last good song\n"
    "                      plays on\n"
    "    --seconds S       stop after S seconds of playing\n"
    "\n"
    "  On a terminal, play shows the current order, pattern and row and the nine channels'\n"
    "  notes, instruments and levels as they play. Keys: Space pauses, Left/Right (or\n"
    "  Up/Down) go to the previous/next order, q or Esc quits. When standard output is not a\n"
    "  terminal it prints one line per order instead: order, pattern, song time.\n"
    "  Without an audio device (SDL_AUDIODRIVER chooses SDL's driver) play says so on\n"
    "  standard error and runs silent on the real-time clock, printing the same lines.\n"
    "  Exit code 0, 1 on an error, 128 + the signal after SIGINT, SIGTERM or SIGHUP.\n";
constexpr double kDefaultSeconds = 60;
// Upper bound handed to ParseSeconds for --seconds, in render and play alike.
constexpr double kMaxSeconds = 3600;
constexpr double kOnceLimitSeconds = 1800;  // a song that never wraps stops here

// Indexed by command number, so the order must follow the kCmd values in module_check.h. Numbers
// without a name there stand in brackets.
const char* const kCommandNames[songtool::kCommandNumbers] = {
    "arpeggio", "slide up", "slide down", "operator levels", "volume", "position jump",
    "pattern break", "speed/tempo", "tone portamento", "extended", "(10)", "(11)",
    "(12)", "(13)", "(14)", "(15)"};

// Reads a fixed-width text field that need not be terminated: it stops at the first zero byte or
// after n bytes. Bytes outside 32..126 become dots, so a module's text cannot send control codes
// to the terminal.
std::string Text(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s.push_back(p[i] >= 32 && p[i] < 127 ? char(p[i]) : '.');
  return s;
}

// The track offsets in info count from the start of bytes, so the two belong together and bytes
// must not be changed after the check.
struct Loaded {
  std::vector<uint8_t> bytes;
  ModuleInfo info;
};

// Reads the file and checks it before anyone else sees it. Callers index the bytes without bounds
// tests of their own because CheckModule has already verified the limits.
Loaded Load(const std::string& path) {
  Loaded m;
  m.bytes = platform::ReadInputFile(path, songtool::kModuleWindow, "a module");
  try {
    m.info = songtool::CheckModule(m.bytes.data(), m.bytes.size());
  } catch (const songtool::ModuleFault& f) {
    // The fault's text already begins with "offset N: ", so putting the path in front completes
    // the FILE: offset N: message.
    throw std::runtime_error(path + ": " + f.what());
  }
  return m;
}

void Info(const std::string& path) {
  const Loaded m = Load(path);
  const uint8_t* d = m.bytes.data();
  const ModuleInfo& info = m.info;
  // For a module that passed the check both sizes agree, since CheckModule refuses bytes behind
  // the last track block.
  std::printf("%s: %zu bytes (blocks end at %zu), version %02Xh, identification \"%s\"\n", path.c_str(),
              m.bytes.size(), info.size, d[mf::kVersion], Text(d + mf::kIdentification, 9).c_str());
  std::printf("title \"%s\", author \"%s\"\n", Text(d + mf::kTitle, 24).c_str(),
              Text(d + mf::kAuthor, 24).c_str());
  std::printf("song length %d orders; %d patterns (highest %d); %d track blocks\n", info.song_length,
              info.highest_pattern + 1, info.highest_pattern, info.track_count);

  std::printf("\ninstruments (register bytes R0..R10, events naming it):\n");
  // Instrument numbers start at 1 while their records start at 0, hence n - 1 below. Events with
  // instrument 0 are counted in instrument_events[0], which is not listed.
  for (int n = 1; n <= mf::kInstrumentCount; ++n) {
    bool any = false;
    for (int r = 0; r < 11; ++r) any = any || d[mf::InstrumentRegister(n, r)] != 0;
    // A slot is left out only when its eleven register bytes are zero and no event names it. An
    // empty instrument that is used still shows, marked as having no register data.
    if (!any && info.instrument_events[size_t(n)] == 0) continue;
    std::printf("  %2d %-23s", n, Text(d + mf::kInstruments + mf::kInstrumentSize * (n - 1), 23).c_str());
    for (int r = 0; r < 11; ++r) std::printf(" %02X", d[mf::InstrumentRegister(n, r)]);
    std::printf("  %5d%s\n", info.instrument_events[size_t(n)], any ? "" : "  (no register data)");
  }

  std::printf("\norders:");
  for (int i = 0; i < info.song_length; ++i) std::printf("%s%d", i % 16 == 0 ? "\n  " : " ", d[mf::kOrders + i]);
  std::printf("\n\npatterns (track per channel 0..8):\n");
  for (int p = 0; p <= info.highest_pattern; ++p) {
    std::printf("  %3d:", p);
    for (int c = 0; c < mf::kChannels; ++c) std::printf(" %3d", songtool::PatternTrack(d, p, c));
    std::printf("\n");
  }

  // kMaxTracks is one above the highest legal track number, so the first block replaces it. The
  // check guarantees at least one block.
  int lowest = mf::kMaxTracks, highest = 0, longer = 0;
  size_t bytes = 0;
  for (const auto& t : info.tracks) {
    lowest = std::min(lowest, t.number);
    highest = std::max(highest, t.number);
    // A last run may overshoot the pattern: 60 rows followed by a run of 10 gives 70, which counts
    // as longer.
    longer += t.rows > mf::kRowsPerTrack ? 1 : 0;
    // start lies behind the block's number word, so those two bytes per block are not in the sum.
    bytes += t.end - t.start;
  }
  std::printf("\ntracks: %d blocks, numbers %d..%d, %zu bytes of rows; %d events, %d runs; %d reach past row 64\n",
              info.track_count, lowest, highest, bytes, info.events, info.runs, longer);
  std::printf("commands used:\n");
  for (int c = 0; c < songtool::kCommandNumbers; ++c) {
    const auto& use = info.commands[size_t(c)];
    // An unused command still holds its starting range of 127..0, which would print as nonsense.
    if (use.count == 0) continue;
    std::printf("  %2d %-16s %5d events, parameters %d..%d\n", c, kCommandNames[c], use.count,
                use.min_parameter, use.max_parameter);
  }
  std::printf("notes used:");
  // Note 0 means an event without a note; the check refuses notes above 12, so thirteen names
  // suffice.
  static const char* const kNotes[13] = {"none", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int n = 0; n <= 12; ++n)
    if (info.note_events[size_t(n)]) std::printf(" %s:%d", kNotes[n], info.note_events[size_t(n)]);
  std::printf("\noctaves used:");
  for (int o = 0; o < 8; ++o)
    if (info.octave_events[size_t(o)]) std::printf(" %d:%d", o, info.octave_events[size_t(o)]);
  // Worked out from the rows alone, without the emulated PC. At the starting speed and rate a row
  // takes 6 * 23863 / 1193182 = 0.12 s, so a full pattern takes 7.68 s.
  const songtool::SongLength once = songtool::PlayOnce(d, info);
  std::printf("\none pass: %d rows, %d ticks, %.1f s%s\n", once.rows, once.ticks, once.seconds,
              once.ends ? "" : " before it loops back without reaching its end");
}

// --- rendering ---------------------------------------------------------------

void Render(const std::string& path, const std::string& wav_path, double seconds, bool once,
            const std::string& vgm_path) {
  const Loaded m = Load(path);
  double limit = seconds;
  if (once) {
    const songtool::SongLength pass = songtool::PlayOnce(m.bytes.data(), m.info);
    if (!pass.ends)
      std::fprintf(stderr, "modtool: %s loops without reaching its end; rendering %.0f s\n", path.c_str(),
                   kOnceLimitSeconds);
    // The limit is only a ceiling here, as the stepping loop can leave earlier when it sees the
    // pass end. An 80 s pass gets 90 s, room for the extra row tick that the loop waits for.
    limit = pass.ends ? pass.seconds + 10 : kOnceLimitSeconds;
  }

  platform::Machine machine(modplay::PlayerMachineConfig());
  intro::Session session(machine);
  intro::Globals& g = session.globals();

  // The chip's own rate, as the file's nominal rate.
  const uint32_t rate = uint32_t((platform::FmDevice::kClockHz + platform::FmDevice::kClocksPerSample / 2) /
                                 platform::FmDevice::kClocksPerSample);
  // Adding half the divisor above rounds the whole-number rate to the nearest hertz instead of
  // down.
  platform::WavWriter wav(wav_path, 1, rate);
  // The sink and the observer below hold references to wav and vgm, so both must outlive the last
  // AdvanceTo. They are attached before the music starts so its opening is captured too.
  machine.fm()->set_audio_sink([&](const int16_t* s, size_t n, int64_t) { wav.Write(s, n); });
  platform::VgmWriter vgm;
  // Multiplies in 128 bits before dividing, so the product may exceed 64 bits. Each stamp comes
  // from the absolute time, so rounding does not add up over a long log.
  auto vgm_samples = [](platform::Time t) {
    return uint64_t((__int128(t) * platform::VgmSong::kSampleRate) / platform::kSecond);
  };
  if (!vgm_path.empty())
    machine.fm()->set_write_observer(
        [&](platform::Time t, uint8_t reg, uint8_t value) { vgm.Add(vgm_samples(t), reg, value); });

  modplay::LoadAndStart(machine, g, m.bytes);

  // Step the clock. With --once: the row tick of the song's last row already
  // points the player back at order 0, row 0; the pass ends at the row tick
  // after that, which plays row 0 again.
  const platform::Time step = platform::kSecond / 1000;
  const platform::Time end = platform::Time(limit * double(platform::kSecond));
  // Must come after LoadAndStart, which gives the player its work area. The reference then shows
  // the position as the player changes it.
  const intro::MusicWorkArea& work = intro::WorkAreaAt(g.MusicWorkArea);
  // The position is 0/0 before the first row too, so kStarting waits for it to move away;
  // otherwise the start would pass for the song's last row.
  enum { kStarting, kPlaying, kLastRow } phase = kStarting;
  while (machine.now() < end) {
    // The last step is cut short at end, so a limit that is not a whole number of milliseconds is
    // still met exactly.
    machine.AdvanceTo(std::min(end, machine.now() + step));
    if (!once) continue;
    const bool at_start = work.OrderIndex == 0 && work.Row == 0;
    if (phase == kStarting && !at_start) phase = kPlaying;
    else if (phase == kPlaying && at_start) phase = kLastRow;
    else if (phase == kLastRow && !at_start) break;
  }
  // Taken before the music is stopped, so the reported seconds leave out the tail added below.
  const platform::Time stop = machine.now();
  intro::MusicStop();
  g.MusicRunning = 0;
  // Runs another 10 ms so that the sound and register writes after the stop still reach the WAV
  // and the log.
  machine.AdvanceTo(stop + platform::kSecond / 100);

  const uint64_t frames = wav.frames_written();
  wav.Close();
  // Uses the time after the tail, so the log ends where the WAV does.
  if (!vgm_path.empty()) vgm.Save(vgm_path, vgm_samples(machine.now()));
  std::printf("%s: %.1f s, %llu samples at %u Hz\n", wav_path.c_str(), double(stop) / double(platform::kSecond),
              (unsigned long long)frames, rate);
}

// modtool play SONG [--from ORDER] [--loop] [--watch] [--seconds S]
int RunPlay(int argc, char** argv) {
  modplay::PlayOptions options;
  std::vector<std::string> positional;
  // Starts behind the word "play", so that the song is the sole positional argument.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--from" || arg == "--seconds") {
      if (i + 1 >= argc) throw tools::UsageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--seconds") {
        options.seconds = tools::ParseSeconds(arg, value, kMaxSeconds);
      } else {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // make a good number look bad.
        errno = 0;
        const long order = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != 0 || errno != 0 || order < 0 || order >= mf::kOrderCount)
          throw tools::UsageError("--from needs an order number 0..127, not '" + value + "'");
        // Only the order table's bounds are known here; the song's own length has not been read
        // yet.
        options.from = int(order);
      }
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg.rfind("--", 0) == 0) {
      throw tools::UsageError("unknown option '" + arg + "'\n" + kUsage);
    } else {
      // Only a double dash marks an option, so a word like -x is taken as a file name.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1) throw tools::UsageError(kUsage);
  options.song = positional[0];
  return modplay::Play(options);
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  // Has to come before the loop below, which would refuse --from, --loop and --watch as unknown.
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return RunPlay(argc, argv);
  std::vector<std::string> positional;
  std::string vgm;
  double seconds = kDefaultSeconds;
  // timed records that --seconds was given, which the value cannot tell: --seconds 60 equals the
  // default, yet still conflicts with --once.
  bool once = false, timed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" || arg == "--vgm") {
      if (i + 1 >= argc) throw tools::UsageError(arg + " needs a value");
      if (arg == "--vgm") {
        vgm = argv[++i];
      } else {
        seconds = tools::ParseSeconds(arg, argv[++i], kMaxSeconds);
        timed = true;
      }
    } else if (arg == "--once") {
      once = true;
    } else if (arg.rfind("--", 0) == 0) {
      throw tools::UsageError("unknown option '" + arg + "'\n" + kUsage);
    } else {
      positional.push_back(arg);
    }
  }
  if (once && timed) throw tools::UsageError("--seconds and --once exclude each other");
  // The command is simply the first positional word, so options may stand before it. info takes no
  // options, and giving it one ends in the usage error.
  if (positional.size() == 2 && positional[0] == "info" && vgm.empty() && !once && !timed) {
    Info(positional[1]);
  } else if (positional.size() == 3 && positional[0] == "render") {
    Render(positional[1], positional[2], seconds, once, vgm);
  } else {
    throw tools::UsageError(kUsage);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  const int failed = tools::RunTool("modtool", [&] { code = Run(argc, argv); });
  // A nonzero result from RunTool wins; otherwise the code from Run counts, which for play is
  // whatever Play returned.
  return failed != 0 ? failed : code;
}
