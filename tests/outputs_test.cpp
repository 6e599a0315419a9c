// The program's outputs: whole under their names or not there, devices and
// pipes written in place, failures named with their reason before the show
// where possible, and a clean stop on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/live.h"
#include "platform/machine.h"
#include "tests/scratch_folder.h"
#include "platform/output_file.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;
using test_support::Slurp;

void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class OutputsTest : public test_support::ScratchFolder {
 protected:
  // Every temporary left anywhere in the folder (by any naming).
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  // A character device like /dev/`name`: a node of the test's own when it
  // may make one (so a faulty run cannot replace the system's), else the
  // system's (which a user cannot replace).
  std::string Device(const std::string& name, unsigned minor) const {
    const std::string own = At(name);
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
    return "/dev/" + name;
  }


};

// A short show: Esc at 2 s ends it in the second scene.
constexpr const char* kShortShow = "--headless --seed 1 --keys esc@2s ";

// --- the output file itself -------------------------------------------------

TEST_F(OutputsTest, RegularFileAppearsOnlyWhenCommittedAndDiscardKeepsTheOldOne) {
  const std::string path = At("out.bin");
  Put(path, "old");
  {
    platform::OutputFile file(path);
    ASSERT_TRUE(file.is_regular());
    file.Write("new contents");
    EXPECT_EQ(Slurp(path), "old");
    struct stat st {};
    ASSERT_EQ(lstat(file.temporary().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    file.Commit();
  }
  EXPECT_EQ(Slurp(path), "new contents");
  {
    platform::OutputFile file(path);
    file.Write("cut short");
  }   // destroyed without Commit: an exception or a stop on the way
  EXPECT_EQ(Slurp(path), "new contents");
  EXPECT_TRUE(Temporaries().empty());

  // A link to a regular file writes that file; the link stays.
  fs::create_symlink("out.bin", At("link.bin"));
  platform::OutputFile through(At("link.bin"));
  through.Write("via the link");
  through.Commit();
  EXPECT_TRUE(fs::is_symlink(At("link.bin")));
  EXPECT_EQ(Slurp(path), "via the link");
}

TEST_F(OutputsTest, PlantedLinksAtPredictableTemporaryNamesAreNotFollowed) {
  const std::string victim = At("victim.txt");
  Put(victim, "precious");
  // Every name a temporary of out.wav could be guessed to have.
  for (const char* planted : {"out.wav.tmp", ".out.wav.tmp", "out.tmp", ".out.wav.0.tmp", "out.wav~"})
    fs::create_symlink(victim, At(planted));
  std::string first_temporary;
  {
    platform::OutputFile file(At("out.wav"));
    platform::OutputFile second(At("out.wav"));
    first_temporary = file.temporary();
    EXPECT_NE(file.temporary(), second.temporary());   // unique, not derived from the name alone
    file.Write("sound");
    file.Commit();
  }
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_EQ(Slurp(At("out.wav")), "sound");
  for (const char* planted : {"out.wav.tmp", ".out.wav.tmp", "out.tmp", ".out.wav.0.tmp", "out.wav~"})
    EXPECT_TRUE(fs::is_symlink(At(planted))) << planted;

  // The program and the asset converters go through the same file.
  EXPECT_EQ(Intro(std::string(kShortShow) + "--wav " + At("out.wav") + " --hashes " + At("h.txt")).code, 0);
  fs::create_symlink(victim, At("h.txt.tmp"));
  fs::create_symlink(victim, At("lines.cpp.tmp"));
  Put(At("lines.txt"), "abcd\nabcd\n");
  const std::string convert = BUILD_DIR "/asciilines --in " + At("lines.txt") + " --out " + At("lines.cpp") +
                              " --name L --lengths 4,4 >/dev/null 2>&1";
  EXPECT_EQ(std::system(convert.c_str()), 0);
  EXPECT_EQ(Intro(std::string(kShortShow) + "--hashes " + At("h.txt")).code, 0);
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_NE(Slurp(At("lines.cpp")).find("L1"), std::string::npos);
}

TEST_F(OutputsTest, FailuresNameThePathAndTheReasonAndLeaveNothing) {
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {At("missing/out.wav"), ENOENT},
      {dir_.string(), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      platform::OutputFile file(c.path);
      ADD_FAILURE() << "opened";
    } catch (const platform::OutputError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
      EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
    }
  }
  // A device that is full: the write that fails says so; the device stays.
  const std::string full = Device("full", 7);
  platform::OutputFile file(full);
  EXPECT_FALSE(file.is_regular());
  try {
    file.Write(std::string(100'000, 'x'));
    file.Commit();
    ADD_FAILURE() << "wrote to a full device";
  } catch (const platform::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
  }
  struct stat st {};
  ASSERT_EQ(stat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(Temporaries().empty());
}

// --- the program's outputs ---------------------------------------------------

// Each output to a device: /dev/null takes it all, /dev/full fails with the
// reason; neither is ever replaced by a file.
TEST_F(OutputsTest, DevicesAreWrittenInPlaceAndNeverReplaced) {
  const std::string null = Device("null", 3), full = Device("full", 7);
  for (const char* option : {"--wav", "--vgm", "--hashes", "--timeline"}) {
    for (const std::string& device : {null, full}) {
      SCOPED_TRACE(std::string(option) + " " + device);
      const Outcome o = Intro(kShortShow + std::string(option) + " " + device);
      struct stat st {};
      ASSERT_EQ(stat(device.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      if (device == null) {
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.err.empty()) << o.err;
      } else {
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.err.find(device + ": " + std::strerror(ENOSPC)), std::string::npos) << o.err;
      }
    }
  }
  EXPECT_TRUE(Temporaries().empty());
}

// Each output to a named pipe: the reader gets the whole file, the WAV with
// a header whose sizes say "until the data ends".
TEST_F(OutputsTest, NamedPipesGetTheWholeOutput) {
  for (const char* option : {"--wav", "--vgm", "--hashes", "--timeline"}) {
    SCOPED_TRACE(option);
    const std::string fifo = At("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int pipe_itself = open(fifo.c_str(), O_PATH | O_CLOEXEC);
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    const Outcome o = Intro(kShortShow + std::string(option) + " " + fifo);
    // Should the program never have opened the pipe, the reader waits for a
    // writer still: be one for a moment.
    const int writer = open(("/proc/self/fd/" + std::to_string(pipe_itself)).c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    close(pipe_itself);
    reader.join();
    EXPECT_EQ(o.code, 0) << o.err;
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    fs::remove(fifo);
    Put(At("received"), received);
    if (option == std::string("--wav")) {
      const platform::WavData wav = platform::ReadWav(At("received"));
      EXPECT_EQ(wav.sample_rate, 48'000u);
      EXPECT_EQ(received.size(), 44 + 2 * wav.samples.size());
      EXPECT_GT(wav.samples.size(), 48'000u);
    } else if (option == std::string("--vgm")) {
      EXPECT_GT(platform::LoadVgm(At("received")).writes.size(), 100u);
    } else if (option == std::string("--hashes")) {
      EXPECT_EQ(received.rfind("0\t0\t", 0), 0u) << received.substr(0, 40);
    } else {
      EXPECT_EQ(received.rfind("1\topening\t", 0), 0u) << received;
    }
  }
}

// Standard output carries the intro's own text and nothing else.
TEST_F(OutputsTest, AnOutputOntoStandardOutputIsRefused) {
  for (const char* option : {"--wav", "--hashes"}) {
    SCOPED_TRACE(option);
    const Outcome o = Intro(kShortShow + std::string(option) + " /dev/stdout");
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
  }
}

// A name that cannot be written fails at once, before the show prints or
// writes anything, with the reason.
TEST_F(OutputsTest, BadNamesFailBeforeTheShowStarts) {
  fs::create_directories(At("folder"));
  Put(At("file"), "");
  struct Case {
    std::string args;
    std::string expected;
  } cases[] = {
      {"--vgm " + At("missing/x.vgm"), std::strerror(ENOENT)},
      {"--wav " + At("missing/x.wav"), std::strerror(ENOENT)},
      {"--hashes " + At("folder"), std::strerror(EISDIR)},
      {"--timeline " + At("missing/t.txt"), std::strerror(ENOENT)},
      {"--frames " + At("file/frames"), std::strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = Intro("--headless --seed 1 " + c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 40);   // the intro never started
    EXPECT_NE(o.err.find(c.expected), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
  EXPECT_TRUE(Temporaries().empty());
}

// A full disk for regular files (a file size limit stands in for it): the
// output that fails names the reason, and neither it nor its temporary is left.
TEST_F(OutputsTest, AFullDiskLeavesNoFileOrTemporary) {
  const std::string cases[] = {"--wav " + At("a.wav"), "--vgm " + At("a.vgm"), "--hashes " + At("h.txt"),
                               "--frames " + At("frames")};
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    // At most 512 bytes a file; the signal the limit raises is ignored, so
    // the write fails with EFBIG as on a full disk it fails with ENOSPC.
    const Outcome o = Intro(kShortShow + args, "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find(std::strerror(EFBIG)), std::string::npos) << o.err;
    for (const char* name : {"a.wav", "a.vgm", "h.txt"}) EXPECT_FALSE(fs::exists(At(name))) << name;
    if (fs::exists(At("frames"))) {
      EXPECT_TRUE(fs::is_empty(At("frames")));
      fs::remove_all(At("frames"));
    }
    EXPECT_TRUE(Temporaries().empty());
  }
}

// A frame that cannot be written midway (a folder stands at its name): the
// run stops with exit code 1 and the reason, the frames before it are there
// and whole, none after it (the frames are encoded in parallel), no temporary.
TEST_F(OutputsTest, AFrameThatCannotBeWrittenEndsTheRunThere) {
  const std::string frames = At("frames");
  const std::string blocked = frames + "/frame_000040.png";
  fs::create_directories(blocked);
  const Outcome o = Intro(kShortShow + std::string("--frames ") + frames);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find(blocked), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(frames)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 41u);
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", i);
    EXPECT_EQ(names[size_t(i)], name);
  }
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_TRUE(Temporaries().empty());
}

// True when the file is a whole PNG: it ends with the IEND chunk.
bool IsWholePng(const fs::path& path) {
  static const std::string kEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  const std::string bytes = Slurp(path);
  return bytes.rfind("\x89PNG", 0) == 0 && bytes.size() > kEnd.size() &&
         bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// Starts a headless show with seed 1 and `options`, its standard output and
// error going nowhere. Returns the process id, or -1.
pid_t SpawnIntro(std::vector<std::string> options) {
  options.insert(options.begin(), {BUILD_DIR "/intro", "--headless", "--seed", "1"});
  std::vector<char*> argv;
  for (std::string& a : options) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The stop signals as a foreground program has them, whatever runs the test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Sends `signal` and expects the program to end by itself with 128 + signal.
void ExpectStoppedWith(pid_t pid, int signal) {
  kill(pid, signal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
}

// SIGINT or SIGTERM midway through a render: exit code 128 + the signal, no
// temporary left, no unfinished output under its name; the frames written
// so far are whole.
TEST_F(OutputsTest, StopSignalsEndARenderCleanly) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string frames = At("frames");
    const pid_t pid = SpawnIntro({"--frames", frames, "--wav", At("a.wav"), "--vgm", At("a.vgm"), "--hashes",
                                  At("h.txt"), "--timeline", At("t.txt")});
    ASSERT_GT(pid, 0);

    // Midway: once a few frames are out (the whole show makes ~19,000).
    auto count_frames = [&] {
      std::error_code ec;
      int n = 0;
      for (auto it = fs::directory_iterator(frames, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        n += it->path().filename().string().rfind("frame_", 0) == 0;
      return n;
    };
    for (int i = 0; i < 3000 && count_frames() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(count_frames(), 20);
    ExpectStoppedWith(pid, signal);

    EXPECT_TRUE(Temporaries().empty()) << Temporaries().front();
    for (const char* name : {"a.wav", "a.vgm", "h.txt", "t.txt"}) EXPECT_FALSE(fs::exists(At(name))) << name;
    int whole = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
      EXPECT_TRUE(IsWholePng(entry.path())) << entry.path();
      ++whole;
    }
    EXPECT_GE(whole, 20);
    fs::remove_all(frames);
  }

  // A stop while the program waits for a named pipe's reader (outputs open
  // in the order hashes, timeline, WAV, VGM: the hashes' temporary shows the
  // program is at the pipe).
  const std::string fifo = At("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = SpawnIntro({"--hashes", At("h.txt"), "--wav", fifo});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 3000 && Temporaries().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ExpectStoppedWith(pid, SIGTERM);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_FALSE(fs::exists(At("h.txt")));
}

// --- live without a display --------------------------------------------------

TEST_F(OutputsTest, LiveWithNoUsableDisplaySaysSoInOneLineAndExits1) {
  if (fs::exists("/dev/dri/card0")) GTEST_SKIP() << "this machine has a display device";
  fs::create_directories(At("runtime"));
  fs::permissions(At("runtime"), fs::perms::owner_all);
  // As a user's text console has it: no display server, no driver asked for.
  // The timeout ends a show that plays on where nothing can be seen.
  const Outcome o = Intro("--seed 1",
                          "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "
                          "XDG_RUNTIME_DIR=" + At("runtime") + " timeout 60");
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 40);
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;

}

TEST(LiveWindowDriver, ADriverAskedForByNameIsHonouredEvenOneThatShowsNothing) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Machine machine(platform::MachineConfig{});
  std::string error;
  const auto window = host::LiveWindow::Open(machine, 1, false, &error);
  EXPECT_TRUE(window) << error;
}

}  // namespace
