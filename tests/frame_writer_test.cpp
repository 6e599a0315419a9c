// PNG frames: the encoder's bytes are the ones libpng writes for the same
// image, the parallel writer's folder is the serial one's, files appear in
// the frames' order (also when one fails), and the seed-1 show's frames are
// the same files as ever.
#include <gtest/gtest.h>

#include <png.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/frame_writer.h"
#include "host/png_writer.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

// libpng's file for the frame, with the settings the frames were always
// written with: compression level 3, everything else libpng's default.
std::vector<uint8_t> LibpngFile(const platform::Frame& frame) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng failed";
    return {};
  }
  png_set_write_fn(png, &out, &AppendToVector, &NoFlush);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = png_byte((frame.dac[size_t(i) * 3 + 0] * 255 + 31) / 63);
    palette[i].green = png_byte((frame.dac[size_t(i) * 3 + 1] * 255 + 31) / 63);
    palette[i].blue = png_byte((frame.dac[size_t(i) * 3 + 2] * 255 + 31) / 63);
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) png_write_row(png, frame.pixels.data() + size_t(y) * size_t(frame.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

enum class Fill { kFlat, kGradient, kNoise, kRings };

// A test picture; `seed` varies the content and the DAC.
platform::Frame Picture(int width, int height, Fill fill, uint32_t seed) {
  platform::Frame f;
  f.number = seed;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t(width) * size_t(height));
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t v = 0;
      switch (fill) {
        case Fill::kFlat: v = uint8_t(seed); break;
        case Fill::kGradient: v = uint8_t(x + y + int(seed)); break;
        case Fill::kNoise:
          state = state * 1664525u + 1013904223u;
          v = uint8_t(state >> 24);
          break;
        case Fill::kRings: v = uint8_t(((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2)) / 16 + seed); break;
      }
      f.pixels[size_t(y) * size_t(width) + size_t(x)] = v;
    }
  for (size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = uint8_t((i * 7 + seed) % 64);
  return f;
}

// --- the encoder -------------------------------------------------------------

TEST(PngEncoder, FilesAreLibpngsForTheSameImage) {
  struct Case {
    const char* what;
    int width, height;
    Fill fill;
  } cases[] = {
      {"the show's size, noise: nine IDAT chunks, the last part-filled", 256, 256, Fill::kNoise},
      {"the show's size, a gradient", 256, 256, Fill::kGradient},
      {"the show's size, one colour", 256, 256, Fill::kFlat},
      {"the show's size, rings", 256, 256, Fill::kRings},
      {"a wider mode", 320, 200, Fill::kRings},
      {"one pixel: the smallest window and header", 1, 1, Fill::kFlat},
      {"a few pixels", 4, 2, Fill::kNoise},
      {"small: narrowed window", 64, 64, Fill::kGradient},
      {"16,384 bytes of rows, the largest narrowed", 127, 128, Fill::kNoise},
      {"16,512 bytes, just above", 128, 129, Fill::kNoise},
      {"one long row", 2000, 1, Fill::kGradient},
  };
  // One encoder throughout, as a worker keeps it: each file must not depend
  // on the one before (the window changes size between some of them).
  host::PngEncoder encoder;
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const platform::Frame f = Picture(c.width, c.height, c.fill, uint32_t(pass * 17 + c.width));
      EXPECT_EQ(encoder.Encode(f), LibpngFile(f));
    }
}

// --- the writer --------------------------------------------------------------

class FrameWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / ("frames_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Folder(const std::string& name) const {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  // The names in `folder`, sorted.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Frames numbered from `first`, each of its own content.
  static std::vector<platform::Frame> Show(int count, uint64_t first = 0) {
    std::vector<platform::Frame> frames;
    for (int i = 0; i < count; ++i) {
      frames.push_back(Picture(256, 256, i % 3 == 0 ? Fill::kNoise : Fill::kRings, uint32_t(i)));
      frames.back().number = first + uint64_t(i);
    }
    return frames;
  }

  fs::path dir_;
};

TEST_F(FrameWriterTest, ParallelFolderIsTheSerialOneByteForByte) {
  const std::vector<platform::Frame> frames = Show(48, 995);
  struct Case {
    unsigned workers, queue;
  } cases[] = {{1, 1}, {2, 1}, {4, 2}, {8, 16}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, queue " + std::to_string(c.queue));
    const fs::path folder = Folder("w" + std::to_string(c.workers) + "q" + std::to_string(c.queue));
    {
      host::FrameWriter writer(folder.string(), c.workers, c.queue);
      for (const platform::Frame& f : frames) writer.Write(f);
      writer.Finish();
    }
    ASSERT_EQ(Names(folder).size(), frames.size());
    for (const platform::Frame& f : frames) {
      const fs::path file = host::FrameWriter::PathFor(folder.string(), f.number);
      ASSERT_EQ(Slurp(file), LibpngFile(f)) << file;
    }
  }
  EXPECT_EQ(host::FrameWriter::PathFor("out", 1234567), "out/frame_1234567.png");
}

