// The asset converters (run as the build runs them, on small fixtures) and the
// built-in end-screen and sample data they produce.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "assets/endscreen/endscreen.h"
#include "assets/samples/samples.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

struct Result {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Runs one of the build's converters with the given arguments; `shell` goes
// before the command (e.g. a ulimit).
Result RunTool(const std::string& tool, const std::string& arguments, const std::string& shell = "") {
  const std::string command = shell + std::string(BUILD_DIR) + "/" + tool + " " + arguments + " 2>&1";
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 512> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A converter run under this limit of address space (1 GiB) fails where it
// would make room for a huge image before looking at the rest of the file.
constexpr const char* kMemoryLimit = "ulimit -v 1048576; ";
// The sanitizers reserve terabytes of address space for their shadow memory,
// so no run under the limit works with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the first `= { ... }` array in a generated source.
Bytes ArrayBytes(const std::string& source) {
  Bytes bytes;
  const size_t open = source.find("= {");
  const size_t close = source.find("};", open);
  if (open == std::string::npos || close == std::string::npos) return bytes;
  const std::string body = source.substr(open, close - open);
  const std::regex hex("0x([0-9a-f]{2})");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator(); ++it)
    bytes.push_back(uint8_t(std::stoi((*it)[1].str(), nullptr, 16)));
  return bytes;
}

// A scratch directory for one test's fixture files, with the conversion's
// output path beside them.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart test runs of several build trees at once.
    dir_ = fs::path(::testing::TempDir()) /
           ("asset_tools_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& contents) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
  }
  std::string Write(const std::string& name, const Bytes& contents) {
    return Write(name, std::string(contents.begin(), contents.end()));
  }
  std::string Out() const { return (dir_ / "out.cpp").string(); }

  fs::path dir_;
};

// --- bitimage -----------------------------------------------------------------

// 16 x 2: row 0 lights the leftmost and the rightmost pixel, row 1 the left half.
constexpr const char kPlainPbm[] =
    "P1\n"
    "# a comment\n"
    "16 2\n"
    "1 0 0 0 0 0 0 0  0 0 0 0 0 0 0 1\n"
    "1111111100000000\n";

TEST_F(ConverterTest, BitimagePacksRowsMostSignificantBitLeftmost) {
  const std::string plain = Write("plain.pbm", kPlainPbm);
  const Bytes raw_pixels = {0x80, 0x01, 0xFF, 0x00};
  Bytes raw = {'P', '4', '\n', '1', '6', ' ', '2', '\n'};
  raw.insert(raw.end(), raw_pixels.begin(), raw_pixels.end());
  const std::string packed = Write("raw.pbm", raw);
  for (const std::string& in : {plain, packed}) {
    SCOPED_TRACE(in);
    const Result r = RunTool("bitimage", "--in " + in + " --out " + Out() +
                                             " --name Banner --width 16 --height 2");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string source = ReadText(Out());
    EXPECT_EQ(source.rfind("// generated from " + in, 0), 0u) << source;
    EXPECT_NE(source.find("do not edit"), std::string::npos);
    EXPECT_NE(source.find("const uint8_t Banner[4]"), std::string::npos);
    EXPECT_EQ(ArrayBytes(source), raw_pixels);
  }
}

// A header may promise up to 65535 x 65535 pixels: one that promises more than
// the file holds is refused with the usual message, in a few megabytes.
TEST_F(ConverterTest, BitimageRefusesAHeaderBeyondTheFileWithinLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  struct Case {
    const char* what;
    Bytes pbm;
    const char* expected;
  } cases[] = {
      {"plain", {'P', '1', '\n', '6', '5', '5', '3', '5', ' ', '6', '5', '5', '3', '5', '\n', '1', ' ', '0', '\n'},
       ":3: the image ends after 2 of its 4294836225 pixels"},
      {"raw", {'P', '4', '\n', '6', '5', '5', '3', '5', ' ', '6', '5', '5', '3', '5', '\n', 0x80, 0x01},
       ":3: the raster holds 2 bytes, expected 536862720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Write("huge.pbm", c.pbm);
    const Result r = RunTool("bitimage", "--in " + in + " --out " + Out() + " --name B --width 65535 --height 65535",
                             kMemoryLimit);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output.rfind(in + c.expected, 0), 0u) << r.output;
  }
}

