// Input from outside and its limits: files of the wrong kind or size, VGM
// logs and their render length, modules that do not fit, and the command
// line's key times and frame ranges.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/music/music.h"
#include "host/key_script.h"
#include "host/options.h"
#include "platform/input_file.h"
#include "platform/machine.h"
#include "platform/vgm.h"
#include "platform/vgm_playback.h"
#include "platform/wav_writer.h"
#include "tools/modtool/module_check.h"

namespace {

namespace fs = std::filesystem;

// Files of the running test, so tests may run in parallel.
std::string Temp(const std::string& name) {
  // The process id keeps parallel test processes apart, and the test's name keeps apart the tests
  // of one process. current_test_info() is null outside a running test, so Temp must not be called
  // from a static initialiser.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "/limits_" + std::to_string(getpid()) + "_" + test->name() + "_" + name;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the caller reads the file or hands its path to a tool. On a pipe, opening blocks until a
// reader has opened the other end.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a finished run leaves behind: the exit code, or -1 if the shell did not exit normally, and
// the whole of standard error.
struct ToolResult {
  int code;
  std::string err;
};

// Runs a tool of the build as a user would, standard error kept.
ToolResult Tool(const std::string& args) {
  // The counter gives each run its own error file, so several runs within one test do not read
  // each other's messages.
  static int runs = 0;
  const std::string err = Temp("err" + std::to_string(runs++));
  // The shell splits args at spaces, so a path in it must contain none. The space before
  // ">/dev/null" matters too: args may end in a digit, and "--seconds 1>/dev/null" would make the
  // 1 a descriptor number instead of an argument.
  const int status = std::system((std::string(BUILD_DIR) + "/" + args + " >/dev/null 2>" + err + " </dev/null").c_str());
  // std::system returns a wait status, not an exit code, so it has to be unpacked before it can be
  // compared with 0 or 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(err)};
}

// Turns a refusal into its message, so a test can compare the exact text. If nothing is thrown,
// the placeholder makes the comparison fail with a readable reason. Exceptions not derived from
// std::exception pass through to the test framework.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(accepted)";
}

// --- files of the wrong kind or size ------------------------------------------

TEST(InputFile, RefusesWhatIsNoFileOrTooLarge) {
  // The two files lie on either side of a limit of 1000: 1000 bytes are accepted, 1001 are
  // refused, so the limit itself is allowed.
  const std::string dir = Temp("dir"), big = Temp("big"), exact = Temp("exact");
  fs::create_directories(dir);
  WriteBytes(big, std::vector<uint8_t>(1001, 7));
  WriteBytes(exact, std::vector<uint8_t>(1000, 7));
  EXPECT_EQ(platform::ReadInputFile(exact, 1000, "a thing").size(), 1000u);

  struct Case {
    std::string path, message;
  };
  // The expected text is what follows the path. /dev/null would read as empty and so is within the
  // size limit; it is refused for its kind, not its size.
  const Case cases[] = {
      {Temp("missing"), ": cannot open (No such file or directory)"},
      {dir, ": is a directory, not a file"},
      {"/dev/zero", ": is a device, not a file"},
      {"/dev/null", ": is a device, not a file"},
      {big, ": is larger than 1000 bytes, the most a thing may take (1001 bytes)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { platform::ReadInputFile(c.path, 1000, "a thing"); }), c.path + c.message);
  // 16 << 20 is 16 times 1,048,576 and 64 << 10 is 64 times 1024, both whole units. The 1000 in
  // the message above is no whole KiB and stays in bytes.
  EXPECT_EQ(platform::SizeText(16 << 20), "16 MiB");
  EXPECT_EQ(platform::SizeText(64 << 10), "64 KiB");
}

TEST(InputFile, APipeIsReadNoFurtherThanTheLimit) {
  const std::string fifo = Temp("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Fits the pipe's buffer, so the writer finishes whatever the reader does.
  std::thread writer([&] { WriteBytes(fifo, std::vector<uint8_t>(5000, 1)); });
  // A pipe has no size to ask for beforehand, so the excess shows up while reading and the message
  // gives no byte count, unlike that of a regular file.
  EXPECT_EQ(ErrorOf([&] { platform::ReadInputFile(fifo, 4096, "a log"); }),
            fifo + ": is larger than 4 KiB, the most a log may take");
  // The first writer must be finished before the second starts, or its bytes could end up in the
  // second read.
  writer.join();
  // Exactly the limit is accepted. The reader learns that nothing follows when the writer closes
  // its end.
  std::thread writer2([&] { WriteBytes(fifo, std::vector<uint8_t>(4096, 1)); });
  EXPECT_EQ(platform::ReadInputFile(fifo, 4096, "a log").size(), 4096u);
  writer2.join();
  fs::remove(fifo);
}

// --- VGM logs -------------------------------------------------------------------

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Stores the value lowest byte first, as VGM headers do: 0x151 becomes 51 01 00 00. It
  // overwrites in place, so b must already hold at + 4 bytes.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A VGM 1.51 log: a 128-byte header, then `body`; a loop at `loop_at` (a
// body offset, -1 for none) of `loop_samples`.
std::vector<uint8_t> MakeVgm(const std::vector<uint8_t>& body, uint32_t total, int loop_at = -1,
                             uint32_t loop_samples = 0) {
  std::vector<uint8_t> b(0x80 + body.size(), 0);
  std::memcpy(b.data(), "Vgm ", 4);
  Put32(b, 0x08, 0x151);
  Put32(b, 0x18, total);
  if (loop_at >= 0) {
    // Offsets in a VGM header count from the field that holds them. For a loop at body offset 24
    // the file position is 0x98, and 0x98 - 0x1C = 0x7C is stored.
    Put32(b, 0x1C, uint32_t(0x80 + loop_at - 0x1C));
    Put32(b, 0x20, loop_samples);
  }
  // The start of the command stream, again relative to its field: 0x80 - 0x34 = 0x4C.
  Put32(b, 0x34, 0x80 - 0x34);
  // The clock of the YM3812, the chip that the 0x5A commands write to.
  Put32(b, 0x50, 3'579'545);
  std::copy(body.begin(), body.end(), b.begin() + 0x80);
  // The end of the file, counted from this field at 4, hence the size less 4.
  Put32(b, 0x04, uint32_t(b.size() - 4));
  return b;
}

// A tone from the start and, one second in, one more write; then the loop:
// a key-on, half a second, a key-off, half a second. Two seconds once
// through, the loop one second of it.
constexpr int kLoopAt = 24;
std::vector<uint8_t> LoopingLog() {
  // Seven writes and one wait come before the loop, three bytes each, which makes kLoopAt 24; a
  // change to the first two rows must change it too. Waits are stored low byte first: 0x44 0xAC is
  // 0xAC44 = 44100 samples, 0x22 0x56 is 22050.
  const std::vector<uint8_t> body = {
      0x5A, 0x20, 0x01, 0x5A, 0x23, 0x01, 0x5A, 0x43, 0x00, 0x5A, 0x63, 0xF0,
      0x5A, 0xA0, 0x41, 0x5A, 0xB0, 0x32, 0x61, 0x44, 0xAC, 0x5A, 0x08, 0x00,  // ..., wait 44100, a write
      0x5A, 0xB0, 0x32, 0x61, 0x22, 0x56,                                      // the loop: key on, wait 22050
      0x5A, 0xB0, 0x12, 0x61, 0x22, 0x56, 0x66};                               // key off, wait 22050, end
  return MakeVgm(body, 88200, kLoopAt, 44100);
}

TEST(VgmLoop, TheHeadersLoopIsFoundInTheStream) {
  const platform::VgmSong song = platform::ParseVgm(LoopingLog());
  EXPECT_EQ(song.loop_offset, size_t(0x80 + kLoopAt));
  EXPECT_EQ(song.loop_time, 44100u);
  // The index of the loop's first write. The write just before the loop also falls at sample
  // 44100, so the time alone could not tell which of the two starts the loop; the position in the
  // stream does.
  EXPECT_EQ(song.loop_write, 7u);
  EXPECT_EQ(song.loop_samples, 44100u);

  struct Case {
    int loop_at;
    const char* message;
  };
  // The messages name the position in the file: 0x80 + 25 = 0x99 is inside the key-on command,
  // 0x80 - 0x40 = 0x40 is before the stream, and 0x80 + 200 = 0x148 is past its end at 0xA5.
  const Case cases[] = {
      {kLoopAt + 1, "offset 0x1C: loop offset 0x99 is not at the start of a command"},
      {-0x40, "offset 0x1C: loop offset 0x40 lies outside the command stream"},   // in the header
      {200, "offset 0x1C: loop offset 0x148 lies outside the command stream"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = LoopingLog();
    Put32(b, 0x1C, uint32_t(0x80 + c.loop_at - 0x1C));
    EXPECT_EQ(ErrorOf([&] { platform::ParseVgm(b); }), c.message) << c.loop_at;
  }
}

TEST(VgmLoop, PlaybackIsOnceThroughThenTheLoopPerPass) {
  const platform::VgmSong song = platform::ParseVgm(LoopingLog());
  EXPECT_EQ(platform::VgmOnceLength(song), 88200u);
  // Passes are counted on top of the once through, which already contains the loop: 88200 + 3 *
  // 44100 = 220500 samples.
  EXPECT_EQ(platform::VgmPlayLength(song, 3), 88200u + 3 * 44100);
  struct Case {
    uint64_t passes, end;
    std::vector<uint64_t> loop_write_times;   // of the key-on and key-off after once through
    uint64_t end_time;
  };
  // An end of UINT64_MAX means no cut. One pass adds a key-on at 88200 and a key-off 22050 later
  // at 110250, and ends at 132300. Cut at 100000, the key-on stays and the key-off is dropped. A
  // cut at 50000 falls within the once through, so the passes no longer matter.
  const Case cases[] = {
      {0, UINT64_MAX, {}, 88200},
      {1, UINT64_MAX, {88200, 110250}, 132300},
      {2, UINT64_MAX, {88200, 110250, 132300, 154350}, 176400},
      {2, 100000, {88200}, 100000},
      {5, 50000, {}, 50000},
  };
  for (const Case& c : cases) {
    const platform::VgmSong p = platform::VgmPlayback(song, c.passes, c.end);
    EXPECT_EQ(p.end_time, c.end_time) << c.passes << " " << c.end;
    std::vector<uint64_t> times;
    // The song's own nine writes come first in the playback, so whatever lies past their count was
    // added by the passes.
    for (size_t i = 0; i < p.writes.size(); ++i)
      if (i >= song.writes.size()) times.push_back(p.writes[i].time);
    if (c.end >= 88200) {
      EXPECT_EQ(times, c.loop_write_times) << c.passes;
      for (size_t i = song.writes.size(); i < p.writes.size(); ++i)
        EXPECT_EQ(p.writes[i].reg, 0xB0);
    } else {
      // The song's key-off is at 44100 + 22050 = 66150, past the cut at 50000, so even the once
      // through loses a write.
      EXPECT_LT(p.writes.size(), song.writes.size());
    }
  }
  // Passes of a loop dense with writes stop at the playback's limit.
  EXPECT_EQ(platform::VgmPlayback(song, 3, UINT64_MAX, 15).writes.size(), 15u);
  // The song has nine writes and a pass adds two. Three passes make 15, just at the limit; four
  // would make 17 and are refused rather than cut short.
  EXPECT_EQ(ErrorOf([&] { platform::VgmPlayback(song, 4, UINT64_MAX, 15); }),
            "the playback would take more than 15 register writes; ask for fewer passes of the loop or fewer seconds");
  // A song without a loop plays once whatever the passes.
  platform::VgmSong plain = song;
  // A loop offset of 0 stands for no loop, even though the other loop fields still hold their
  // values.
  plain.loop_offset = 0;
  EXPECT_EQ(platform::VgmPlayback(plain, 9, UINT64_MAX).end_time, 88200u);
}

TEST(VgmLimits, LargeFilesAndInflationBombsAreRefused) {
  const std::string big = Temp("big.vgm");
  std::ofstream(big, std::ios::binary) << "Vgm ";
  // Sets the length without writing 16 MiB of data; the stream above has already closed the file.
  fs::resize_file(big, platform::kMaxVgmBytes + 1);
  EXPECT_EQ(ErrorOf([&] { platform::LoadVgm(big); }),
            big + ": is larger than 16 MiB, the most a VGM log may take (16777217 bytes)");

  // A log of 16 MiB and one byte of waits compresses to a few kilobytes.
  std::vector<uint8_t> log = MakeVgm(std::vector<uint8_t>(platform::kMaxVgmBytes + 1 - 0x80, 0x70), 0);
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own.
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
  // reach the end of the stream.
  std::vector<uint8_t> gz(deflateBound(&z, uLong(log.size())));
  z.next_in = log.data();
  z.avail_in = uInt(log.size());
  z.next_out = gz.data();
  z.avail_out = uInt(gz.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer from the worst case down to the bytes actually produced.
  gz.resize(z.total_out);
  deflateEnd(&z);
  // The compressed file has to be far below the size limit, so that the refusal below comes from
  // inflating it and not from the file's own size.
  ASSERT_LT(gz.size(), 100'000u);
  const std::string bomb = Temp("bomb.vgz");
  WriteBytes(bomb, gz);
  // 0x1000000 is 16 MiB, a position in the inflated data: the compressed file is shorter than
  // 100,000 bytes.
  EXPECT_EQ(ErrorOf([&] { platform::LoadVgm(bomb); }),
            bomb + ": offset 0x1000000: the compressed data inflates to more than 16 MiB, the most a VGM log may take");
  // Exactly at the limit it inflates.
  EXPECT_EQ(platform::Gunzip(gz, platform::kMaxVgmBytes + 1).size(), platform::kMaxVgmBytes + 1);
  fs::remove(big);
  fs::remove(bomb);
}

// vgm2wav as a user runs it: how long each render is, and what is refused.
TEST(Vgm2wavLength, DefaultIsOnceThroughAndTheLoopOnceAndOptionsChooseMore) {
  const std::string looping = Temp("loop.vgm"), wav = Temp("out.wav");
  WriteBytes(looping, LoopingLog());
  // 20,000 of the longest wait: 8.3 hours in 60 KB, with no length in the header.
  std::vector<uint8_t> waits;
  // 20,000 waits of 65535 samples at 44100 a second make 29721 s, the figure in the refusal below.
  for (int i = 0; i < 20000; ++i) waits.insert(waits.end(), {0x61, 0xFF, 0xFF});
  waits.push_back(0x66);
  const std::string endless = Temp("long.vgm");
  WriteBytes(endless, MakeVgm(waits, 0));
  const std::string liar = Temp("liar.vgm");   // a short stream whose header claims 27 hours
  WriteBytes(liar, MakeVgm({0x5A, 0x20, 0x01, 0x66}, 0xFFFFFFFF));

  struct Case {
    std::string args;
    double seconds;   // of the WAV written
  };
  // Once through is two seconds and a pass of the loop one, so the default is 2 + 1 = 3. --seconds
  // alone keeps looping until the time is filled, as 4.5 shows; together with --loops the shorter
  // of the two wins, so 2 loops and 10 seconds give 4. The limit on length applies to the part
  // rendered, which is why two seconds of the endless log are accepted.
  const Case good[] = {
      {looping, 3},
      {looping + " --loops 0", 2},
      {looping + " --loops 3", 5},
      {looping + " --seconds 4.5", 4.5},
      {looping + " --seconds 1.5 --loops 0", 1.5},
      {looping + " --loops 2 --seconds 10", 4},
      {endless + " --seconds 2", 2},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.args);
    // Without this, a run that writes nothing could pass on the WAV of the case before.
    std::remove(wav.c_str());
    const ToolResult r = Tool("vgm2wav " + c.args + " " + wav);
    ASSERT_EQ(r.code, 0) << r.err;
    const platform::WavData data = platform::ReadWav(wav);
    // The WAV runs at the chip's own rate, one sample per 72 clocks, about 49716 a second. The
    // tolerance of a millisecond allows for some 50 samples.
    EXPECT_NEAR(double(data.samples.size()) / (3'579'545.0 / 72), c.seconds, 0.001);
  }

  struct Bad {
    std::string args, message;
  };
  // The liar's stream has no waits, so its length comes from the header: 0xFFFFFFFF / 44100 is
  // about 97392 s. 4000 loops make 2 + 4000 = 4002 s. "nan" needs a case of its own because it
  // compares false with both bounds of the range.
  const Bad bad[] = {
      {endless, "vgm2wav: " + endless +
                    ": the playback lasts 29721 s (8.3 h), more than the 3600 s vgm2wav renders; pick a part with --seconds S\n"},
      {liar, "vgm2wav: " + liar +
                 ": the playback lasts 97392 s (27.1 h), more than the 3600 s vgm2wav renders; pick a part with --seconds S\n"},
      {looping + " --loops 4000", "vgm2wav: " + looping + ": the playback lasts 4002 s (1.1 h), more than the 3600 s"},
      {looping + " --loops -1", "vgm2wav: --loops needs a whole number from 0 to 1000000, not '-1'\n"},
      {looping + " --loops 2x", "vgm2wav: --loops needs a whole number from 0 to 1000000, not '2x'\n"},
      {looping + " --seconds nan", "vgm2wav: --seconds needs a number of seconds above 0 and at most 3600, not 'nan'\n"},
      {looping + " --seconds 0", "vgm2wav: --seconds needs a number of seconds above 0 and at most 3600, not '0'\n"},
      {looping + " --seconds 3601", "vgm2wav: --seconds needs a number of seconds above 0 and at most 3600, not '3601'\n"},
      {"/dev/zero", "vgm2wav: /dev/zero: is a device, not a file\n"},
      {testing::TempDir(), "vgm2wav: " + testing::TempDir() + ": is a directory, not a file\n"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.args);
    std::remove(wav.c_str());
    const ToolResult r = Tool("vgm2wav " + c.args + " " + wav);
    EXPECT_EQ(r.code, 1);
    // Compares just the start, because the message expected for --loops 4000 leaves off the end of
    // the line.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    // A refused run must leave no output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(wav));
  }
  for (const std::string& f : {looping, endless, liar}) fs::remove(f);
}

// --- modules ----------------------------------------------------------------------

std::vector<uint8_t> BuiltIn() {
  // A copy, so that tests can append bytes without touching the module built into the program.
  return std::vector<uint8_t>(intro::BuiltInModule, intro::BuiltInModule + intro::BuiltInModuleSize);
}

TEST(ModuleLimits, BytesAfterTheLastBlockAreRefused) {
  std::vector<uint8_t> m = BuiltIn();
  // The module has to pass unchanged; otherwise the refusals below would prove nothing about the
  // added bytes.
  ASSERT_NO_THROW(songtool::CheckModule(m.data(), m.size()));
  // Taken before anything is appended, since the message gives the offset of the first surplus
  // byte.
  const std::string size = std::to_string(m.size());
  m.push_back(0);
  EXPECT_EQ(ErrorOf([&] { songtool::CheckModule(m.data(), m.size()); }),
            "offset " + size + ": 1 byte follows the last track block");
  // With the byte already added this makes 100. It checks the plural wording, and that surplus
  // bytes other than zero are counted as well.
  m.resize(m.size() + 99, 0x80);
  EXPECT_EQ(ErrorOf([&] { songtool::CheckModule(m.data(), m.size()); }),
            "offset " + size + ": 100 bytes follow the last track block");
}

TEST(ModuleLimits, TheLoaderRefusesAnImageThatDoesNotFitBelowVideoMemory) {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine machine(config);
  // The largest image fits and leaves no heap.
  EXPECT_EQ(machine.LoadProgram(std::vector<uint8_t>(platform::Machine::kMaxProgramImage, 1)),
            platform::Machine::kProgramStart);
  EXPECT_EQ(machine.MemAvail(), 0u);
  // The image is all ones, so a 1 here would mean that its last byte had spilled into video
  // memory.
  EXPECT_EQ(machine.Memory()[platform::kVideoMemory], 0);
  EXPECT_THROW(machine.LoadProgram(std::vector<uint8_t>(platform::Machine::kMaxProgramImage + 1, 1)),
               std::length_error);
  // One byte more would land exactly here; the 0 shows that the loader refused the image before
  // copying that far.
  EXPECT_EQ(machine.Memory()[platform::kVideoMemory], 0);
}

TEST(ModuleLimits, ModtoolRefusesModulesThatAreTooLargeOrNoFile) {
  const std::string wav = Temp("out.wav");
  struct Case {
    std::string name;
    size_t padding;    // bytes after the built-in module
    std::string message;
  };
  const std::string size = std::to_string(intro::BuiltInModuleSize);
  // The padding fills the first two files to exactly 1 MiB and 2 MiB. The third stays below 64
  // KiB, so it gets past the size check and is refused by the check of the module itself.
  const Case cases[] = {
      {"mb1.bin", (1 << 20) - intro::BuiltInModuleSize, ": is larger than 64 KiB, the most a module may take (1048576 bytes)"},
      {"mb2.bin", (2 << 20) - intro::BuiltInModuleSize, ": is larger than 64 KiB, the most a module may take (2097152 bytes)"},
      {"trail.bin", 3, ": offset " + size + ": 3 bytes follow the last track block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = BuiltIn();
    m.resize(m.size() + c.padding, 0x80);
    const std::string path = Temp(c.name);
    WriteBytes(path, m);
    for (const std::string& command : {"modtool render " + path + " " + wav + " --seconds 1", "modtool info " + path}) {
      const ToolResult r = Tool(command);
      EXPECT_EQ(r.code, 1) << command;
      // Compares the whole of standard error, so a second message or a stray warning fails the
      // test too.
      EXPECT_EQ(r.err, "modtool: " + path + c.message + "\n");
      EXPECT_FALSE(fs::exists(wav));
    }
    fs::remove(path);
  }
  const ToolResult dir = Tool("modtool info " + testing::TempDir());
  EXPECT_EQ(dir.err, "modtool: " + testing::TempDir() + ": is a directory, not a file\n");
}

TEST(ModuleLimits, SongcRefusesASourceThatIsTooLargeOrNoFile) {
  const std::string big = Temp("big.txt"), out = Temp("out.cpp");
  std::ofstream(big) << "# a comment\n";
  // One byte over the limit: 4 * 1,048,576 + 1 = 4194305.
  fs::resize_file(big, (4 << 20) + 1);
  struct Case {
    std::string source, message;
  };
  const Case cases[] = {
      {big, ": is larger than 4 MiB, the most a song source may take (4194305 bytes)"},
      {testing::TempDir(), ": is a directory, not a file"},
  };
  for (const Case& c : cases) {
    const ToolResult r = Tool("songc " + c.source + " " + out);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "songc: " + c.source + c.message + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove(big);
}

// --- the command line ---------------------------------------------------------------

TEST(KeyTimes, NonFiniteNegativeOrUnreachableTimesAreRefused) {
  struct Case {
    const char* script;
    const char* message;
  };
  // A trailing 's' means seconds; without it the number is a refresh. In "esc@2--1" the first '-'
  // separates start and end, which leaves "-1" as the end. 1e400 overflows a double and so counts
  // as not finite. 9223373 is the first whole second past the clock's end; 9223372 is accepted
  // below.
  const Case cases[] = {
      {"esc@nan", "time 'nan' in 'esc@nan' is not a finite number"},
      {"esc@nans", "time 'nans' in 'esc@nans' is not a finite number"},
      {"esc@inf", "time 'inf' in 'esc@inf' is not a finite number"},
      {"esc@1s-infs", "time 'infs' in 'esc@1s-infs' is not a finite number"},
      {"esc@1e400s", "time '1e400s' in 'esc@1e400s' is not a finite number"},
      {"esc@2--1", "time '-1' in 'esc@2--1' is negative"},
      {"esc@1e7s", "time '1e7s' in 'esc@1e7s' is past the machine clock's end (9223372 s)"},
      {"esc@9223373s", "time '9223373s' in 'esc@9223373s' is past the machine clock's end (9223372 s)"},
      {"esc@1e20", "refresh '1e20' in 'esc@1e20' is past the last one the machine clock reaches (654859412)"},
      {"esc@1.5", "refresh '1.5' in 'esc@1.5' is not a whole number"},
      {"esc@x", "bad time 'x' in 'esc@x' (a refresh number, or seconds like 2.5s)"},
      {"esc@", "bad time '' in 'esc@' (a refresh number, or seconds like 2.5s)"},
      {"esc@ 5", "bad time ' 5' in 'esc@ 5' (a refresh number, or seconds like 2.5s)"},
      {"esc@3-2", "the end of 'esc@3-2' comes before its start"},
      {"esc@1-2s", "start and end of 'esc@1-2s' are in different units (refreshes or seconds)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(c.script, &error)) << c.script;
    EXPECT_EQ(error, c.message);
  }
  // The edges themselves, and an exponent's sign, are fine.
  std::string error;
  const auto events = host::ParseKeyScript("esc@9223372s,a@654859412,b@1e-3s-2e-3s", &error);
  ASSERT_TRUE(events) << error;
  // One event each for esc and a, and two for b, at the start and end of its range. They stay in
  // the order of the script, not of time: b's come last though they are the earliest. The '-'
  // inside 1e-3 must not be taken for the one between start and end.
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ((*events)[2].at, 1e-3);
  EXPECT_EQ((*events)[3].at, 2e-3);
}

TEST(KeyTimes, ALateKeyIsPressedAtItsTimeNotAtZero) {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine m(config);
  std::string error;
  // The latest time a script may name: its key comes then, never at once.
  const auto events = host::ParseKeyScript("esc@" + std::to_string(int64_t(host::kLastKeySecond)) + "s", &error);
  ASSERT_TRUE(events) << error;
  host::KeyScriptPlayer player(m, *events);
  // Port 0x60 is the PC keyboard's data port. If it reads the same after a second of machine time,
  // the key has not been pressed in that second.
  const uint8_t before = m.In(0x60);
  m.AdvanceTo(platform::kSecond);
  EXPECT_EQ(m.In(0x60), before);
}

struct ParsedLine {
  int code;                 // -1: the show would run
  std::string err;
  host::Options options;
};

ParsedLine Parse(std::vector<std::string> args) {
  // The program's name goes in before the pointers are taken, because inserting later would move
  // the strings and leave argv pointing at old storage.
  args.insert(args.begin(), "intro");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ParsedLine p;
  testing::internal::CaptureStderr();
  // An empty result means that the show should run, while a number is the exit code to stop with.
  // ParsedLine turns the empty case into -1, which differs from the 2 of a refusal.
  const std::optional<int> code = host::ParseCommandLine(int(argv.size()), argv.data(), &p.options);
  // Ends the capture begun above. Google Test allows one capture of standard error at a time, so
  // the two calls must stay paired.
  p.err = testing::internal::GetCapturedStderr();
  p.code = code.value_or(-1);
  return p;
}

TEST(FramesRange, FolderAndRangeOrAClearRefusal) {
  struct Good {
    const char* arg;
    const char* dir;
    uint64_t first, last;
  };
  // The last ':' separates folder and range, so "a:b:7-7" is folder "a:b" and the single refresh
  // 7. Without a range the bounds are 0 and UINT64_MAX, the same as the last case writes out in
  // full.
  const Good good[] = {
      {"out", "out", 0, UINT64_MAX},
      {"out:100-200", "out", 100, 200},
      {"a:b:7-7", "a:b", 7, 7},
      {"my:frames", "my:frames", 0, UINT64_MAX},   // a ':' in the folder's name
      {"shots:v2/", "shots:v2/", 0, UINT64_MAX},   // ... written with a trailing '/'
      {"out:0-18446744073709551615", "out", 0, UINT64_MAX},
  };
  for (const Good& g : good) {
    const ParsedLine p = Parse({"--frames", g.arg});
    EXPECT_EQ(p.code, -1) << g.arg << ": " << p.err;
    EXPECT_EQ(p.options.frames_dir, g.dir);
    EXPECT_EQ(p.options.frames_first, g.first) << g.arg;
    EXPECT_EQ(p.options.frames_last, g.last) << g.arg;
  }
  struct Bad {
    const char* arg;
    const char* message;
  };
  // The range splits at its first '-': "5--1" gives "5" and "-1", and "-5-9" gives an empty first
  // number. 18446744073709551616 is 2 to the 64th, one more than UINT64_MAX, and must be refused
  // instead of wrapping round to 0.
  const Bad bad[] = {
      {"d:9:5", "bad refresh range '5' in 'd:9:5': want FIRST-LAST (end a folder's name with '/' if it has a ':')"},
      {"h:5--1", "bad refresh range '5--1' in 'h:5--1': '-1' is not a refresh number"},
      {"h:-5-9", "bad refresh range '-5-9' in 'h:-5-9': '' is not a refresh number"},
      {"h:9-5", "bad refresh range '9-5' in 'h:9-5': the last refresh comes before the first"},
      {"h:x-5", "bad refresh range 'x-5' in 'h:x-5': 'x' is not a refresh number"},
      {"h:5-x", "bad refresh range '5-x' in 'h:5-x': 'x' is not a refresh number"},
      {"h:+5-9", "bad refresh range '+5-9' in 'h:+5-9': '+5' is not a refresh number"},
      {"h:5-18446744073709551616",
       "bad refresh range '5-18446744073709551616' in 'h:5-18446744073709551616': '18446744073709551616' is not a "
       "refresh number"},
      {":5-9", "no folder before '5-9'"},
  };
  for (const Bad& b : bad) {
    const ParsedLine p = Parse({"--frames", b.arg});
    EXPECT_EQ(p.code, 2) << b.arg;
    EXPECT_EQ(p.err, std::string("intro: --frames: ") + b.message + "\n");
  }
}

TEST(KeyTimes, TheProgramRefusesThemWithExit2) {
  // "esc@inf-infs" also mixes refreshes and seconds, but the expected message is about a time, so
  // the check for finite numbers has to come before the one for units.
  for (const char* script : {"esc@nan", "esc@1e7s", "esc@inf-infs"}) {
    const ParsedLine p = Parse({"--headless", "--keys", script});
    EXPECT_EQ(p.code, 2) << script;
    // rfind with position 0 finds the text at the very start or not at all, which makes this a
    // test of the prefix.
    EXPECT_EQ(p.err.rfind(std::string("intro: --keys: time '"), 0), 0u) << p.err;
    // The first newline is also the last character, so the refusal is exactly one line.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1);
  }
}

}  // namespace
