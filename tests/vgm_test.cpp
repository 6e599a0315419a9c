// VGM logs (reader, writer, rendering through the chip) and WAV files.
#include "platform/vgm.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/opl2/vgm_render.h"
#include "platform/opl2/ym3812.h"
#include "platform/wav_writer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Stores v least significant byte first, so 0x151 goes in as 51 01 00 00. The vector must already
// hold the bytes at .. at+3, since nothing here grows it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A VGM image: a header of `header_size` bytes for `version`, then `body`.
std::vector<uint8_t> MakeVgm(uint32_t version, const std::vector<uint8_t>& body, size_t header_size = 0x80) {
  // Fields not set below stay zero, which the tests rely on for a missing clock or data offset.
  std::vector<uint8_t> b(header_size + body.size(), 0);
  std::memcpy(b.data(), "Vgm ", 4);
  Put32(b, 0x08, version);
  // The data offset counts from its own field, not from the start of the file: a 0x80-byte header
  // stores 0x4C.
  if (version >= 0x150) Put32(b, 0x34, uint32_t(header_size - 0x34));
  if (version >= 0x151 && header_size > 0x54) Put32(b, 0x50, 3'579'545);
  std::copy(body.begin(), body.end(), b.begin() + long(header_size));
  // This too is relative to its field: the file size less the four bytes before it.
  Put32(b, 0x04, uint32_t(b.size() - 4));
  return b;
}

// The process id keeps test runs that share the temporary folder from touching each other's files.
fs::path TempPath(const std::string& name) {
  return fs::temp_directory_path() / ("vgm_test_" + std::to_string(::getpid()) + "_" + name);
}

// The temporaries an OutputFile for `target` made beside it that are still there.
int Temporaries(const fs::path& target) {
  // For a target "out.vgm" this counts names such as ".out.vgm.<something>.tmp" in the same
  // folder.
  const std::string prefix = "." + target.filename().string() + ".";
  int n = 0;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++n;
  }
  return n;
}

TEST(VgmReader, KeepsYm3812WritesAtTheirTicksAndSkipsOtherChips) {
  const std::vector<uint8_t> body = {
      0x5A, 0x20, 0x01,                         // t=0
      0x5A, 0xB0, 0x31,                         // t=0: same instant
      0x61, 0x10, 0x01,                         // wait 272
      0x52, 0x28, 0xF0,                         // YM2612: skipped
      0x50, 0x9F,                               // SN76489: skipped
      0x62,                                     // wait 735
      0x5A, 0xA0, 0x44,                         // t=1007
      0x63,                                     // wait 882
      0x75,                                     // wait 6
      0x67, 0x66, 0x00, 0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC,   // data block
      0xE0, 0x00, 0x00, 0x00, 0x00,             // PCM seek
      0x83,                                     // YM2612 DAC write + wait 3
      0xAA, 0x20, 0x01,                         // second YM3812: skipped
      0x5A, 0xB0, 0x11,                         // t=1898
      0x66,
  };
  // The waits add up to 272 + 735 = 1007 for the third write, then 882 + 6 + 3 = 1898 for the
  // last. A 7xh wait is its low digit plus one, while the wait in 8xh is the digit itself, so 75h
  // gives 6 but 83h gives 3. No wait follows the last write, so the end time equals its time.
  const VgmSong song = ParseVgm(MakeVgm(0x151, body));
  EXPECT_EQ(song.version, 0x151u);
  EXPECT_EQ(song.ym3812_clock, 3'579'545u);
  const std::vector<VgmWrite> expected = {{0, 0x20, 0x01}, {0, 0xB0, 0x31}, {1007, 0xA0, 0x44}, {1898, 0xB0, 0x11}};
  EXPECT_EQ(song.writes, expected);
  EXPECT_EQ(song.end_time, 1898u);
  // Skipped commands are counted by name. The maps are compared whole, so an extra name or a wrong
  // count fails as well.
  const std::map<std::string, uint64_t> skipped = {{"YM2612", 1},     {"SN76489", 1},   {"data block", 1},
                                                   {"PCM seek", 1},   {"YM2612 DAC", 1}, {"second YM3812", 1}};
  EXPECT_EQ(song.skipped, skipped);
}

TEST(VgmReader, OldVersionsStartAt40h) {
  // The 0x40-byte header has its data offset field at zero, so the reader has to fall back to 40h.
  // The 70h after the write waits one tick, which gives the end time of 1.
  const VgmSong song = ParseVgm(MakeVgm(0x110, {0x5A, 0x01, 0x20, 0x70, 0x66}, 0x40));
  EXPECT_EQ(song.ym3812_clock, 0u);   // no clock field before 1.51
  ASSERT_EQ(song.writes.size(), 1u);
  EXPECT_EQ(song.end_time, 1u);
}