TEST_F(ConverterTest, BitimagePadsNarrowRowsOnRequest) {
  const std::string in = Write("narrow.pbm", "P1\n12 1\n1 1 1 1 1 1 1 1 1 0 0 1\n");
  const Result r = RunTool("bitimage", "--in " + in + " --out " + Out() +
                                           " --name B --width 12 --height 1 --pad");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ArrayBytes(ReadText(Out())), (Bytes{0xFF, 0x90}));
}

TEST_F(ConverterTest, BitimageRejectsBadInputWithFileAndLine) {
  struct Case {
    const char* what;
    const char* pbm;
    const char* size;  // --width W --height H
    const char* expected;
  } cases[] = {
      {"a stray character", "P1\n8 2\n1 0 1 0 1 0 1 0\n0 0 2 0 0 0 0 0\n", "8 2", ":4: unexpected '2'"},
      {"too few pixels", "P1\n8 2\n1 0 1 0 1 0 1 0\n", "8 2", ":3: the image ends after 8 of its 16 pixels"},
      {"other size", "P1\n# c\n8 1\n1 0 1 0 1 0 1 0\n", "8 2", ":3: the image is 8 x 1, expected 8 x 2"},
      {"width not whole bytes", "P1\n4 1\n1 0 1 0\n", "4 1", ":2: the width 4 is not a multiple of 8"},
      {"not a PBM", "P2\n8 1\n", "8 1", ":1: not a PBM image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Write("bad.pbm", c.pbm);
    std::string size = c.size;
    size.replace(size.find(' '), 1, " --height ");
    const Result r = RunTool("bitimage", "--in " + in + " --out " + Out() + " --name B --width " + size);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output.rfind(in + c.expected, 0), 0u) << r.output;
    EXPECT_FALSE(fs::exists(Out()));
  }
}

// A list of images is packed back to back into one array, in the order given;
// every image needs its own size.
TEST_F(ConverterTest, BitimagePacksAListOfImagesBackToBack) {
  const std::string first = Write("first.pbm", kPlainPbm);
  const std::string second = Write("second.pbm", "P1\n8 1\n0 1 0 1 0 1 0 1\n");
  const Result r = RunTool("bitimage", "--in " + first + "," + second + " --out " + Out() +
                                           " --name Block --width 16,8 --height 2,1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string source = ReadText(Out());
  EXPECT_NE(source.find("const uint8_t Block[5]"), std::string::npos);
  EXPECT_EQ(ArrayBytes(source), (Bytes{0x80, 0x01, 0xFF, 0x00, 0x55}));

  const Result short_list = RunTool("bitimage", "--in " + first + "," + second + " --out " + Out() +
                                                    " --name Block --width 16,8 --height 2");
  EXPECT_NE(short_list.exit_code, 0);
  const Result wrong = RunTool("bitimage", "--in " + first + "," + second + " --out " + Out() +
                                               " --name Block --width 16,16 --height 2,1");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.output.rfind(second + ":2: the image is 8 x 1, expected 16 x 1", 0), 0u) << wrong.output;
}

// --- sprite -------------------------------------------------------------------

