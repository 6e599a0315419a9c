// --record: the show as a video. The pictures and their colours, the frame
// clock, the held end screen, and the file: whole under its name or not
// there, with ffmpeg stopped and its folder gone on any failure or stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/fonts/text_font.h"
#include "host/progress.h"
#include "host/record.h"
#include "host/record_ffmpeg.h"
#include "host/record_picture.h"
#include "host/show.h"
#include "platform/machine.h"
#include "tests/scratch_folder.h"
#include "program/program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;
using test_support::Slurp;

bool HaveFfmpeg() {
  return !host::FindOnPath("ffmpeg", std::getenv("PATH")).empty() &&
         !host::FindOnPath("ffprobe", std::getenv("PATH")).empty();
}

// The refresh rate of the intro's mode: 25.175 MHz / (800 dots x 625 lines).
constexpr double kRate = 1007.0 / 20.0;
constexpr int kHeldFrames = 151;   // three seconds, rounded to whole frames

// --- pictures -----------------------------------------------------------------

platform::Frame TestFrame(int width, int height) {
  platform::Frame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t(width) * height);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i % 5);
  const uint8_t dac[5][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {10, 20, 30}};
  for (int e = 0; e < 5; ++e)
    for (int c = 0; c < 3; ++c) f.dac[3 * e + c] = dac[e][c];
  return f;
}

TEST(RecordPicture, ColoursConvertWithTheBt709MatrixInLimitedRange) {
  struct Case {
    uint8_t index;
    uint8_t y, cb, cr;
  };
  // Black, white, red, green at full level; (10, 20, 30) of 63 is (40, 81, 121).
  const Case cases[] = {{0, 16, 128, 128}, {1, 235, 128, 128}, {2, 63, 102, 240}, {3, 173, 42, 26},
                        {4, 81, 150, 108}};
  platform::Frame f = TestFrame(5, 1);
  host::IndexedPicture picture;
  host::PictureOfFrame(f, 5, 1, &picture);
  std::vector<uint8_t> planes;
  host::PictureToYCbCr(picture, host::Chroma::k444, &planes);
  ASSERT_EQ(planes.size(), 15u);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.index));
    EXPECT_EQ(planes[c.index], c.y);
    EXPECT_EQ(planes[5 + c.index], c.cb);
    EXPECT_EQ(planes[10 + c.index], c.cr);
  }
}

// At an even scale each VGA pixel covers whole 2 x 2 chroma groups, so the
// halved chroma keeps every pixel's colour; at an odd scale groups straddle
// two pixels and take their mean.
TEST(RecordPicture, EvenScalesKeepEveryColourThroughHalvedChroma) {
  const platform::Frame f = TestFrame(8, 8);
  for (int scale : {1, 2, 3, 4}) {
    SCOPED_TRACE(scale);
    host::IndexedPicture picture;
    host::PictureOfFrame(f, 8 * scale, 8 * scale, &picture);
    ASSERT_EQ(picture.pixels.size(), size_t(64 * scale * scale));
    // Nearest neighbour: pixel (x, y) of the picture is (x / scale, y / scale).
    for (int y = 0; y < 8 * scale; ++y)
      for (int x = 0; x < 8 * scale; ++x)
        ASSERT_EQ(picture.pixels[size_t(y * 8 * scale + x)], f.pixels[size_t((y / scale) * 8 + x / scale)]);
    std::vector<uint8_t> full, halved;
    host::PictureToYCbCr(picture, host::Chroma::k444, &full);
    host::PictureToYCbCr(picture, host::Chroma::k420, &halved);
    const size_t w = size_t(8 * scale), n = w * w, cw = (w + 1) / 2;
    int differing = 0;
    for (size_t y = 0; y < w; ++y)
      for (size_t x = 0; x < w; ++x)
        for (int plane = 0; plane < 2; ++plane)
          differing += full[n * (1 + plane) + y * w + x] != halved[n + plane * cw * cw + (y / 2) * cw + x / 2];
    if (scale % 2 == 0) EXPECT_EQ(differing, 0);
    else EXPECT_GT(differing, 0);
  }
}

