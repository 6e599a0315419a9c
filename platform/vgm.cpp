#include "platform/vgm.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/input_file.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x206D6756;   // "Vgm "
constexpr size_t kOffEof = 0x04;
constexpr size_t kOffVersion = 0x08;
constexpr size_t kOffGd3 = 0x14;
constexpr size_t kOffTotalSamples = 0x18;
constexpr size_t kOffLoop = 0x1C;
constexpr size_t kOffLoopSamples = 0x20;
constexpr size_t kOffData = 0x34;
constexpr size_t kOffYm3812Clock = 0x50;
constexpr size_t kOldDataStart = 0x40;
constexpr uint32_t kWriterVersion = 0x151;
constexpr uint32_t kYm3812Clock = 3'579'545;
constexpr size_t kWriterHeaderSize = 0x80;

// Command bytes.
constexpr uint8_t kCmdYm3812 = 0x5A;
constexpr uint8_t kCmdWait = 0x61;
constexpr uint8_t kCmdWait60 = 0x62;
constexpr uint8_t kCmdWait50 = 0x63;
constexpr uint8_t kCmdEnd = 0x66;
constexpr uint8_t kCmdDataBlock = 0x67;
constexpr uint8_t kCmdPcmRamWrite = 0x68;
constexpr uint16_t kSamplesPer60Hz = 735;
constexpr uint16_t kSamplesPer50Hz = 882;

std::string Hex(size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%zX", v);
  return buf;
}

[[noreturn]] void Fail(size_t offset, const std::string& what) {
  throw VgmError("offset " + Hex(offset) + ": " + what);
}

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The chip a skipped command byte addresses (for the report).
std::string ChipOf(uint8_t cmd) {
  static const char* const kFm[16] = {
      "", "YM2413", "YM2612", "YM2612", "YM2151", "YM2203", "YM2608", "YM2608",
      "YM2610", "YM2610", "YM3812", "YM3526", "Y8950", "YMZ280B", "YMF262", "YMF262"};
  if (cmd == 0x4F || cmd == 0x50 || cmd == 0x30 || cmd == 0x3F) return "SN76489";
  if (cmd >= 0x51 && cmd <= 0x5F) return kFm[cmd - 0x50];
  if (cmd >= 0xA1 && cmd <= 0xAF) return std::string("second ") + kFm[cmd - 0xA0];
  if (cmd == 0xA0) return "AY8910";
  if (cmd >= 0x80 && cmd <= 0x8F) return "YM2612 DAC";
  if (cmd >= 0x90 && cmd <= 0x95) return "DAC stream control";
  if (cmd == kCmdDataBlock) return "data block";
  if (cmd == kCmdPcmRamWrite) return "PCM RAM";
  switch (cmd) {
    case 0xB0: return "RF5C68";
    case 0xB1: return "RF5C164";
    case 0xB2: return "PWM";
    case 0xB3: return "GameBoy DMG";
    case 0xB4: return "NES APU";
    case 0xB5: return "MultiPCM";
    case 0xB6: return "uPD7759";
    case 0xB7: return "OKIM6258";
    case 0xB8: return "OKIM6295";
    case 0xB9: return "HuC6280";
    case 0xBA: return "K053260";
    case 0xBB: return "Pokey";
    case 0xBC: return "WonderSwan";
    case 0xBD: return "SAA1099";
    case 0xBE: return "ES5506";
    case 0xBF: return "GA20";
    case 0xC0: return "Sega PCM";
    case 0xC1: return "RF5C68";
    case 0xC2: return "RF5C164";
    case 0xC3: return "MultiPCM";
    case 0xC4: return "QSound";
    case 0xC5: return "SCSP";
    case 0xC6: return "WonderSwan";
    case 0xC7: return "VSU";
    case 0xC8: return "X1-010";
    case 0xD0: return "YMF278B";
    case 0xD1: return "YMF271";
    case 0xD2: return "SCC1";
    case 0xD3: return "K054539";
    case 0xD4: return "C140";
    case 0xD5: return "ES5503";
    case 0xD6: return "ES5506";
    case 0xE0: return "PCM seek";
    case 0xE1: return "C352";
    default: break;
  }
  return "chip " + Hex(cmd);
}