void AppendBigEndian(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void AppendChunk(Bytes& out, const char* type, const Bytes& data) {
  AppendBigEndian(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  AppendBigEndian(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit PNG of the given colour type (3 = indexed, 0 = grey).
Bytes MakePng(int width, int height, int colour_type, const Bytes& pixels, const Bytes& palette) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  AppendBigEndian(header, uint32_t(width));
  AppendBigEndian(header, uint32_t(height));
  header.insert(header.end(), {8, uint8_t(colour_type), 0, 0, 0});
  AppendChunk(out, "IHDR", header);
  if (!palette.empty()) AppendChunk(out, "PLTE", palette);
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type none
    raw.insert(raw.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
  }
  uLongf size = compressBound(uLong(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", {});
  return out;
}

// Four entries: black, white, mid grey (128 -> DAC 32), and (255, 0, 64).
const Bytes kPalette = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 64};

TEST_F(ConverterTest, SpriteEmitsIndicesAndSixBitPalette) {
  const Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0};
  const std::string in = Write("sprite.png", MakePng(4, 2, 3, pixels, kPalette));
  const Result r = RunTool("sprite", "--in " + in + " --out " + Out() +
                                         " --name Sprite --width 4 --height 2 --max-index 3"
                                         " --palette SpritePalette --palette-entries 5");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string source = ReadText(Out());
  EXPECT_EQ(ArrayBytes(source), pixels);
  const size_t palette_at = source.find("const uint8_t SpritePalette[15]");
  ASSERT_NE(palette_at, std::string::npos) << source;
  EXPECT_EQ(ArrayBytes(source.substr(palette_at)),
            (Bytes{0, 0, 0, 63, 63, 63, 32, 32, 32, 63, 0, 16, 0, 0, 0}));
}

TEST_F(ConverterTest, SpriteRejectsBadInputWithFileAndLine) {
  struct Case {
    const char* what;
    Bytes png;
    const char* expected;
  } cases[] = {
      {"index above the maximum", MakePng(2, 3, 3, {1, 1, 1, 1, 0, 3}, kPalette),
       ":3: pixel (1, 2) has index 3, above the maximum 2"},
      {"not indexed", MakePng(2, 3, 0, {1, 1, 1, 1, 0, 3}, {}), ":1: not an indexed (palette) PNG"},
      {"other size", MakePng(3, 2, 3, {1, 1, 1, 1, 0, 0}, kPalette), ":1: the image is 3 x 2, expected 2 x 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Write("bad.png", c.png);
    const Result r = RunTool("sprite", "--in " + in + " --out " + Out() +
                                           " --name S --width 2 --height 3 --max-index 2");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output.rfind(in + c.expected, 0), 0u) << r.output;
  }
}

// An IHDR may promise up to 2^31 - 1 pixels each way: an image larger than the
// file could hold (deflate packs at most 1032 bytes into one) is refused
// before its pixels are given room.
TEST_F(ConverterTest, SpriteRefusesAnImageLargerThanTheFileCanHoldWithinLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  Bytes png = MakePng(2, 1, 3, {0, 1}, kPalette);
  // IHDR: its type at 12, width at 16, height at 20, CRC (of type and data) at 29.
  Bytes size;
  AppendBigEndian(size, 40000);
  AppendBigEndian(size, 40000);
  std::copy(size.begin(), size.end(), png.begin() + 16);
  Bytes crc;
  AppendBigEndian(crc, uint32_t(crc32(0, png.data() + 12, 17)));
  std::copy(crc.begin(), crc.end(), png.begin() + 29);
  const std::string in = Write("huge.png", png);
  const Result r = RunTool("sprite", "--in " + in + " --out " + Out() + " --name S --width 40000 --height 40000",
                           kMemoryLimit);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output.rfind(in + ":1: damaged PNG: the image is 40000 x 40000, more than the file can hold", 0), 0u)
      << r.output;
}

// --- contactsheet -------------------------------------------------------------

TEST_F(ConverterTest, ContactSheetPlacesScaledFramesInAGridWithCaptions) {
  // Two 4 x 2 frames: the first all entry 1 (white), the second all entry 3.
  const std::string a = Write("a.png", MakePng(4, 2, 3, Bytes(8, 1), kPalette));
  const std::string b = Write("b.png", MakePng(4, 2, 3, Bytes(8, 3), kPalette));
  const std::string sheet = (dir_ / "sheet.png").string();
  const Result r = RunTool("contactsheet", "--out " + sheet + " --columns 2 --scale 2 A=" + a + " B=" + b);
  ASSERT_EQ(r.exit_code, 0) << r.output;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, sheet.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  // Gap 8, cells 8 wide and 4 high, a 16-row caption strip under each.
  ASSERT_EQ(image.width, 8u + 2 * (8 + 8));
  ASSERT_EQ(image.height, 8u + 4 + 16 + 8);
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  const auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * image.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(8, 8), (std::array<int, 3>{255, 255, 255}));   // frame A's first pixel
  EXPECT_EQ(at(15, 11), (std::array<int, 3>{255, 255, 255}));  // and its last, scaled
  EXPECT_EQ(at(24, 8), (std::array<int, 3>{255, 0, 64}));      // frame B, second column
  EXPECT_EQ(at(16, 8), (std::array<int, 3>{24, 24, 28}));      // the gap between them
  int caption_ink = 0;  // the captions' letters are drawn in light grey
  for (int y = 16; y < 28; ++y)
    for (int x = 8; x < 16; ++x) caption_ink += at(x, y)[0] == 235;
  EXPECT_GT(caption_ink, 0);
}

TEST_F(ConverterTest, ContactSheetRejectsBadArguments) {
  const std::string a = Write("a.png", MakePng(4, 2, 3, Bytes(8, 1), kPalette));
  const std::string sheet = (dir_ / "sheet.png").string();
  struct Case {
    std::string arguments, expected;
  } cases[] = {
      {"--out " + sheet + " --columns zero A=" + a, "--columns wants a whole number"},
      {"--out " + sheet + " --scale 9 A=" + a, "--scale wants a whole number from 1 to 8"},
      {"--out " + sheet + " " + a, "want CAPTION=FRAME.png"},
      {"--out " + sheet, "usage:"},
      {"--out " + sheet + " A=" + (dir_ / "missing.png").string(), "missing.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = RunTool("contactsheet", c.arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(sheet));
  }
}

// --- sample -------------------------------------------------------------------

void AppendLittleEndian(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

Bytes MakeWav(uint32_t rate, int bits, const Bytes& data) {
  Bytes out = {'R', 'I', 'F', 'F'};
  AppendLittleEndian(out, uint32_t(36 + data.size()), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  AppendLittleEndian(out, 16, 4);
  AppendLittleEndian(out, 1, 2);  // PCM
  AppendLittleEndian(out, 1, 2);  // mono
  AppendLittleEndian(out, rate, 4);
  AppendLittleEndian(out, rate * uint32_t(bits / 8), 4);
  AppendLittleEndian(out, uint32_t(bits / 8), 2);
  AppendLittleEndian(out, uint32_t(bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  AppendLittleEndian(out, uint32_t(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST_F(ConverterTest, SampleKeepsTheBytesExactly) {
  const Bytes data = {128, 200, 0, 255, 60, 128, 128, 128};
  const std::string in = Write("s.wav", MakeWav(11111, 8, data));
  const Result r = RunTool("sample", "--in " + in + " --out " + Out() +
                                         " --name S --length 8 --rest 3 --rate 11111");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ArrayBytes(ReadText(Out())), data);
}

TEST_F(ConverterTest, SampleRejectsBadInputWithFileAndLine) {
  struct Case {
    const char* what;
    Bytes wav;
    const char* expected;
  } cases[] = {
      {"no rest at the end", MakeWav(11111, 8, {128, 1, 2, 3, 4, 128, 127, 128}),
       ":1: sample 6 is 127, but the last 3 must be rest bytes"},
      {"wrong length", MakeWav(11111, 8, {128, 128, 128}), ":1: holds 3 samples, expected 8"},
      {"16-bit", MakeWav(11111, 16, Bytes(16, 0)), ":1: need 8-bit unsigned mono PCM"},
      {"other rate", MakeWav(8000, 8, Bytes(8, 128)), ":1: made for 8000 Hz, expected 11111 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Write("bad.wav", c.wav);
    const Result r = RunTool("sample", "--in " + in + " --out " + Out() +
                                           " --name S --length 8 --rest 3 --rate 11111");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output.rfind(in + c.expected, 0), 0u) << r.output;
  }
}

// --- asciilines ---------------------------------------------------------------

TEST_F(ConverterTest, AsciiLinesEmitsOneArrayPerLine) {
  const std::string in = Write("t.txt", "Say \"hi\"\r\nback\\slash?\n");
  const Result r = RunTool("asciilines", "--in " + in + " --out " + Out() + " --name Line --lengths 8,11");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string source = ReadText(Out());
  EXPECT_NE(source.find("const char Line1[9] = \"Say \\\"hi\\\"\";"), std::string::npos) << source;
  EXPECT_NE(source.find("const char Line2[12] = \"back\\\\slash\\?\";"), std::string::npos) << source;
}

TEST_F(ConverterTest, AsciiLinesRejectsBadLinesWithFileAndLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
  } cases[] = {
      {"too short", "abcd\nabc\n", ":2: the line has 3 characters, expected 4"},
      {"beyond ASCII", "abcd\nab\xC3\xA9\n", ":2: column 3: a character beyond ASCII"},
      {"tab", "ab\tc\nabcd\n", ":1: column 3: control character 0x09"},
      {"extra line", "abcd\nabcd\n\n", ":3: an extra line"},
      {"missing line", "abcd\n", ":1: the file ends after this line; expected 2 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Write("bad.txt", c.text);
    const Result r = RunTool("asciilines", "--in " + in + " --out " + Out() + " --name L --lengths 4,4");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output.rfind(in + c.expected, 0), 0u) << r.output;
  }
}

// --- the built-in data ----------------------------------------------------------

TEST(EndScreenAssets, BannerHasLetteringInEveryRow) {
  for (int row = 0; row < 5; ++row) {
    int lit = 0;
    for (int b = 0; b < 10; ++b) lit += __builtin_popcount(intro::EndBanner[row * 10 + b]);
    EXPECT_GT(lit, 20) << "row " << row;
    EXPECT_LT(lit, 70) << "row " << row;
  }
}

TEST(EndScreenAssets, SpriteUsesTheGreyRampWithTransparency) {
  const auto* begin = std::begin(intro::EndScreenSprite);
  const auto* end = std::end(intro::EndScreenSprite);
  EXPECT_LE(*std::max_element(begin, end), 63);
  const auto transparent = std::count(begin, end, 0);
  EXPECT_GT(transparent, 100);
  EXPECT_LT(transparent, 1598 - 500);
}

TEST(EndScreenAssets, FarewellLinesArePrintableAsciiOfTheirLengths) {
  const struct {
    const char* text;
    size_t length;
  } lines[] = {{intro::FarewellLine1, 79}, {intro::FarewellLine2, 76}, {intro::FarewellLine3, 79}};
  for (const auto& line : lines) {
    ASSERT_EQ(std::strlen(line.text), line.length) << line.text;
    for (size_t i = 0; i < line.length; ++i) {
      EXPECT_GE(line.text[i], 32) << line.text;
      EXPECT_LE(line.text[i], 126) << line.text;
    }
  }
}

// The bytes of a WAV file's data chunk.
Bytes WavData(const fs::path& path) {
  const std::string file = ReadText(path);
  const size_t at = file.find("data", 12);
  if (at == std::string::npos || at + 8 > file.size()) return {};
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(file[at + 4 + size_t(i)]);
  return Bytes(file.begin() + long(at + 8), file.begin() + long(std::min(file.size(), at + 8 + size)));
}

TEST(SampleAssets, SamplesAreTheirSourcesEndingInRest) {
  const struct {
    const char* wav;
    const uint8_t* data;
    size_t length;
  } samples[] = {
      {"opening.wav", intro::OpeningSampleData, sizeof intro::OpeningSampleData},
      {"word.wav", intro::WordSampleData, sizeof intro::WordSampleData},
      {"closing.wav", intro::ClosingSampleData, sizeof intro::ClosingSampleData},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.wav);
    const Bytes bytes(s.data, s.data + s.length);
    EXPECT_EQ(bytes, WavData(fs::path(SOURCE_DIR) / "assets/samples" / s.wav));
    EXPECT_TRUE(std::all_of(bytes.end() - 22, bytes.end(), [](uint8_t b) { return b == 128; }));
    // Loud, but not clipped.
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.end());
    EXPECT_GT(*high - *low, 160);
    EXPECT_GT(*low, 0);
    EXPECT_LT(*high, 255);
  }
}

}  // namespace