// The refresh's own path (values once per VGA pixel, repeated) gives the
// planes the general one does.
TEST(RecordPicture, AFramesPlanesMatchThoseOfItsScaledPicture) {
  const platform::Frame f = TestFrame(6, 4);
  for (int scale : {1, 2, 3, 4})
    for (host::Chroma chroma : {host::Chroma::k444, host::Chroma::k420}) {
      SCOPED_TRACE(scale * 10 + int(chroma));
      host::IndexedPicture picture;
      host::PictureOfFrame(f, 6 * scale, 4 * scale, &picture);
      std::vector<uint8_t> general, direct;
      host::PictureToYCbCr(picture, chroma, &general);
      host::FrameToYCbCr(f, scale, chroma, &direct);
      EXPECT_EQ(direct, general);
    }
}

TEST(RecordPicture, TheTextFontHasTheBlocksAndEveryPrintableCharacter) {
  auto glyph = [](int code, int row) {
    return platform::TextFont16[(code - platform::kTextFontFirst) * platform::kTextFontHeight + row];
  };
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(glyph(219, row), 0xFF) << row;
    EXPECT_EQ(glyph(220, row), row >= 8 ? 0xFF : 0x00) << row;
    EXPECT_EQ(glyph(223, row), row < 8 ? 0xFF : 0x00) << row;
    EXPECT_EQ(glyph(32, row), 0) << row;
  }
  for (int code = 33; code <= 126; ++code) {
    int ink = 0;
    for (int row = 0; row < 16; ++row) ink += glyph(code, row) != 0;
    EXPECT_GT(ink, 0) << code;
  }
}

// The text screen in a square frame: a 4:3 box across the width, centred,
// black above and below; cells of 9 x 16 dots, the ninth dot lit only for
// the block characters.
TEST(RecordPicture, TheTextScreenIsLetterboxedAsA43MonitorShowsIt) {
  std::vector<uint8_t> memory(4000);
  for (size_t i = 0; i < memory.size(); i += 2) memory[i] = ' ', memory[i + 1] = 0x07;
  memory[0] = 0xDB, memory[1] = 0x0F;   // row 0, column 0: a full block, bright white
  memory[2] = 'I', memory[3] = 0x0F;
  platform::TextScreen screen(memory.data());
  screen.Reset();
  host::IndexedPicture picture;
  // 720 x 400 dots into 1440 x 1080 (4:3 at 1440): 2 x 2.7 pixels a dot.
  host::PictureOfTextScreen(screen, 1440, 1440, &picture);
  ASSERT_EQ(picture.width, 1440);
  const int top = (1440 - 1080) / 2;
  auto at = [&](int x, int y) { return picture.pixels[size_t(y) * 1440 + x]; };
  for (int y : {0, top - 1, top + 1080, 1439}) EXPECT_EQ(at(100, y), 0) << y;
  EXPECT_EQ(picture.palette[15 * 3], 0xFF);
  for (int dot = 0; dot < 9; ++dot) EXPECT_EQ(at(2 * dot, top + 5), 15) << "block, dot " << dot;
  // The 'I' cell's ninth dot stays background.
  EXPECT_EQ(at(2 * 17, top + 20), 0);
}

// --- the frame clock ----------------------------------------------------------

