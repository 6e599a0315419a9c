#include "host/live.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

struct ScanPair {
  SDL_Scancode sdl;
  uint8_t set1;
};

// SDL (USB HID) scancodes to PC set-1 make codes.
constexpr ScanPair kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_RCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_RALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_HOME, 0x47}, {SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_LEFT, 0x4B}, {SDL_SCANCODE_RIGHT, 0x4D}, {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_DOWN, 0x50}, {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_DELETE, 0x53}};

}  // namespace

uint8_t ScanCodeForSdl(SDL_Scancode code) {
  for (const auto& p : kScanCodes)
    if (p.sdl == code) return p.set1;
  return 0;
}

std::unique_ptr<LiveWindow> LiveWindow::Open(platform::Machine& machine, int scale, bool fullscreen,
                                             std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = std::string("cannot open a window (") + SDL_GetError() + ")";
    return nullptr;
  }
  // Without a display SDL falls back by itself to a driver that shows
  // nothing; such a driver is taken only when SDL_VIDEODRIVER names it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (driver && (!chosen || !*chosen) && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    *error = std::string("SDL found only its ") + driver + " video driver, which shows nothing";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* window = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        256 * scale, 256 * scale, flags);
  if (!window) {
    *error = std::string("cannot open a window (") + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    *error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return std::unique_ptr<LiveWindow>(new LiveWindow(machine, window, renderer));
}

LiveWindow::LiveWindow(platform::Machine& machine, SDL_Window* window, SDL_Renderer* renderer)
    : machine_(machine), window_(window), renderer_(renderer), start_counter_(SDL_GetPerformanceCounter()) {}

LiveWindow::~LiveWindow() {
  if (texture_) SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

platform::Time LiveWindow::LiveNow() const {
  if (live_clock_) return live_clock_();
  const uint64_t ticks = SDL_GetPerformanceCounter() - start_counter_;
  return platform::Time((__int128(ticks) * platform::kSecond) / SDL_GetPerformanceFrequency());
}

void LiveWindow::OnFrame(const platform::Frame& frame) {
  if (pending_.size() >= 8) pending_.pop_front();   // never more than a few refreshes ahead
  pending_.push_back(frame);
}

void LiveWindow::Show(const platform::Frame& frame) {
  if (!texture_ || texture_w_ != frame.width || texture_h_ != frame.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    texture_w_ = frame.width;
    texture_h_ = frame.height;
    SDL_RenderSetLogicalSize(renderer_, frame.width, frame.height);
  }
  if (!texture_) return;
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = (frame.dac[i * 3] * 255 + 31) / 63, g = (frame.dac[i * 3 + 1] * 255 + 31) / 63,
                   b = (frame.dac[i * 3 + 2] * 255 + 31) / 63;
    palette[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  rgba_.resize(frame.pixels.size());
  for (size_t i = 0; i < frame.pixels.size(); ++i) rgba_[i] = palette[frame.pixels[i]];
  SDL_UpdateTexture(texture_, nullptr, rgba_.data(), frame.width * 4);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void LiveWindow::ShowDueFrames() {
  const platform::Time live = LiveNow();
  // Of the refreshes that are due, only the latest is shown.
  while (!pending_.empty() && pending_.front().time <= live) {
    if (pending_.size() == 1 || pending_[1].time > live) Show(pending_.front());
    pending_.pop_front();
  }
}

void LiveWindow::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: throw platform::ProcessExit{0};
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw platform::ProcessExit{0};
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (e.key.repeat) break;
        if (e.key.keysym.scancode == SDL_SCANCODE_F11) {
          if (e.type == SDL_KEYDOWN) {
            const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          }
          break;
        }
        const uint8_t code = ScanCodeForSdl(e.key.keysym.scancode);
        if (code == 0) break;
        if (e.type == SDL_KEYDOWN) machine_.keyboard().Press(code);
        else machine_.keyboard().Release(code);
        break;
      }
      default: break;
    }
  }
}

void LiveWindow::Wait(platform::Time /*now*/, platform::Time target) {
  for (;;) {
    PumpEvents();
    ShowDueFrames();
    const platform::Time live = LiveNow();
    const platform::Time allowed = live + lead_;
    if (target <= allowed) return;
    // Render sound up to where real time allows; no event falls due before
    // target, so this only runs the devices' output on.
    if (allowed > machine_.now()) {
      machine_.AdvanceTo(allowed);
      if (on_progress_) on_progress_();
    }
    platform::Time wake = target - lead_;
    if (!pending_.empty()) wake = std::min(wake, pending_.front().time);
    const int64_t ms = std::clamp<int64_t>((wake - live) / platform::kMillisecond, 1, 10);
    SDL_WaitEventTimeout(nullptr, int(ms));
  }
}

void LiveWindow::Flush() {
  while (!pending_.empty()) {
    PumpEvents();
    ShowDueFrames();
    if (!pending_.empty()) SDL_Delay(2);
  }
}

}  // namespace host
