// The command line of the intro executable, run as a user would run it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/key_script.h"
#include "host/png_writer.h"
#include "tests/scratch_folder.h"

namespace {

using test_support::Outcome;
using test_support::Slurp;

// Runs the built program through the shell, with env placed before the command, and returns its
// exit code and both output streams. Input comes from /dev/null, so a run cannot wait for a
// terminal.
Outcome RunIntro(const std::string& args, const std::string& env = "") {
  // ctest runs tests in parallel processes: each run gets files of its own.
  static int runs = 0;
  // The process id separates tests running in parallel, and the counter separates the runs within
  // one process.
  const std::string stem = testing::TempDir() + "/cli_" + std::to_string(getpid()) + "_" + std::to_string(runs++);
  const std::string out = stem + ".out", err = stem + ".err";
  const std::string cmd = env + " " BUILD_DIR "/intro " + args + " >" + out + " 2>" + err + " </dev/null";
  const int status = std::system(cmd.c_str());
  // The exit code means something only after a normal exit; -1 stands for any other end and equals
  // no real code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

TEST(CommandLine, BadOptionsNameThemselvesOnOneLineAndExit2) {
  for (const char* args : {"--bogus", "--seed abc", "--scale 0", "--keys nokey@5", "--keys esc@9-3",
                           "--frames out:5-x", "--memory 2000000"}) {
    SCOPED_TRACE(args);
    const Outcome o = RunIntro(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_TRUE(o.out.empty());
    // Must stop the test here: for an empty text the next check would compare npos with 0 - 1,
    // which are equal, and pass.
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;   // exactly one line
  }
  EXPECT_NE(RunIntro("--bogus").err.find("--bogus"), std::string::npos);
}

TEST(CommandLine, HelpAndVersion) {
  const Outcome help = RunIntro("--help");
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--frames", "--hashes", "--keys", "--seed", "--wav", "--vgm", "--no-fm",
                             "--no-blaster", "esc@", "--record", "--start-at", "P pauses", "F12", "Tab",
                             "Exit codes"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const Outcome version = RunIntro("--version");
  EXPECT_EQ(version.code, 0);
  // A search backwards from position 0 can match only at the very start, so this is a test for a
  // prefix. The other rfind calls here work the same way.
  EXPECT_EQ(version.out.rfind("intro ", 0), 0u);
}

TEST(CommandLine, LiveWithoutADisplaySaysSoAndExits1) {
  // With no arguments the program runs live. Both display variables are removed and SDL is held to
  // its X11 driver, so no window can open even on a desktop machine.
  const Outcome o = RunIntro("", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty());
}

TEST(CommandLine, HeadlessRunWritesOnlyTheProgramsBytesToStdout) {
  const std::string hashes = testing::TempDir() + "/cli_hashes.txt";
  const Outcome o = RunIntro("--headless --seed 1 --no-blaster --keys esc@2-4 --hashes " + hashes);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.rfind("memavail:", 0), 0u);
  // The output ends by blanking a line: a carriage return, 50 spaces and a line end, 1 + 50 + 2 =
  // 53 bytes.
  EXPECT_EQ(o.out.substr(o.out.size() - 53), "\r" + std::string(50, ' ') + "\r\n");
  EXPECT_TRUE(o.err.empty()) << o.err;
  const std::string lines = Slurp(hashes);
  // The first refreshes come while start-up probes for a card: scene 0.
  EXPECT_EQ(lines.rfind("0\t0\t", 0), 0u) << lines.substr(0, 40);
}

TEST(KeyScript, ParsesRefreshesSecondsAndNames) {
  std::string error;
  auto events = host::ParseKeyScript("esc@120-135,space@2.5s,0x1c@3s-4s", &error);
  ASSERT_TRUE(events) << error;
  // A range yields two events, a press and a release, and a single time only a press: 2 + 1 + 2 =
  // 5.
  ASSERT_EQ(events->size(), 5u);
  EXPECT_EQ((*events)[0].make_code, 0x01);
  EXPECT_EQ((*events)[0].at, 120);
  EXPECT_TRUE((*events)[0].down);
  EXPECT_FALSE((*events)[1].down);
  EXPECT_EQ((*events)[1].at, 135);
  EXPECT_EQ((*events)[2].unit, host::KeyEvent::kSeconds);
  EXPECT_EQ((*events)[2].at, 2.5);
  EXPECT_EQ((*events)[3].make_code, 0x1C);
  // Rejected are a missing time, an unknown key, an end before its start, a fraction of a refresh,
  // a range that mixes refreshes with seconds, and a list of empty entries. Fractions are fine for
  // seconds, as 2.5s above shows.
  for (const char* bad : {"esc", "esc@", "warp@3", "esc@3-2", "esc@1.5", "esc@1-2s", ",,"}) {
    EXPECT_FALSE(host::ParseKeyScript(bad, &error)) << bad;
  }
}

}  // namespace

namespace {

TEST(KeyScript, PlayerPressesAtRefreshesAndSecondsAtPort60h) {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine m(config);
  std::string error;
  auto events = host::ParseKeyScript("esc@2-4,a@0.5s", &error);
  ASSERT_TRUE(events);
  host::KeyScriptPlayer player(m, *events);
  // Whatever the port reads before any key is the reference: refresh 1 comes before the first
  // event and must leave it unchanged.
  const uint8_t before = m.In(0x60);
  player.OnRefresh(1);
  EXPECT_EQ(m.In(0x60), before);
  player.OnRefresh(2);
  EXPECT_EQ(m.In(0x60), 0x01);    // Esc make
  player.OnRefresh(4);
  // A break code is the make code with bit 7 set: 01h becomes 81h.
  EXPECT_EQ(m.In(0x60), 0x81);    // Esc break
  // Events given in seconds follow the machine's own clock, with no call to OnRefresh. One time
  // unit before the half second, the port still shows the Esc break.
  m.AdvanceTo(platform::kSecond / 2 - 1);
  EXPECT_EQ(m.In(0x60), 0x81);
  m.AdvanceTo(platform::kSecond / 2);
  EXPECT_EQ(m.In(0x60), 0x1E);    // A make, at its machine time
}

}  // namespace

#include <png.h>

namespace {

TEST(Frames, PngIndicesAreVideoMemoryAndPaletteIsTheDac) {
  platform::Frame f;
  f.width = 4;
  f.height = 2;
  f.pixels = {0, 1, 2, 255, 5, 5, 5, 5};
  // The DAC holds three 6-bit components per entry, so entry n starts at n * 3. Each of these
  // entries lights a different component, which would expose swapped channels.
  f.dac[1 * 3 + 0] = 63;
  f.dac[2 * 3 + 1] = 31;
  f.dac[255 * 3 + 2] = 1;
  const std::string path = testing::TempDir() + "/frame_" + std::to_string(getpid()) + ".png";
  std::string error;
  ASSERT_TRUE(host::WriteFramePng(f, path, &error)) << error;

  png_image image{};
  // libpng's simplified API refuses an image whose version is not set; the other fields must be
  // zero.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  // Asking for a colour map keeps the pixels as one-byte indices, with the palette delivered
  // separately as three bytes per entry. That allows a direct comparison with video memory.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<uint8_t> indices(8), colours(256 * 3);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data()));
  EXPECT_EQ(indices, f.pixels);
  EXPECT_EQ(colours[1 * 3 + 0], 255);                 // 63 -> 255
  // Six bits are widened to eight by (v * 255 + 31) / 63 in whole numbers: 31 gives 7936 / 63 =
  // 125.
  EXPECT_EQ(colours[2 * 3 + 1], (31 * 255 + 31) / 63);  // 31 -> 125
  EXPECT_EQ(colours[255 * 3 + 2], (255 + 31) / 63);     // 1 -> 4
}

}  // namespace