class RecordFiles : public test_support::ScratchFolder {
 protected:
  // Every name in the folder but those given.
  std::vector<std::string> Others(std::initializer_list<std::string> keep = {}) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
    }
    return found;
  }

  // ffprobe's KEY=VALUE lines for `entries` of `file`.
  std::string Probe(const std::string& file, const std::string& entries, const std::string& more = "") const {
    const std::string out = At("probe.txt");
    const std::string cmd = "ffprobe -v error " + more + " -of default=nw=1 -show_entries " + entries + " " + file +
                            " >" + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(out);
    const std::string text = Slurp(out);
    fs::remove(out);
    return text;
  }
  static double Value(const std::string& probe, const std::string& key, size_t nth = 0) {
    size_t at = 0;
    for (size_t i = 0; i <= nth; ++i) {
      at = probe.find(key + "=", at);
      if (at == std::string::npos) return NAN;
      at += key.size() + 1;
    }
    return std::atof(probe.c_str() + at);
  }

};

// Y4M frames: the header's fields, then each frame's planes.
struct Y4m {
  std::string header;
  std::vector<std::string> frames;
};
Y4m ReadY4m(const std::string& bytes, size_t frame_bytes) {
  Y4m y;
  size_t at = bytes.find('\n');
  y.header = bytes.substr(0, at);
  ++at;
  while (at < bytes.size()) {
    EXPECT_EQ(bytes.compare(at, 6, "FRAME\n"), 0);
    at += 6;
    y.frames.push_back(bytes.substr(at, frame_bytes));
    at += frame_bytes;
  }
  return y;
}

// Refreshes fed from any point on (not refresh 0 at time 0): video frame k is
// k frame periods after the first refresh; a refresh that comes late repeats
// the picture before it; the end holds the last picture three seconds.
TEST_F(RecordFiles, FramesKeepToTheClockFromWhateverRefreshComesFirst) {
  platform::VgaGeometry geometry;
  geometry.dot_clock_hz = 25'175'000;
  geometry.dots_per_line = 800;
  geometry.vertical_total = 625;
  const platform::Time period = geometry.LineTime(625);
  std::vector<uint8_t> text(4000, 0);
  const std::string path = At("clock.y4m");
  {
    host::Recorder recorder(path, 1, text.data(), platform::OutputFile(path), nullptr);
    platform::Frame f = TestFrame(4, 2);
    const platform::Time start = 1234 * period + 777;
    for (int k : {0, 1, 3, 4}) {   // refresh 2 never comes
      f.number = uint64_t(500 + k);
      f.time = start + k * period;
      f.pixels[0] = uint8_t(k);
      recorder.OnFrame(f, geometry);
    }
    EXPECT_EQ(recorder.rate_num(), 1007u);
    EXPECT_EQ(recorder.rate_den(), 20u);
    recorder.Finish();
  }
  const Y4m y = ReadY4m(Slurp(path), 3 * 8);
  EXPECT_EQ(y.header, "YUV4MPEG2 W4 H2 F1007:20 Ip A1:1 C444 XCOLORRANGE=LIMITED");
  ASSERT_EQ(y.frames.size(), size_t(5 + kHeldFrames));
  const uint8_t black = 16, white = 235;   // the Y of index 0, 1
  EXPECT_EQ(uint8_t(y.frames[0][0]), black);
  EXPECT_EQ(uint8_t(y.frames[1][0]), white);
  EXPECT_EQ(y.frames[2], y.frames[1]);   // the missing refresh: the one before, again
  EXPECT_NE(y.frames[3], y.frames[2]);
  EXPECT_EQ(y.frames.back(), y.frames[4]);
}

// --- whole recordings ---------------------------------------------------------

// Esc at refresh 0 ends the show after the opening's first scenes: 365
// refreshes (0..364, the timeline's last refresh + 1).
constexpr const char* kShortShow = "--seed 1 --keys esc@0 ";
constexpr int kShortRefreshes = 365;

uint64_t LastRefresh(const std::string& timeline) {
  std::istringstream lines(timeline);
  std::string line;
  uint64_t last = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, name, first, end;
    fields >> number >> name >> first >> end;
    if (end != "-") last = std::max<uint64_t>(last, std::stoull(end));
  }
  return last;
}