// A frame that cannot be written stops the run: the error names it, the
// frames before it are there, none after it, no temporary - as when the
// frames are written one by one, however far the workers had got.
TEST_F(FrameWriterTest, AFailedFrameEndsTheFolderWhereItFailed) {
  const std::vector<platform::Frame> frames = Show(40);
  for (uint64_t failing : {0u, 1u, 13u, 39u}) {
    SCOPED_TRACE(failing);
    const fs::path folder = Folder("fail" + std::to_string(failing));
    const std::string blocked = host::FrameWriter::PathFor(folder.string(), failing);
    fs::create_directories(blocked);   // a folder where the file would go
    std::string error;
    try {
      host::FrameWriter writer(folder.string(), 8, 6);
      for (const platform::Frame& f : frames) writer.Write(f);
      writer.Finish();
    } catch (const host::FrameWriter::Error& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(blocked), std::string::npos) << error;
    std::vector<std::string> expected;
    for (uint64_t n = 0; n <= failing; ++n) expected.push_back(fs::path(host::FrameWriter::PathFor("", n)).filename());
    EXPECT_EQ(Names(folder), expected);
    for (uint64_t n = 0; n < failing; ++n)
      EXPECT_EQ(Slurp(host::FrameWriter::PathFor(folder.string(), n)), LibpngFile(frames[n])) << n;
  }
}

// Ended without Finish() (an error elsewhere, a stop signal): the folder
// holds whole frames from the first on, with no gap and no temporary.
TEST_F(FrameWriterTest, EndedEarlyTheFolderHoldsTheFirstFramesWhole) {
  const std::vector<platform::Frame> frames = Show(30);
  const fs::path folder = Folder("early");
  {
    host::FrameWriter writer(folder.string(), 6, 4);
    for (const platform::Frame& f : frames) writer.Write(f);
  }
  const std::vector<std::string> names = Names(folder);
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(names[i], fs::path(host::FrameWriter::PathFor("", i)).filename());
    EXPECT_EQ(Slurp(folder / names[i]), LibpngFile(frames[i])) << names[i];
  }
}

extern "C" void IgnoreSignal(int) {}

// The show's thread waits for a free frame copy asleep, and a signal ends the
// wait: the stop check runs and its exception leaves Write().
TEST_F(FrameWriterTest, ASignalEndsTheWaitForAFreeCopy) {
  const fs::path folder = Folder("pipe");
  // The first frame's name is a named pipe: its one worker waits there for a
  // reader, so the second Write() finds no free copy.
  const std::string pipe = host::FrameWriter::PathFor(folder.string(), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct sigaction action {}, old {};
  action.sa_handler = &IgnoreSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);   // without SA_RESTART

  const std::vector<platform::Frame> frames = Show(2);
  int checks = 0;
  bool stopped = false;
  std::thread reader;
  {
    host::FrameWriter writer(folder.string(), 1, 1, [&] {
      ++checks;
      throw std::runtime_error("stop");
    });
    writer.Write(frames[0]);
    const pthread_t show = pthread_self();
    std::thread signaller([show] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(show, SIGUSR1);
    });
    try {
      writer.Write(frames[1]);
    } catch (const std::runtime_error& e) {
      stopped = std::string(e.what()) == "stop";
    }
    signaller.join();
    // Let the worker through the pipe, so the writer can end.
    reader = std::thread([&] { Slurp(pipe); });
  }
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(checks, 1);
}

// --- the seed-1 show ---------------------------------------------------------

bool Regen() {
  for (const std::string& a : testing::internal::GetArgvs())
    if (a == "--regen") return true;
  return false;
}

// The seed-1 show's frame files, by blocks of 1,000 refreshes: the files, their
// bytes and a CRC-32 of the files one after another.
TEST_F(FrameWriterTest, FramesGoldenSeedOneFilesAreUnchanged) {
  const fs::path folder = dir_ / "show";
  const std::string cmd = BUILD_DIR "/intro --headless --seed 1 --frames " + folder.string() + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<std::string> names = Names(folder);
  std::string figures = "# first\tlast\tfiles\tbytes\tcrc32 (regenerate: intro_tests --gtest_filter='*Golden*' --regen)\n";
  for (size_t first = 0; first < names.size(); first += 1000) {
    const size_t end = std::min(names.size(), first + 1000);
    uLong crc = crc32(0, nullptr, 0);
    size_t bytes = 0;
    for (size_t i = first; i < end; ++i) {
      EXPECT_EQ(names[i], fs::path(host::FrameWriter::PathFor("", i)).filename());
      const std::vector<uint8_t> file = Slurp(folder / names[i]);
      crc = crc32(crc, file.data(), uInt(file.size()));
      bytes += file.size();
    }
    char line[100];
    std::snprintf(line, sizeof line, "%zu\t%zu\t%zu\t%zu\t%08lx\n", first, end - 1, end - first, bytes, crc);
    figures += line;
  }
  const std::string path = SOURCE_DIR "/tests/golden/frames_seed1.txt";
  if (Regen()) {
    std::ofstream(path, std::ios::binary) << figures;
    GTEST_SKIP() << "regenerated " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(figures, expected.str());
}

}  // namespace
