/*
 * Turns the command line into an Options record and tells the caller whether to go on.
 * ParseCommandLine declares the options to CLI11, most of them bound straight to fields, and lets
 * the library parse and check them. It then handles what needs more than that: the folder range,
 * the key script, the seed and the headless mode that file outputs imply. The result is an exit
 * code when the program should end at once, or nullopt when the show should run. After an error
 * the Options may already be partly filled.
 */
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/options.h"
#include "host/record.h"

namespace host {
namespace {

// A refresh number of a --frames range: decimal digits only (no sign, no
// spaces), within 64 bits.
std::optional<uint64_t> RefreshNumber(std::string_view text) {
  uint64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The empty test comes first because text[0] is read next. from_chars stops at the first
  // character that doesn't fit, so comparing p with the end refuses "12x"; a value of 2^64 or more
  // is reported through ec.
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || p != text.data() + text.size())
    return std::nullopt;
  return v;
}

// DIR[:FIRST-LAST]. What follows the last ':' is a range when it has a digit
// or a '-' and no '/'; it must then be a good one. Otherwise the ':' is part
// of the folder's name (a folder whose name ends like a range is written
// with a trailing '/').
bool ParseFrames(const std::string& text, Options* o, std::string* error) {
  // The whole text counts as the folder until a range is recognised, so the early returns below
  // are complete as they are. For "out:100-200" the end of the function replaces it with "out",
  // with 100 and 200 as the limits.
  o->frames_dir = text;
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return true;
  const std::string range = text.substr(colon + 1);
  // "run:final" has no digit or dash and "run:12/" has a slash, so both stay folder names.
  // "run:v2" has a digit, so it goes on and is refused for want of a dash.
  if (range.find('/') != std::string::npos || range.find_first_of("0123456789-") == std::string::npos)
    return true;
  const std::string bad = "--frames: bad refresh range '" + range + "' in '" + text + "': ";
  // Splitting at the first '-' leaves "2-3" as the last number of "1-2-3", and an empty first
  // number for "-5"; RefreshNumber refuses both.
  const size_t dash = range.find('-');
  if (dash == std::string::npos) {
    *error = bad + "want FIRST-LAST (end a folder's name with '/' if it has a ':')";
    return false;
  }
  const std::string first_text = range.substr(0, dash), last_text = range.substr(dash + 1);
  const auto first = RefreshNumber(first_text), last = RefreshNumber(last_text);
  // Each result travels with its text so that the message can quote the first one that failed.
  // Past this loop both optionals hold a value, which the dereferences below rely on.
  for (const auto& [number, part] : {std::pair{first, first_text}, std::pair{last, last_text}})
    if (!number) {
      *error = bad + "'" + part + "' is not a refresh number";
      return false;
    }
  // Equal limits pass, so "7-7" is a good range.
  if (*last < *first) {
    *error = bad + "the last refresh comes before the first";
    return false;
  }
  o->frames_first = *first;
  o->frames_last = *last;
  o->frames_dir = text.substr(0, colon);
  // Reached by a text such as ":1-2", where the range is good but nothing stands before the colon.
  if (o->frames_dir.empty()) {
    *error = "--frames: no folder before '" + range + "'";
    return false;
  }
  return true;
}

constexpr const char* kKeysHelp =
    "Scripted keys: comma-separated KEY@START[-END], START/END refresh numbers or seconds "
    "with an 's' suffix; the key is down from START to END (or to the end). KEY: esc, space, "
    "enter, a..z, 0..9, f1..f10, up, down, left, right, or a set-1 make code like 0x1c. "
    "Example: esc@120-135,space@3s-3.2s";

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, Options* o) {
  CLI::App app{
      "A 256x256 VGA intro with FM music and Sound Blaster samples, on an emulated PC.\n"
      "With no arguments it plays live in a window. Any file output renders headless, on a\n"
      "deterministic virtual clock, much faster than real time.",
      "intro"};
  app.set_version_flag("--version", std::string("intro ") + INTRO_VERSION);
  app.footer(
      "Keys in the window: Esc is the intro's own key (it ends the show where the program looks at it);\n"
      "P pauses and resumes, F12 saves the picture as intro-NNNN.png, F11 toggles full screen,\n"
      "Tab shows the study overlay.\n"
      "Exit codes: 0 the show ended or the window was closed, 1 an output, input or display failed,\n"
      "2 a bad command line, 130/143 stopped by SIGINT/SIGTERM.");
  // These are locals because their text or presence needs work after the parse. CLI11 keeps
  // references to them and fills them during app.parse.
  std::string frames, keys;
  uint64_t seed = 0;
  app.add_flag("--headless", o->headless, "Run without a window, on the virtual clock");
  app.add_option("--frames", frames, "Write every refresh as an indexed PNG into DIR (DIR:FIRST-LAST for a range)")
      ->type_name("DIR[:FIRST-LAST]");
  app.add_option("--hashes", o->hashes_file, "Write a line per refresh: refresh, scene, 64-bit hash")
      ->type_name("FILE");
  app.add_option("--timeline", o->timeline_file, "Write a line per scene: number, name, refreshes, frames, seed")
      ->type_name("FILE");
  app.add_option("--wav", o->wav_file, "Write the sound (16-bit, 48 kHz) to FILE")->type_name("FILE");
  app.add_option("--vgm", o->vgm_file, "Write every FM register write as a VGM 1.51 file")->type_name("FILE");
  // CLI11 takes an empty string from a check as success and any other text as the error message.
  app.add_option("--record", o->record_file,
                 "Write the show as a video: .y4m (raw 4:4:4, picture only), or .mp4, .mkv, .webm "
                 "with its sound, encoded by ffmpeg")
      ->type_name("FILE")->check([](const std::string& path) { return Recorder::NameProblem(path); });
  app.add_option("--record-scale", o->record_scale, "Pixels per VGA pixel in the recording (default 4)")
      ->type_name("N")->check(CLI::Range(1, 16));
  // The range is checked in 64 bits, so 4294967296 is refused here instead of wrapping to 0 in the
  // later cast to uint32_t.
  auto* seed_option = app.add_option("--seed", seed, "Use N instead of the time of day as the random seed")
                          ->type_name("N")->check(CLI::Range(uint64_t(0), uint64_t(UINT32_MAX)));
  app.add_option("--keys", keys, kKeysHelp)->type_name("SCRIPT");
  app.add_option("--memory", o->memory, "Conventional memory for the heap, in bytes")
      ->type_name("BYTES")->check(CLI::Range(uint32_t(0), uint32_t(655360)));
  app.add_flag("--no-blaster", o->no_blaster, "Run on a PC without a Sound Blaster");
  app.add_flag("--no-fm", o->no_fm, "Run on a PC without an FM chip");
  app.add_option("--scale", o->scale, "Window scale factor (live)")->type_name("N")->check(CLI::Range(1, 16));
  app.add_option("--start-at", o->start_at,
                 "Run the show unseen on the virtual clock up to the first refresh of scene N, then "
                 "show (or write) it from there")
      ->type_name("N")->check(CLI::Range(1, 11));
  app.add_flag("--fullscreen", o->fullscreen, "Start full screen (live; F11 toggles)");

  try {
    // Help and version requests arrive as exceptions too, and their types derive from ParseError.
    // Their handlers must stay ahead of the general one, or asking for help would end with code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    // Keeps the first line only, so that an error is one line on stderr.
    if (const size_t nl = message.find('\n'); nl != std::string::npos) message.resize(nl);
    std::fprintf(stderr, "intro: %s\n", message.c_str());
    return 2;
  }
  std::string error;
  if (!frames.empty() && !ParseFrames(frames, o, &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 2;
  }
  if (!keys.empty()) {
    auto parsed = ParseKeyScript(keys, &error);
    if (!parsed) {
      // ParseKeyScript's messages don't name the option, so it is added here; those of ParseFrames
      // already do.
      std::fprintf(stderr, "intro: --keys: %s\n", error.c_str());
      return 2;
    }
    o->keys = std::move(*parsed);
  }
  // The option converts to true when it was given, so "--seed 0" sets a seed while leaving the
  // option out keeps o->seed as the caller had it.
  if (*seed_option) o->seed = uint32_t(seed);
  // Runs after ParseFrames, which fills frames_dir. Any one of these outputs switches to headless,
  // with or without --headless.
  if (!o->frames_dir.empty() || !o->hashes_file.empty() || !o->wav_file.empty() || !o->vgm_file.empty() ||
      !o->record_file.empty())
    o->headless = true;
  return std::nullopt;
}

}  // namespace host