TEST_F(RecordFiles, AnMp4HoldsTheShowAndThreeSecondsOfEndScreenAtTheExactRateWithItsSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Outcome o = Intro(kShortShow + std::string("--record ") + At("show.mp4") + " --timeline " + At("t.txt"));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");   // no progress line when standard error is not a terminal
  const uint64_t refreshes = LastRefresh(Slurp(At("t.txt"))) + 1;
  EXPECT_EQ(refreshes, uint64_t(kShortRefreshes));
  const double length = double(refreshes) / kRate + 3;

  const std::string video = Probe(At("show.mp4"), "stream=codec_name,r_frame_rate,width,height,duration,nb_frames,"
                                                  "color_space,color_primaries,color_transfer,color_range,chroma_location",
                                  "-select_streams v");
  EXPECT_NE(video.find("codec_name=h264\n"), std::string::npos) << video;
  EXPECT_NE(video.find("r_frame_rate=1007/20\n"), std::string::npos) << video;
  EXPECT_NE(video.find("width=1024\nheight=1024\n"), std::string::npos) << video;
  for (const char* tag : {"color_space=bt709", "color_primaries=bt709", "color_transfer=bt709", "color_range=tv",
                          "chroma_location=center"})
    EXPECT_NE(video.find(tag), std::string::npos) << tag << "\n" << video;
  EXPECT_EQ(Value(video, "nb_frames"), double(refreshes + kHeldFrames));
  EXPECT_NEAR(Value(video, "duration"), length, 1 / kRate);

  const std::string audio = Probe(At("show.mp4"), "stream=codec_name,sample_rate,channels,duration", "-select_streams a");
  EXPECT_NE(audio.find("codec_name=aac\nsample_rate=48000\nchannels=1\n"), std::string::npos) << audio;
  EXPECT_NEAR(Value(audio, "duration"), length, 1 / kRate);
  EXPECT_EQ(Others({"show.mp4", "t.txt"}), std::vector<std::string>{});
}

TEST_F(RecordFiles, AY4mDecodesWithItsFrameCountAndSize) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // Without ffmpeg on PATH too: the program writes Y4M itself.
  const Outcome o = Intro(kShortShow + std::string("--record-scale 2 --record ") + At("show.y4m"), "PATH=/nonexistent");
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string probe = Probe(At("show.y4m"), "stream=width,height,pix_fmt,r_frame_rate,nb_read_frames", "-count_frames");
  EXPECT_NE(probe.find("width=512\nheight=512\npix_fmt=yuv444p\nr_frame_rate=1007/20\n"), std::string::npos) << probe;
  EXPECT_EQ(Value(probe, "nb_read_frames"), double(kShortRefreshes + kHeldFrames));
}

// From a later scene: the recording runs from the first refresh of scene 10
// (ended early by Esc) to the end screen, then the held text screen. The
// timeline's refreshes are what the video must hold.
TEST_F(RecordFiles, AY4mFromALaterSceneHoldsItsRefreshesFromThere) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Outcome o = Intro("--seed 1 --start-at 10 --keys esc@9000-9010 --record-scale 1 --record " + At("s.y4m") +
                          " --timeline " + At("t.txt"));
  ASSERT_EQ(o.code, 0) << o.err;
  // The timeline's first and last refresh numbers (its second and third fields).
  std::istringstream timeline(Slurp(At("t.txt")));
  std::string line;
  long first = -1, last = -1;
  while (std::getline(timeline, line)) {
    std::istringstream fields(line);
    std::string scene, name, from, to;
    fields >> scene >> name >> from >> to;
    if (first < 0) first = std::stol(from);
    last = std::stol(to);
  }
  ASSERT_GE(first, 0) << Slurp(At("t.txt"));
  const std::string probe = Probe(At("s.y4m"), "stream=width,height,r_frame_rate,nb_read_frames", "-count_frames");
  EXPECT_NE(probe.find("width=256\nheight=256\nr_frame_rate=1007/20\n"), std::string::npos) << probe;
  EXPECT_EQ(Value(probe, "nb_read_frames"), double(last - first + 1 + kHeldFrames));
}