TEST(VgmReader, MalformedFilesGiveWhatAndWhere) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> bad_magic = MakeVgm(0x151, {0x66});
  bad_magic[0] = 'X';
  std::vector<uint8_t> bad_offset = MakeVgm(0x151, {0x66});
  // Points to 0x34 + 0x10000, far past the end of a file that is 0x81 bytes long.
  Put32(bad_offset, 0x34, 0x10000);
  // Commands begin at 0x80, so a cut or overrunning command is reported at its first byte. The
  // missing end is reported where the next command would be (0x80 + 3), the unknown command after
  // the one-byte wait at 0x81, and the bad marker at the byte after 67h.
  const Case kCases[] = {
      {"short header", std::vector<uint8_t>(0x20, 0), "ends inside the header"},
      {"magic", bad_magic, "offset 0x0: not a VGM file"},
      {"version", MakeVgm(0x250, {0x66}), "offset 0x8: unsupported VGM version 0x250"},
      {"data offset", bad_offset, "offset 0x34: data offset"},
      {"cut write", MakeVgm(0x151, {0x5A, 0x20}), "offset 0x80: command 0x5A needs 3 bytes"},
      {"cut wait", MakeVgm(0x151, {0x61, 0x01}), "offset 0x80: command 0x61 needs 3 bytes"},
      {"no end", MakeVgm(0x151, {0x5A, 0x20, 0x01}), "offset 0x83: the command stream ends without"},
      {"unknown", MakeVgm(0x151, {0x70, 0x01, 0x66}), "offset 0x81: unknown command 0x1"},
      {"block overrun", MakeVgm(0x151, {0x67, 0x66, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x66}),
       "offset 0x80: data block of 255 bytes runs past"},
      {"block marker", MakeVgm(0x151, {0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66}),
       "offset 0x81: data block without its 66h marker"},
  };
  for (const Case& c : kCases) {
    try {
      ParseVgm(c.bytes);
      // Reached only when ParseVgm accepts the damaged bytes. An exception other than VgmError is
      // not caught here and fails the test too.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const VgmError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(VgmReader, TruncationAnywhereIsAnErrorNotACrash) {
  const std::vector<uint8_t> full =
      MakeVgm(0x151, {0x5A, 0x20, 0x01, 0x61, 0x10, 0x00, 0x67, 0x66, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02,
                      0xC0, 0x00, 0x00, 0x00, 0x93, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x66});
  // The whole file has to parse first, or the failures below would say nothing about the cuts.
  ASSERT_NO_THROW(ParseVgm(full));
  // The cuts fall in the header, inside commands and also between them. Even a cut between
  // commands must throw, because the closing 66h is gone.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
    EXPECT_THROW(ParseVgm(cut), VgmError) << n;
  }
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The spare 1024 bytes cover the gzip framing and small inputs that do not shrink, so a single
  // Z_FINISH call can reach the end of the stream.
  std::vector<uint8_t> out(in.size() + 1024);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(VgmReader, ReadsGzipCompressedFiles) {
  const std::vector<uint8_t> vgm = MakeVgm(0x171, {0x5A, 0xBD, 0x20, 0x62, 0x5A, 0xBD, 0x00, 0x66});
  const fs::path plain = TempPath("plain.vgm"), packed = TempPath("packed.vgz"), broken = TempPath("broken.vgz");
  std::vector<uint8_t> gz = Gzip(vgm);
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before LoadVgm opens it.
  std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(vgm.data()), long(vgm.size()));
  std::ofstream(packed, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()), long(gz.size()));
  std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()), long(gz.size() / 2));
  EXPECT_EQ(LoadVgm(packed.string()).writes, LoadVgm(plain.string()).writes);
  EXPECT_THROW(LoadVgm(broken.string()), VgmError);
  EXPECT_THROW(LoadVgm(TempPath("missing.vgm").string()), VgmError);
  // The unpacked image is 0x80 + 8 = 136 bytes, well over the limit of 16.
  EXPECT_THROW(Gunzip(gz, 16), VgmError);   // refuses to grow past its limit
  fs::remove(plain);
  fs::remove(packed);
  fs::remove(broken);
}

