// VGA adapter: register file, DAC, beam timing and scan-out.
//
//   3C2h  write: miscellaneous output (bits 3-2 dot clock: 0 = 25.175 MHz,
//         1 = 28.322 MHz); 3CCh reads it back
//   3C4h/3C5h  sequencer index / data (01h clocking mode: bit 0 = 8-dot
//         characters, bit 3 = dot clock halved)
//   3CEh/3CFh  graphics controller index / data (05h bit 6 = 256-colour
//         shift, 06h bit 0 = graphics mode)
//   3D4h/3D5h  CRT controller index / data
//         00h horizontal total (-5)       01h horizontal display end (-1)
//         06h vertical total (low 8, -2)  07h overflow (bit 0 VT8, 1 VDE8,
//         2 VRS8, 3 VBS8, 5 VT9, 6 VDE9, 7 VRS9)
//         09h maximum scan line (bits 4-0 lines per row - 1, bit 7 double scan)
//         10h vertical retrace start      11h vertical retrace end (bits 3-0;
//         bit 7 protects registers 00h-07h, except bit 4 of 07h)
//         12h vertical display end (-1)   13h offset (bytes per row / 8 in
//         doubleword mode)
//   3C8h  DAC write index; 3C7h DAC read index
//   3C9h  DAC data: red, green, blue in turn (6 bits each); after blue the
//         index moves on to the next entry
//   3DAh  input status 1: bit 3 vertical retrace, bit 0 display inactive
//         (here: the vertical non-display area; horizontal blanking is not
//         modelled). Reading it resets the attribute controller flip-flop.
//   3C0h/3C1h  attribute controller (accepted, not used for scan-out)
//
// Geometry and refresh rate are derived from the register state, so a program
// that reprograms the CRTC gets the timing it asked for. The beam runs from
// line 0 (the first displayed line) to the vertical total; each time it
// reaches line 0 again in a graphics mode, the image (video memory as the
// CRTC scans it, plus the 256 DAC entries) is captured as one refresh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/device.h"

namespace platform {

// The 256 DAC entries the VGA BIOS loads for mode 13h, 6-bit red, green, blue.
extern const std::array<uint8_t, 768> kDefaultPalette;

struct Frame {
  uint64_t number = 0;       // refreshes captured before this one
  Time time = 0;             // when the display entered its active area
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;        // width * height palette indices
  std::array<uint8_t, 768> dac{};     // 6-bit components
};

struct VgaGeometry {
  bool graphics = false;
  int width = 0, height = 0;       // pixels shown
  int stride = 0;                  // bytes per pixel row in video memory
  int64_t dot_clock_hz = 0;
  int dots_per_line = 0;           // horizontal total in dots
  int vertical_total = 0;          // scan lines per frame
  int display_end = 0;             // first scan line not displayed
  int retrace_start = 0, retrace_end = 0;
  Time LineTime(int64_t lines) const;
  double RefreshHz() const { return double(dot_clock_hz) / (double(dots_per_line) * vertical_total); }
};

class Vga : public Device {
 public:
  Vga(uint8_t* memory, const Time* now);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  Time NextEvent() const override;
  void AdvanceTo(Time t) override;

  // BIOS INT 10h, AH = 00h (modes 03h and 13h).
  void SetMode(uint8_t mode);

  const VgaGeometry& geometry() const { return geometry_; }
  bool InRetrace(Time t) const;
  int ScanLine(Time t) const;
  const std::array<uint8_t, 768>& dac() const { return dac_; }
  uint8_t crtc(int index) const { return crtc_[index]; }
  uint8_t sequencer(int index) const { return sequencer_[index]; }
  uint8_t graphics(int index) const { return graphics_[index]; }
  uint8_t misc() const { return misc_; }
  uint64_t refreshes() const { return refresh_count_; }

  void set_frame_sink(std::function<void(const Frame&)> sink) { sink_ = std::move(sink); }

 private:
  void Recompute();       // geometry from registers, keeping the beam's line
  void Capture(Time t);

  uint8_t* memory_;
  const Time* now_;
  uint8_t misc_ = 0x67;
  uint8_t sequencer_index_ = 0, graphics_index_ = 0, crtc_index_ = 0, attribute_index_ = 0;
  bool attribute_data_next_ = false;
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 16> graphics_{};
  std::array<uint8_t, 32> crtc_{};
  std::array<uint8_t, 32> attribute_{};
  std::array<uint8_t, 768> dac_{};
  int dac_write_ = 0, dac_read_ = 0;   // component positions (entry * 3 + colour)

  VgaGeometry geometry_;
  Time frame_start_ = 0;
  Time frame_length_ = 0;             // LineTime(vertical_total)
  // LineTime of the display end and of the retrace's start and end, where
  // they fall inside the frame.
  std::array<Time, 3> event_offsets_{};
  int event_count_ = 0;
  uint64_t refresh_count_ = 0;
  Frame frame_;
  std::function<void(const Frame&)> sink_;
};

}  // namespace platform