// The machine time of the seed-1 show's first refresh.
platform::Time FirstRefreshTime() {
  const platform::MachineConfig config = platform::SeededConfig(1);
  platform::Machine machine(config);
  intro::Program program(machine);
  struct First {
    platform::Time time;
  };
  machine.vga().set_frame_sink([](const platform::Frame& f) { throw First{f.time}; });
  try {
    program.Run();
  } catch (const First& first) {
    return first.time;
  }
  ADD_FAILURE() << "no refresh";
  return 0;
}

std::vector<int16_t> Samples(const std::string& bytes, size_t skip) {
  std::vector<int16_t> s((bytes.size() - skip) / 2);
  std::memcpy(s.data(), bytes.data() + skip, s.size() * 2);
  return s;
}

// The lag within `expected` +- 200 at which `b` shifted by it matches `a`
// best, and how well (normalised correlation).
std::pair<int64_t, double> BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t expected) {
  auto correlation = [&](int64_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t j = 0; j < a.size() && int64_t(j) + lag < int64_t(b.size()); ++j) {
      const double x = a[j], y = b[size_t(int64_t(j) + lag)];
      xy += x * y, xx += x * x, yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  };
  std::pair<int64_t, double> best{-1, -2};
  for (int64_t lag = std::max<int64_t>(0, expected - 200); lag <= expected + 200; ++lag)
    if (const double c = correlation(lag); c > best.second) best = {lag, c};
  return best;
}

int64_t SampleAt(platform::Time t) {
  return int64_t((__int128(t) * 48000 + platform::kSecond / 2) / platform::kSecond);
}

// The recording's sound is the WAV's from the first refresh's time on: the
// decoded track matches the WAV best at exactly that many samples in.
TEST_F(RecordFiles, TheSoundStartsAtTheFirstRefreshsMachineTime) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Outcome o = Intro(kShortShow + std::string("--record-scale 1 --record ") + At("show.mkv") + " --wav " +
                          At("show.wav"));
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(std::system(("ffmpeg -v error -i " + At("show.mkv") + " -f s16le " + At("decoded.raw")).c_str()), 0);
  const auto [lag, match] = BestLag(Samples(Slurp(At("decoded.raw")), 0), Samples(Slurp(At("show.wav")), 44),
                                    SampleAt(FirstRefreshTime()));
  EXPECT_EQ(lag, SampleAt(FirstRefreshTime()));
  EXPECT_GT(match, 0.9);
}

// From a later scene on (--start-at), the recording starts at that scene's
// first refresh, and its sound is a full recording's from that refresh's
// time: the frames are as many fewer as the refreshes before, and the sound
// matches the full one's exactly that far in.
TEST_F(RecordFiles, ARecordingFromALaterSceneIsTheFullOnesSliceFromItsFirstRefresh) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string common = "--seed 1 --keys esc@300 --record-scale 1 --record ";
  ASSERT_EQ(Intro(common + At("full.mkv")).code, 0);
  const Outcome o = Intro(common + At("later.mkv") + " --start-at 2 --timeline " + At("t.txt"));
  ASSERT_EQ(o.code, 0) << o.err;
  // Scene 2 starts at refresh 232 with seed 1.
  std::istringstream timeline(Slurp(At("t.txt")));
  int scene = 0;
  std::string name;
  uint64_t first = 0;
  timeline >> scene >> name >> first;
  ASSERT_EQ(scene, 2);
  ASSERT_EQ(first, 232u);
  for (const char* file : {"full.mkv", "later.mkv"})
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + At(file) + " -f s16le " + At(std::string(file) + ".raw")).c_str()),
              0);
  const std::vector<int16_t> full = Samples(Slurp(At("full.mkv.raw")), 0),
                             later = Samples(Slurp(At("later.mkv.raw")), 0);
  platform::VgaGeometry geometry;
  geometry.dot_clock_hz = 25'175'000;
  geometry.dots_per_line = 800;
  geometry.vertical_total = 625;
  const platform::Time t0 = FirstRefreshTime();
  const int64_t expected = SampleAt(t0 + platform::Time(first) * geometry.LineTime(625)) - SampleAt(t0);
  const auto [lag, match] = BestLag(later, full, expected);
  EXPECT_EQ(lag, expected);
  EXPECT_GT(match, 0.9);
  EXPECT_NEAR(double(later.size()), double(full.size()) - double(first) * 48000 / kRate, 48000 / kRate);
}