TEST(VgmWriter, WritesAVersion151LogThatReadsBack) {
  VgmWriter w;
  w.Add(0, 0x01, 0x20);
  w.Add(0, 0xB0, 0x31);
  w.Add(735, 0xA0, 0x44);     // a 60 Hz frame later
  // One 61h command holds 16 bits, at most 65,535 ticks, so this gap of 70,000 has to be split.
  w.Add(735 + 70'000, 0xB0, 0x11);   // more than one 61h wait
  w.Add(735 + 70'005, 0xBD, 0x00);
  // Times may not go backwards: 10 lies before the last write at 70,735 + 5. The refused write
  // must leave no trace, as the expected list below shows.
  EXPECT_THROW(w.Add(10, 0x01, 0x00), std::invalid_argument);
  // The argument is the end time of the log, so a closing wait of 100,000 - 70,740 = 29,260 ticks
  // follows the last write.
  const std::vector<uint8_t> bytes = w.Bytes(100'000);
  auto le32 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
  EXPECT_EQ(std::memcmp(bytes.data(), "Vgm ", 4), 0);
  EXPECT_EQ(le32(0x04), bytes.size() - 4);
  EXPECT_EQ(le32(0x08), 0x151u);
  EXPECT_EQ(le32(0x14), 0u);   // no GD3 tag
  EXPECT_EQ(le32(0x18), 100'000u);
  EXPECT_EQ(le32(0x50), 3'579'545u);
  const VgmSong song = ParseVgm(bytes);
  const std::vector<VgmWrite> expected = {
      {0, 0x01, 0x20}, {0, 0xB0, 0x31}, {735, 0xA0, 0x44}, {70'735, 0xB0, 0x11}, {70'740, 0xBD, 0x00}};
  EXPECT_EQ(song.writes, expected);
  EXPECT_EQ(song.end_time, 100'000u);
  EXPECT_EQ(song.total_samples, 100'000u);

  const fs::path path = TempPath("out.vgm");
  w.Save(path.string(), 100'000);
  // Save must have turned its temporary into the target by the time it returns.
  EXPECT_EQ(Temporaries(path), 0);
  EXPECT_EQ(LoadVgm(path.string()).writes, expected);
  fs::remove(path);
  EXPECT_THROW(w.Save((TempPath("no_such_dir") / "x.vgm").string(), 0), std::runtime_error);
}

TEST(VgmRender, LogTimeMapsToChipSamplesWithoutDrift) {
  // Writes take effect from the chip sample after the one nearest their time.
  EXPECT_EQ(ChipSampleOfVgmTime(0), 1u);
  EXPECT_EQ(ChipSampleOfVgmTime(1), 2u);     // 1.127 -> 1, +1
  EXPECT_EQ(ChipSampleOfVgmTime(44'100), 49'717u);   // 49,715.9 -> 49,716, +1
  // An hour shows up drift: rounding each second to 49,716 samples would give 178,977,600, which
  // is 350 too many.
  const uint64_t hour = 44'100ull * 3600;
  EXPECT_EQ(ChipSampleOfVgmTime(hour), 178'977'250ull + 1);   // 3,600 x 3,579,545 / 72
}

TEST(VgmRender, AppliesWritesAtTheirSampleAndStopsAtTheEnd) {
  VgmWriter w;
  // A sine on channel 0 keyed at t=441 (10 ms), keyed off at t=882.
  const uint8_t kSetup[][2] = {{0x20, 0x01}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F},
                               {0x40, 0x3F}, {0xA0, 0x41}, {0xC0, 0x00}};
  // Everything but the key-on is set at time 0, so the sound starts at the B0h write alone. That
  // write and the one at 882 differ only in bit 5, the key bit, so the pitch stays as it was.
  for (auto& r : kSetup) w.Add(0, r[0], r[1]);
  w.Add(441, 0xB0, 0x32);
  w.Add(882, 0xB0, 0x12);
  const VgmSong song = ParseVgm(w.Bytes(44'100));
  Ym3812 chip;
  std::vector<int16_t> out;
  // UINT64_MAX means no limit on samples. The samples arrive in blocks, which the callback joins
  // in order.
  const uint64_t n = RenderVgm(song, chip, UINT64_MAX, [&](const int16_t* s, size_t k) { out.insert(out.end(), s, s + k); });
  EXPECT_EQ(n, ChipSampleOfVgmTime(44'100));
  ASSERT_EQ(out.size(), n);
  // 441 ticks are 497.2 chip samples, rounded to 497, plus one: 498.
  const uint64_t on = ChipSampleOfVgmTime(441);
  // Silent up to and including the restart sample (a faint operator in its
  // negative half reads -1).
  for (uint64_t i = 0; i <= on; ++i) ASSERT_LE(std::abs(out[i]), 1) << i;
  EXPECT_NE(out[on + 2], 0);
  // A fresh chip is needed because the first one still carries the state of the rendered song. The
  // limit of 1000 samples cuts in long before the end of the song.
  Ym3812 again;
  EXPECT_EQ(RenderVgm(song, again, 1000, [](const int16_t*, size_t) {}), 1000u);
}

TEST(WavWriter, StreamsAndReadsBack) {
  for (int channels : {1, 2}) {
    const fs::path path = TempPath("out" + std::to_string(channels) + ".wav");
    std::vector<int16_t> samples;
    // The values run past 16 bits and wrap, so the data covers both signs and a wide range.
    for (int i = 0; i < 10'000 * channels; ++i) samples.push_back(int16_t(i * 37 - 30000));
    {
      WavWriter wav(path.string(), channels, 49'716);
      // The count is in frames, one sample per channel, which is why the second call starts at
      // 4000 * channels.
      wav.Write(samples.data(), 4000);
      // Until Close the data sits in a temporary beside the target, and the target's own name does
      // not exist yet.
      EXPECT_EQ(Temporaries(path), 1);
      EXPECT_FALSE(fs::exists(path));
      wav.Write(samples.data() + 4000 * channels, 6000);
      wav.Close();
    }
    EXPECT_EQ(Temporaries(path), 0);
    // 44 bytes of header, then two bytes for each sample.
    EXPECT_EQ(fs::file_size(path), 44u + samples.size() * 2);
    const WavData back = ReadWav(path.string());
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.sample_rate, 49'716u);
    EXPECT_EQ(back.samples, samples);
    fs::remove(path);
  }
}

TEST(WavWriter, WithoutCloseNothingIsLeftAndBadFilesAreReported) {
  const fs::path path = TempPath("dtor.wav");
  {
    // An exception or a stop on the way: the unfinished file never appears.
    WavWriter wav(path.string(), 1, 8000);
    const int16_t s[3] = {1, -2, 3};
    wav.Write(s, 3);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Temporaries(path), 0);
  // Carries the RIFF and WAVE marks but no valid chunks after them, so the reader has to look
  // beyond the marks.
  std::ofstream(path, std::ios::binary) << "RIFF....WAVEjunk";
  EXPECT_THROW(ReadWav(path.string()), std::runtime_error);
  fs::remove(path);
  EXPECT_THROW(WavWriter((TempPath("no_such_dir") / "x.wav").string(), 1, 8000), std::runtime_error);
}

}  // namespace
}  // namespace platform

namespace {

// vgm2wav as a user runs it: a good log renders, a damaged one gets one line
// naming the problem and a non-zero exit, and no output file is left behind.
TEST(Vgm2wav, RendersGoodFilesAndRefusesDamagedOnes) {
  const std::string stem = testing::TempDir() + "/vgm2wav_" + std::to_string(getpid());
  platform::VgmWriter writer;
  writer.Add(0, 0x20, 0x01);
  writer.Add(0, 0x40, 0x10);
  writer.Add(0, 0x60, 0xF0);
  writer.Add(0, 0x23, 0x01);   // the carrier: multiplier 1, loud, fast attack
  writer.Add(0, 0x43, 0x00);
  writer.Add(0, 0x63, 0xF0);
  writer.Add(0, 0xA0, 0x41);
  writer.Add(10, 0xB0, 0x32);
  // 22,050 ticks at 44,100 a second make the half second checked below.
  writer.Save(stem + ".vgm", 44100 / 2);
  // BUILD_DIR is a string literal joined to the next one when compiled. Standard error goes to a
  // file so that the message can be read back.
  const std::string run = BUILD_DIR "/vgm2wav " + stem + ".vgm " + stem + ".wav 2>" + stem + ".err";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const platform::WavData wav = platform::ReadWav(stem + ".wav");
  EXPECT_EQ(wav.channels, 1);
  EXPECT_NEAR(double(wav.samples.size()) / wav.sample_rate, 0.5, 0.01);
  int16_t peak = 0;
  for (int16_t s : wav.samples) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
  // A file of the right length could still be silent, so the loudness is checked as well.
  EXPECT_GT(peak, 1000);

  // Cut the file in the middle of its commands.
  std::ifstream in(stem + ".vgm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Dropping the last five bytes takes the closing 66h with them, so the stream has no end.
  std::ofstream(stem + "_cut.vgm", std::ios::binary) << bytes.substr(0, bytes.size() - 5);
  // An output left by an earlier run with the same process id would make the last check fail.
  std::remove((stem + "_cut.wav").c_str());
  const std::string bad = BUILD_DIR "/vgm2wav " + stem + "_cut.vgm " + stem + "_cut.wav 2>" + stem + ".err";
  EXPECT_NE(std::system(bad.c_str()), 0);
  std::ifstream err(stem + ".err");
  std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  // This check is needed for the next one: with an empty message, find gives npos and size() - 1
  // wraps to the same value, so the two would compare equal.
  EXPECT_FALSE(message.empty());
  // The first line feed must be the last character, which means exactly one line.
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_FALSE(std::ifstream(stem + "_cut.wav").good());
}

}  // namespace