// Length in bytes (command byte included) of a command that is skipped, or 0
// for a byte that is no command.
size_t SkippedLength(uint8_t cmd) {
  if (cmd >= 0x30 && cmd <= 0x3F) return 2;
  if (cmd >= 0x40 && cmd <= 0x4E) return 3;
  if (cmd == 0x4F || cmd == 0x50) return 2;
  if (cmd >= 0x51 && cmd <= 0x5F) return 3;
  if (cmd >= 0x80 && cmd <= 0x8F) return 1;
  switch (cmd) {
    case 0x90: case 0x91: case 0x95: return 5;
    case 0x92: return 6;
    case 0x93: return 11;
    case 0x94: return 2;
    default: break;
  }
  if (cmd >= 0xA0 && cmd <= 0xBF) return 3;
  if (cmd >= 0xC0 && cmd <= 0xDF) return 4;
  if (cmd >= 0xE0) return 5;
  return 0;
}

}  // namespace

VgmSong ParseVgm(std::span<const uint8_t> b) {
  if (b.size() < kOldDataStart) Fail(b.size(), "file ends inside the header (" + std::to_string(b.size()) + " bytes)");
  if (Le32(b, 0) != kMagic) Fail(0, "not a VGM file (no \"Vgm \" signature)");
  VgmSong song;
  song.version = Le32(b, kOffVersion);
  if (song.version < 0x100 || song.version > 0x171)
    Fail(kOffVersion, "unsupported VGM version " + Hex(song.version));
  song.total_samples = Le32(b, kOffTotalSamples);

  // The file's own end: the EOF offset, when it is sane, bounds the data.
  size_t end = b.size();
  const uint64_t eof = uint64_t(Le32(b, kOffEof)) + kOffEof;
  if (eof > kOffEof && eof < end) end = size_t(eof);

  size_t pos = kOldDataStart;
  if (song.version >= 0x150) {
    const uint32_t rel = Le32(b, kOffData);
    if (rel != 0) {
      const uint64_t start = uint64_t(rel) + kOffData;
      if (start < kOffData + 4 || start >= end) Fail(kOffData, "data offset " + Hex(size_t(start)) + " lies outside the file");
      pos = size_t(start);
    }
  }
  if (song.version >= 0x151 && pos >= kOffYm3812Clock + 4) song.ym3812_clock = Le32(b, kOffYm3812Clock) & 0x3FFFFFFF;
  (void)kOffGd3;
  if (const uint32_t rel = Le32(b, kOffLoop); rel != 0) {
    const uint64_t at = uint64_t(rel) + kOffLoop;
    if (at < pos || at >= end) Fail(kOffLoop, "loop offset " + Hex(size_t(at)) + " lies outside the command stream");
    song.loop_offset = size_t(at);
    song.loop_samples = Le32(b, kOffLoopSamples);
  }
  bool loop_found = false;

  uint64_t time = 0;
  auto need = [&](size_t n, uint8_t cmd) {
    if (end - pos < n)
      Fail(pos, "command " + Hex(cmd) + " needs " + std::to_string(n) + " bytes, the file ends after " +
                    std::to_string(end - pos));
  };
  // Each round consumes at least one byte, so the loop ends.
  while (true) {
    if (pos >= end) Fail(pos, "the command stream ends without an end command (66h)");
    if (pos == song.loop_offset) {
      song.loop_time = time;
      song.loop_write = song.writes.size();
      loop_found = true;
    }
    const uint8_t cmd = b[pos];
    if (cmd == kCmdEnd) break;
    if (cmd == kCmdYm3812) {
      need(3, cmd);
      song.writes.push_back({time, b[pos + 1], b[pos + 2]});
      pos += 3;
    } else if (cmd == kCmdWait) {
      need(3, cmd);
      time += uint32_t(b[pos + 1]) | uint32_t(b[pos + 2]) << 8;
      pos += 3;
    } else if (cmd == kCmdWait60) {
      time += kSamplesPer60Hz;
      pos += 1;
    } else if (cmd == kCmdWait50) {
      time += kSamplesPer50Hz;
      pos += 1;
    } else if (cmd >= 0x70 && cmd <= 0x7F) {
      time += (cmd & 0x0F) + 1;
      pos += 1;
    } else if (cmd == kCmdDataBlock) {
      need(7, cmd);
      if (b[pos + 1] != kCmdEnd) Fail(pos + 1, "data block without its 66h marker");
      const uint32_t size = Le32(b, pos + 3) & 0x7FFFFFFF;
      if (end - pos - 7 < size)
        Fail(pos, "data block of " + std::to_string(size) + " bytes runs past the end of the file");
      ++song.skipped[ChipOf(cmd)];
      pos += 7 + size_t(size);
    } else if (cmd == kCmdPcmRamWrite) {
      need(12, cmd);
      ++song.skipped[ChipOf(cmd)];
      pos += 12;
    } else if (const size_t n = SkippedLength(cmd); n != 0) {
      need(n, cmd);
      ++song.skipped[ChipOf(cmd)];
      if (cmd >= 0x80 && cmd <= 0x8F) time += cmd & 0x0F;   // a DAC write that also waits
      pos += n;
    } else {
      Fail(pos, "unknown command " + Hex(cmd));
    }
  }
  song.end_time = time;
  if (song.loop_offset != 0 && !loop_found)
    Fail(kOffLoop, "loop offset " + Hex(song.loop_offset) + " is not at the start of a command");
  return song;
}