// SIGINT or SIGTERM midway: exit 128 + the signal, ffmpeg stopped and reaped,
// nothing under the final name and no temporary folder.
TEST_F(RecordFiles, AStoppedRecordingLeavesNothingBehind) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"show.mp4", SIGTERM}, Case{"show.mkv", SIGINT}, Case{"show.y4m", SIGTERM}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {BUILD_DIR "/intro", "--seed", "1", "--record-scale", "1", "--record", At(c.name)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stops, none;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    // Midway: once the temporary (a folder for ffmpeg, a file for Y4M) has
    // grown past a few frames.
    auto written = [&] {
      uintmax_t bytes = 0;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
      return bytes;
    };
    for (int i = 0; i < 3000 && written() < 400'000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(written(), 400'000u);
    // ffmpeg, the program's child (none for Y4M).
    pid_t child = -1;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string stat = Slurp(entry.path() / "stat");
      const size_t paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(stat.substr(paren + 2));
      char state;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == pid) child = pid_t(std::atoi(entry.path().filename().c_str()));
    }
    EXPECT_EQ(child > 0, std::string(c.name) != "show.y4m");

    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    if (child > 0) {
      EXPECT_NE(kill(child, 0), 0) << "ffmpeg is still there";
    }
    EXPECT_EQ(Others(), std::vector<std::string>{});
  }
}

// A fake ffmpeg on PATH that fails in a given way.
std::string FakeFfmpeg(const std::string& folder, const std::string& body) {
  fs::create_directories(folder);
  const std::string path = folder + "/ffmpeg";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return folder;
}

// Each failure: exit 1 with a message naming it, no file under the name, no
// temporary folder; a write into a pipe ffmpeg has left never kills the
// program silently.
TEST_F(RecordFiles, FailuresStopTheRecordingWithAMessageAndLeaveNothing) {
  const bool ffmpeg = HaveFfmpeg();
  fs::create_directories(At("out"));
  fs::create_directories(At("fake"));
  const std::string system_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Case {
    std::string what, args, prefix, message;
    bool needs_ffmpeg;
  };
  std::vector<Case> cases = {
      {"no ffmpeg on PATH", "--record " + At("out/a.mp4"), "PATH=/nonexistent",
       "needs the program ffmpeg, which is not on PATH", false},
      {"a folder under a regular file (fails for root too)", "--record " + At("stdout.txt/a.mp4"), "",
       std::strerror(ENOTDIR), true},
      {"a Y4M under a regular file", "--record " + At("stdout.txt/a.y4m"), "", std::strerror(ENOTDIR), false},
      // sysfs takes no new files or folders, not even from root: a folder
      // nobody may write into, for the runs as root where "ro" below is left out.
      {"a folder even root may not write into", "--record /sys/intro-record-test.mp4", "",
       "/sys/intro-record-test.mp4", true},
      {"a Y4M in a folder even root may not write into", "--record /sys/intro-record-test.y4m", "",
       "/sys/intro-record-test.y4m", false},
      {"ffmpeg fails at once", "--record " + At("out/a.webm"),
       "PATH=" + FakeFfmpeg(At("fake/exit"), "exit 3") + ":" + system_path, "ffmpeg failed (exit status 3)", false},
      {"ffmpeg dies", "--record " + At("out/a.mkv"),
       "PATH=" + FakeFfmpeg(At("fake/die"), "kill -9 $$") + ":" + system_path, "ffmpeg died (signal 9)", false},
      // A full disk (a file size limit stands in for it, its signal ignored).
      {"a full disk under ffmpeg", "--record " + At("out/a.mp4"), "trap '' XFSZ; ulimit -f 200;", "ffmpeg failed",
       true},
      {"a full disk under Y4M", "--record " + At("out/a.y4m"), "trap '' XFSZ; ulimit -f 200;",
       std::strerror(EFBIG), false},
      // A named pipe whose reader goes away after a few bytes.
      {"a Y4M pipe's reader leaves", "--record " + At("pipe.y4m"), "head -c 1000 " + At("pipe.y4m") + " >/dev/null &",
       std::strerror(EPIPE), false},
  };
  if (geteuid() != 0) {
    cases.push_back({"a read-only folder", "--record " + At("ro/a.mp4"), "", std::strerror(EACCES), true});
    fs::create_directories(At("ro"));
    fs::permissions(At("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  }
  std::ofstream(At("stdout.txt")) << "a regular file";
  ASSERT_EQ(mkfifo(At("pipe.y4m").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_ffmpeg && !ffmpeg) continue;
    const Outcome o = Intro(kShortShow + c.args, c.prefix);
    EXPECT_EQ(o.code, 1) << o.err;
    // The program's own message is the last line (ffmpeg may have said more before it).
    const size_t last = o.err.rfind('\n', o.err.size() >= 2 ? o.err.size() - 2 : 0);
    const std::string message = o.err.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(message.rfind("intro: ", 0), 0u) << o.err;
    EXPECT_NE(message.find(c.message), std::string::npos) << o.err;
    for (const char* folder : {"out", "ro"})
      if (fs::exists(At(folder))) {
        EXPECT_TRUE(fs::is_empty(At(folder))) << folder;
      }
  }
  if (geteuid() == 0)
    std::printf("(the read-only folder case is left out: root writes into any folder; /sys and a folder "
                "under a regular file stand in for it)\n");
}

// --- the progress line ----------------------------------------------------------

// On a terminal, a headless render shows the line, redrawn in place, and
// erases it at the end.
TEST(RenderProgress, ATerminalSeesTheLineRedrawnInPlaceAndErasedAtTheEnd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  std::vector<std::string> args = {BUILD_DIR "/intro", "--seed", "1", "--hashes", "/dev/null"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::string shown;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "the render did not end";
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 200) > 0 && (fd.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        shown.append(buffer, size_t(n));
        continue;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      break;
    }
  }
  close(master);
  EXPECT_EQ(shown.rfind("\rintro: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("% "), std::string::npos) << shown;
  EXPECT_NE(shown.find("left\x1b[K"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the line stays one line";
  const std::string end = "\r\x1b[K";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
}

TEST(RenderProgress, TheShareFollowsTheTypicalTimelineAndTheLineSaysWhereAndHowLong) {
  const double total = std::accumulate(host::Progress::kTypicalSpans.begin(), host::Progress::kTypicalSpans.end(), 0.0);
  struct Case {
    int scene;
    uint64_t into;
    double share;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {1, 100, (11 + 100) / total},
      {1, 5000, (11 + 221) / total},   // a scene longer than usual stops at its span
      {11, 0, (total - 9132 - 99) / total},
      {12, 99, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(host::Progress::Share(c.scene, c.into), c.share, 1e-9) << c.scene;
  EXPECT_EQ(host::Progress::Line(3, 0.25, 10), "intro: scene 3 dance   25%  0:10, about 0:30 left");
  EXPECT_EQ(host::Progress::Line(0, 0.0, 0.1), "intro: starting    0%  0:00");
  EXPECT_EQ(host::Progress::Line(11, 0.5, 4000), "intro: scene 11 greetings   50%  1:06:40, about 1:06:40 left");
}

}  // namespace