std::vector<uint8_t> Gunzip(std::span<const uint8_t> bytes, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw VgmError("offset 0x0: cannot start gzip decoder");
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = uInt(bytes.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Room for one byte past the limit tells data that inflates beyond it.
    const size_t chunk = std::min<size_t>(limit + 1 - out.size(), 1 << 16);
    const size_t before = out.size();
    out.resize(before + chunk);
    z.next_out = out.data() + before;
    z.avail_out = uInt(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(before + (chunk - z.avail_out));
    if (out.size() > limit) {
      inflateEnd(&z);
      throw VgmError("offset " + Hex(limit) + ": the compressed data inflates to more than " + SizeText(limit) +
                     ", the most a VGM log may take");
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      const size_t at = size_t(z.total_in);
      inflateEnd(&z);
      throw VgmError("offset " + Hex(at) + ": corrupt gzip data (compressed offset)");
    }
    if (z.avail_in == 0 && z.avail_out != 0) {
      const size_t at = size_t(z.total_in);
      inflateEnd(&z);
      throw VgmError("offset " + Hex(at) + ": gzip data ends early (compressed offset)");
    }
  }
  inflateEnd(&z);
  return out;
}

VgmSong LoadVgm(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadInputFile(path, kMaxVgmBytes, "a VGM log");
  } catch (const InputFileError& e) {
    throw VgmError(e.what());
  }
  try {
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) bytes = Gunzip(bytes, kMaxVgmBytes);
    return ParseVgm(bytes);
  } catch (const VgmError& e) {
    throw VgmError(path + ": " + e.what());
  }
}

// --- writer --------------------------------------------------------------------

void VgmWriter::Add(uint64_t time, uint8_t reg, uint8_t value) {
  if (!writes_.empty() && time < writes_.back().time)
    throw std::invalid_argument("VgmWriter: write at " + std::to_string(time) + " after one at " +
                                std::to_string(writes_.back().time));
  writes_.push_back({time, reg, value});
}

std::vector<uint8_t> VgmWriter::Bytes(uint64_t total_samples) const {
  if (!writes_.empty()) total_samples = std::max(total_samples, writes_.back().time);
  std::vector<uint8_t> out(kWriterHeaderSize, 0);
  uint64_t now = 0;
  auto wait = [&](uint64_t until) {
    while (now < until) {
      const uint64_t d = std::min<uint64_t>(until - now, 0xFFFF);
      if (d <= 16) {
        out.push_back(uint8_t(0x70 + d - 1));
      } else if (d == kSamplesPer60Hz) {
        out.push_back(kCmdWait60);
      } else if (d == kSamplesPer50Hz) {
        out.push_back(kCmdWait50);
      } else {
        out.push_back(kCmdWait);
        out.push_back(uint8_t(d));
        out.push_back(uint8_t(d >> 8));
      }
      now += d;
    }
  };
  for (const VgmWrite& w : writes_) {
    wait(w.time);
    out.push_back(kCmdYm3812);
    out.push_back(w.reg);
    out.push_back(w.value);
  }
  wait(total_samples);
  out.push_back(kCmdEnd);

  PutLe32(out, 0, kMagic);
  PutLe32(out, kOffEof, uint32_t(out.size() - kOffEof));
  PutLe32(out, kOffVersion, kWriterVersion);
  PutLe32(out, kOffGd3, 0);   // no tag
  PutLe32(out, kOffTotalSamples, uint32_t(std::min<uint64_t>(total_samples, 0xFFFFFFFF)));
  PutLe32(out, kOffData, uint32_t(kWriterHeaderSize - kOffData));
  PutLe32(out, kOffYm3812Clock, kYm3812Clock);
  return out;
}

void VgmWriter::Save(const std::string& path, uint64_t total_samples) const {
  Save(OutputFile(path), total_samples);
}

void VgmWriter::Save(OutputFile file, uint64_t total_samples) const {
  const std::vector<uint8_t> bytes = Bytes(total_samples);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace platform
