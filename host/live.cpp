#include "host/live.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "host/damage.h"
#include "host/x11_present.h"

#include "core/show.h"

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

// Whether a GPU could be behind an accelerated renderer. Creating an OpenGL
// context to find out costs tens of megabytes and a rasteriser thread per
// core when the answer is Mesa's software rasteriser, so on Linux a machine
// without a GPU device node is not asked at all.
bool GpuMayBePresent() {
  const char* video = SDL_GetCurrentVideoDriver();
  if (video == nullptr || std::strcmp(video, "dummy") == 0 || std::strcmp(video, "offscreen") == 0) return false;
  if (const char* forced = SDL_getenv("LIBGL_ALWAYS_SOFTWARE"); forced != nullptr && std::strcmp(forced, "0") != 0)
    return false;
#ifdef __linux__
  std::error_code ec;
  if (std::filesystem::exists("/dev/nvidiactl", ec)) return true;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return false;
#else
  return true;
#endif
}

// An accelerated renderer whose rasteriser is hardware, or null. For the
// OpenGL renderers the driver names its rasteriser in GL_RENDERER.
SDL_Renderer* CreateHardwareRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) return nullptr;
  SDL_RendererInfo info{};
  bool hardware = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED);
  if (hardware && info.name != nullptr && std::strncmp(info.name, "opengl", 6) == 0) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string && SDL_GL_GetCurrentContext() ? get_string(kGlRenderer) : nullptr;
    std::string rasteriser = name ? reinterpret_cast<const char*>(name) : "";
    for (char& c : rasteriser) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software"})
      if (rasteriser.find(software) != std::string::npos) hardware = false;
  }
  if (!hardware) {
    SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  return renderer;
}

// Video drivers whose SDL_WaitEventTimeout blocks on the display connection;
// with the others SDL polls every millisecond while it waits.
bool DriverWaitsForEvents() {
  const char* video = SDL_GetCurrentVideoDriver();
  if (video == nullptr) return false;
  for (const char* waits : {"x11", "wayland", "windows", "cocoa"})
    if (std::strcmp(video, waits) == 0) return true;
  return false;
}

uint32_t ScaledColour(const SDL_PixelFormat* format, const uint8_t* dac) {
  return SDL_MapRGB(format, uint8_t((dac[0] * 255 + 31) / 63), uint8_t((dac[1] * 255 + 31) / 63),
                    uint8_t((dac[2] * 255 + 31) / 63));
}

// Four window pixels, stored whole.
using Pixels4 = uint32_t __attribute__((vector_size(16)));

// Of the window pixels four picture pixels `v` make (each `kScale` times),
// the `kChunk`th four.
template <int kScale, int kChunk>
Pixels4 Widened(Pixels4 v) {
  constexpr int a = (4 * kChunk) / kScale, b = (4 * kChunk + 1) / kScale, c = (4 * kChunk + 2) / kScale,
                d = (4 * kChunk + 3) / kScale;
  return __builtin_shufflevector(v, v, a, b, c, d);
}

void Store(uint8_t* out, Pixels4 v) { std::memcpy(out, &v, sizeof v); }

template <int kScale, int... kChunks>
void StoreWidened(Pixels4 v, uint8_t* out, std::integer_sequence<int, kChunks...>) {
  (Store(out + 16 * kChunks, Widened<kScale, kChunks>(v)), ...);
}

// One row of the picture, each pixel `kScale` times, in the window's
// colours, into `rows` window rows `pitch` bytes apart. Four picture pixels
// at a time make kScale whole stores to each row: every byte is written
// once, and none is read back.
template <int kScale>
void WidenRows(const uint8_t* in, int width, const uint32_t* palette, uint8_t* out, int rows, size_t pitch) {
  int x = 0;
  for (; x + 4 <= width; x += 4, out += 16 * kScale) {
    const Pixels4 v = {palette[in[x]], palette[in[x + 1]], palette[in[x + 2]], palette[in[x + 3]]};
    for (int r = 0; r < rows; ++r)
      StoreWidened<kScale>(v, out + size_t(r) * pitch, std::make_integer_sequence<int, kScale>{});
  }
  for (; x < width; ++x, out += 4 * kScale) {
    const uint32_t colour = palette[in[x]];
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < kScale; ++k) std::memcpy(out + size_t(r) * pitch + 4 * size_t(k), &colour, 4);
  }
}

// The largest place of the picture's aspect that fits a w × h window,
// centred, as a renderer's logical size would put it.
SDL_Rect FitPicture(int frame_w, int frame_h, int w, int h) {
  const double scale = std::min(double(w) / frame_w, double(h) / frame_h);
  SDL_Rect place{};
  place.w = std::clamp(int(frame_w * scale + 0.5), 1, std::max(w, 1));
  place.h = std::clamp(int(frame_h * scale + 0.5), 1, std::max(h, 1));
  place.x = (w - place.w) / 2;
  place.y = (h - place.h) / 2;
  return place;
}

// Calls draw(row, span, old) for each row of `frame` to draw over `shown` (a
// picture of the same size): every row whole when `all`. Otherwise, after a
// palette change, the whole of each row that shows a colour that changed,
// and in the other rows only the span of columns whose indices changed. `old`
// is the row on screen where only changed indices need drawing, else null.
template <typename Draw>
void ForEachChangedRow(const platform::Frame& frame, const platform::Frame& shown, bool all, Draw draw) {
  bool colour_changed[256] = {};
  bool any_colour_changed = false;
  if (!all && frame.dac != shown.dac)
    for (int i = 0; i < 256; ++i)
      if (std::memcmp(&frame.dac[size_t(i) * 3], &shown.dac[size_t(i) * 3], 3) != 0)
        colour_changed[i] = any_colour_changed = true;
  for (int source = 0; source < frame.height; ++source) {
    const uint8_t* in = &frame.pixels[size_t(source) * frame.width];
    Span span{0, frame.width};
    const uint8_t* by_index = nullptr;
    if (!all) {
      const uint8_t* old = &shown.pixels[size_t(source) * frame.width];
      bool shows_changed_colour = false;
      if (any_colour_changed)
        for (int x = 0; x < frame.width && !shows_changed_colour; ++x) shows_changed_colour = colour_changed[in[x]];
      if (!shows_changed_colour) {
        span = std::memcmp(in, old, size_t(frame.width)) == 0 ? Span{} : DifferingSpan(in, old, frame.width);
        by_index = old;
      }
      if (span.empty()) continue;
    }
    draw(source, span, by_index);
  }
}

}  // namespace

HostKey HostKeyFor(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_P: return HostKey::kPause;
    case SDL_SCANCODE_F12: return HostKey::kScreenshot;
    case SDL_SCANCODE_F11: return HostKey::kFullscreen;
    case SDL_SCANCODE_TAB: return HostKey::kOverlay;
    default: return HostKey::kNone;
  }
}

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
  // The window surface is the display's own framebuffer, not a texture of
  // an OpenGL renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* window = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        256 * scale, 256 * scale, flags);
  if (!window) {
    *error = std::string("cannot open a window (") + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  // A user's SDL_RENDER_DRIVER is honoured; otherwise a renderer only where
  // it is hardware, else the window surface, else (a video driver without a
  // framebuffer of its own) whatever renderer SDL offers.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool renderer_asked = asked != nullptr && *asked != '\0';
  SDL_Renderer* renderer = nullptr;
  if (renderer_asked) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  else if (GpuMayBePresent()) renderer = CreateHardwareRenderer(window);
  // Without a GPU on X11, the shared images without a round trip;
  // INTRO_PRESENT=surface asks for SDL's window surface, =one-image for one
  // shared image, each refresh sent at its time (to compare).
  std::unique_ptr<X11Present> server;
  const char* present = SDL_getenv("INTRO_PRESENT");
  auto asked_for = [&](const char* path) { return present && std::strcmp(present, path) == 0; };
  if (!renderer && !renderer_asked && !asked_for("surface")) server = X11Present::Open(window, !asked_for("one-image"));
  if (!renderer && !server && (renderer_asked || SDL_GetWindowSurface(window) == nullptr))
    renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer && !server && SDL_GetWindowSurface(window) == nullptr) {
    *error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  if (renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  }
  auto live = std::unique_ptr<LiveWindow>(new LiveWindow(machine, window, renderer));
  live->server_ = std::move(server);
  // Where the server marks its updates done in shared memory, the pacer
  // sleeps on the display connection itself and reads events only when
  // something came. Where it sends a completion event for each, those would
  // end every sleep a moment after each refresh: the pacer sleeps on the
  // clock instead and reads the events when it wakes, as it does anyway for
  // the next refresh.
  if (live->server_) {
    live->driver_waits_ = live->server_->quiet();
    live->images_ = live->server_->images();
  }
  return live;
}

LiveWindow::LiveWindow(platform::Machine& machine, SDL_Window* window, SDL_Renderer* renderer)
    : machine_(machine),
      window_(window),
      renderer_(renderer),
      driver_waits_(DriverWaitsForEvents()),
      start_counter_(SDL_GetPerformanceCounter()),
      clock_([this] {
        const uint64_t ticks = SDL_GetPerformanceCounter() - start_counter_;
        return platform::Time((__int128(ticks) * platform::kSecond) / SDL_GetPerformanceFrequency());
      }) {}

LiveWindow::~LiveWindow() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (panel_texture_) SDL_DestroyTexture(panel_texture_);
  if (staging_) SDL_FreeSurface(staging_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  server_.reset();   // the shared image goes before its window
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void LiveWindow::OnFrame(const platform::Frame& frame) {
  if (pending_.size() >= 24) Recycle();   // never more than the lead ahead
  platform::Frame copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  copy.number = frame.number;
  copy.time = frame.time;
  copy.width = frame.width;
  copy.height = frame.height;
  copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  copy.dac = frame.dac;
  pending_.push_back(std::move(copy));
  if (take_study_) {
    if (studies_.size() >= 24) studies_.pop_front();
    Study study;
    study.refresh = frame.number;
    study.time = frame.time;
    take_study_(frame, overlay_shown_, &study);
    studies_.push_back(study);
  }
}

void LiveWindow::Recycle() {
  spare_.push_back(std::move(pending_.front()));
  pending_.pop_front();
}

std::string LiveWindow::present_path() const {
  if (server_) return images_ > 1 ? "window surface (X11 shared images, the next held by the server)"
                                  : "window surface (X11 shared image)";
  if (!renderer_) return "window surface";
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "renderer";
}

void LiveWindow::Show(platform::Frame& frame, platform::Time delay) {
  while (!studies_.empty() && studies_.front().refresh < frame.number) studies_.pop_front();
  if (!studies_.empty() && studies_.front().refresh == frame.number) {
    study_ = studies_.front();
    UpdateTitle(study_.scene);
  }
  const bool same = !redraw_ && !HostDrawn() && frame.width == shown_.width && frame.height == shown_.height &&
                    frame.dac == shown_.dac && frame.pixels == shown_.pixels;
  if (same) return;
  if (renderer_) ShowWithRenderer(frame);
  else ShowOnSurface(frame, delay);
  redraw_ = false;
  std::swap(shown_, frame);
}

void LiveWindow::ShowWithRenderer(const platform::Frame& frame) {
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
  if (HostDrawn()) {
    // The panel at the window's own resolution, over the picture's corner.
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const double scale = std::min(double(out_w) / frame.width, double(out_h) / frame.height);
    const int place_w = int(frame.width * scale + 0.5), place_h = int(frame.height * scale + 0.5);
    panel_.Draw(overlay_shown_ ? &study_ : nullptr, paused(), FontScale(place_h));
    if (!panel_texture_ || panel_texture_w_ != panel_.width() || panel_texture_h_ != panel_.height()) {
      if (panel_texture_) SDL_DestroyTexture(panel_texture_);
      panel_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         panel_.width(), panel_.height());
      if (panel_texture_) SDL_SetTextureBlendMode(panel_texture_, SDL_BLENDMODE_BLEND);
      panel_texture_w_ = panel_.width();
      panel_texture_h_ = panel_.height();
    }
    if (panel_texture_) {
      SDL_UpdateTexture(panel_texture_, nullptr, panel_.argb().data(), panel_.width() * 4);
      const int margin = 4 * FontScale(place_h);
      SDL_Rect to{(out_w - place_w) / 2 + margin, (out_h - place_h) / 2 + margin, std::min(panel_.width(), place_w),
                  std::min(panel_.height(), place_h)};
      SDL_Rect from{0, 0, to.w, to.h};
      SDL_RenderCopy(renderer_, panel_texture_, &from, &to);
    }
    SDL_RenderSetLogicalSize(renderer_, frame.width, frame.height);
  }
  SDL_RenderPresent(renderer_);
}

// Nearest-neighbour scaling to the largest size that fits the window with the
// picture's aspect, centred on black, as a renderer's logical size would.
// Only the band of rows that differ from the picture on screen is drawn and
// sent to the display, unless the palette changed or the window needs all.
void LiveWindow::ShowOnSurface(const platform::Frame& frame, platform::Time delay) {
  if (redraw_) image_whole_.fill(true);
  // Two images take the refreshes in turn.
  int image = images_ > 1 ? 1 - image_ : 0;
  SDL_Surface* surface = nullptr;
  if (server_) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    surface = server_->Surface(w, h, image);
    if (!surface) {
      // The server would not share an image of the new size: SDL's window
      // surface from now on.
      server_.reset();
      images_ = 1;
      image = 0;
      image_whole_.fill(true);
    }
  }
  if (!server_) surface = SDL_GetWindowSurface(window_);
  // Nothing drawn: the window no longer shows the refresh taken as shown.
  auto not_drawn = [&] { image_whole_.fill(true); };
  if (!surface || frame.width <= 0 || frame.height <= 0) return not_drawn();
  // What the image shows now, to draw only what differs from it: the
  // refresh on screen, or with two images the one before it (the other
  // image shows the one on screen).
  const platform::Frame& before = images_ > 1 ? previous_ : shown_;
  const size_t at = size_t(image);
  // (A new size of the window or the picture makes every image whole below.)
  bool whole = image_whole_[at] || surface != image_surface_[at] || frame.width != before.width ||
               frame.height != before.height;
  if (surface->w != layout_w_ || surface->h != layout_h_ || surface->format->format != layout_format_ ||
      frame.width != layout_frame_w_ || frame.height != layout_frame_h_) {
    layout_format_ = surface->format->format;
    layout_w_ = surface->w;
    layout_h_ = surface->h;
    layout_frame_w_ = frame.width;
    layout_frame_h_ = frame.height;
    place_ = FitPicture(frame.width, frame.height, surface->w, surface->h);
    // How many window columns (rows) show each picture column (row).
    column_repeats_.assign(size_t(frame.width), 0);
    for (int x = 0; x < place_.w; ++x) ++column_repeats_[size_t(int64_t(x) * frame.width / place_.w)];
    row_repeats_.assign(size_t(frame.height), 0);
    for (int y = 0; y < place_.h; ++y) ++row_repeats_[size_t(int64_t(y) * frame.height / place_.h)];
    row_start_.assign(size_t(frame.height) + 1, 0);
    for (int y = 0; y < frame.height; ++y) row_start_[size_t(y) + 1] = row_start_[size_t(y)] + row_repeats_[size_t(y)];
    whole_scale_ = place_.w % frame.width == 0 ? place_.w / frame.width : 0;
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (surface->format->BytesPerPixel != 4)
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, place_.w, place_.h, 32, SDL_PIXELFORMAT_XRGB8888);
    image_whole_.fill(true);
    whole = true;
  }
  if (surface->format->BytesPerPixel != 4 && !staging_) return not_drawn();
  // What the host draws over the picture changes with every refresh: every
  // row is drawn whole then.
  const bool every_row = whole || HostDrawn();

  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return not_drawn();
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  // Straight into a 32-bit window surface; else into the staging surface,
  // which SDL then converts.
  SDL_Surface* target = staging_ ? staging_ : surface;
  const int origin_x = staging_ ? 0 : place_.x, origin_y = staging_ ? 0 : place_.y;
  // The window's colours, made again when the palette or the surface's
  // pixel format changes.
  if (whole || frame.dac != palette_dac_ || target->format->format != palette_format_) {
    for (int i = 0; i < 256; ++i) palette_[size_t(i)] = ScaledColour(target->format, &frame.dac[size_t(i) * 3]);
    palette_dac_ = frame.dac;
    palette_format_ = target->format->format;
  }
  const uint32_t* palette = palette_.data();
  // Window column where each picture column starts.
  int column_start[1025];
  const bool columns_listed = whole_scale_ == 0 && frame.width < int(std::size(column_start));
  if (columns_listed) {
    column_start[0] = 0;
    for (int x = 0; x < frame.width; ++x) column_start[x + 1] = column_start[x] + column_repeats_[size_t(x)];
  }
  auto window_column = [&](int x) {
    if (whole_scale_) return x * whole_scale_;
    if (columns_listed) return column_start[x];
    int sum = 0;
    for (int i = 0; i < x; ++i) sum += column_repeats_[size_t(i)];
    return sum;
  };
  auto* base = static_cast<uint8_t*>(target->pixels);
  DamageRects damage;
  sent_.assign(size_t(frame.height), Span{});
  const bool sends_drawn = &before == &shown_ || every_row;
  ForEachChangedRow(frame, before, every_row, [&](int source, Span span, const uint8_t* old) {
    const int repeats = row_repeats_[size_t(source)];
    if (repeats == 0) return;
    const int y = row_start_[size_t(source)];
    const uint8_t* in = &frame.pixels[size_t(source) * frame.width];
    uint8_t* row = base + size_t(origin_y + y) * target->pitch + size_t(origin_x) * 4;
    // Columns [first, end) of the picture into the window's rows: at a
    // whole scale into each of them at once, else into the first and then
    // copied to the others.
    auto draw_columns = [&](int first, int end) {
      const int out_first = window_column(first);
      const int out_end = end == frame.width ? place_.w : window_column(end);
      uint8_t* first_row = row + size_t(out_first) * 4;
      const uint8_t* from = in + first;
      const int n = end - first;
      const size_t pitch = size_t(target->pitch);
      switch (whole_scale_) {
        case 1: return WidenRows<1>(from, n, palette, first_row, repeats, pitch);
        case 2: return WidenRows<2>(from, n, palette, first_row, repeats, pitch);
        case 3: return WidenRows<3>(from, n, palette, first_row, repeats, pitch);
        case 4: return WidenRows<4>(from, n, palette, first_row, repeats, pitch);
        default: break;
      }
      auto* out = reinterpret_cast<uint32_t*>(first_row);
      for (int x = first; x < end; ++x) {
        const uint32_t colour = palette[in[x]];
        for (int k = column_repeats_[size_t(x)]; k > 0; --k) *out++ = colour;
      }
      const size_t bytes = size_t(out_end - out_first) * 4;
      for (int k = 1; k < repeats; ++k) std::memcpy(first_row + size_t(k) * pitch, first_row, bytes);
    };
    if (old == nullptr) {
      draw_columns(span.first, span.end);
    } else {
      // Only the pieces of eight columns that changed: what the window
      // shows between them is already right, and each pixel drawn is nine
      // or more to write into memory the cache has long lost.
      int run = -1;
      for (int x = span.first; x < span.end; x += 8) {
        bool changed;
        if (span.end - x >= 8) {
          uint64_t now_word, old_word;
          std::memcpy(&now_word, in + x, 8);
          std::memcpy(&old_word, old + x, 8);
          changed = now_word != old_word;
        } else {
          changed = std::memcmp(in + x, old + x, size_t(span.end - x)) != 0;
        }
        if (changed && run < 0) run = x;
        if (!changed && run >= 0) {
          draw_columns(run, x);
          run = -1;
        }
      }
      if (run >= 0) draw_columns(run, span.end);
    }
    if (sends_drawn) sent_[size_t(source)] = span;
  });
  // The image now shows this refresh whole. Sent are the rows' spans that
  // differ from what the window shows: with two images, the other image's
  // last refresh. A pixel drawn here that the window already shows needs no
  // sending; one that went back to what this image already had is not
  // drawn, but the window still needs it.
  if (!sends_drawn)
    ForEachChangedRow(frame, shown_, false, [&](int source, Span span, const uint8_t*) {
      sent_[size_t(source)] = span;
    });
  for (int source = 0; source < frame.height; ++source) {
    const Span span = sent_[size_t(source)];
    const int repeats = row_repeats_[size_t(source)];
    if (span.empty() || repeats == 0) continue;
    const int out_first = window_column(span.first);
    const int out_end = span.end == frame.width ? place_.w : window_column(span.end);
    damage.Add(SDL_Rect{place_.x + out_first, place_.y + row_start_[size_t(source)], out_end - out_first, repeats});
  }
  if (HostDrawn()) {
    const int font_scale = FontScale(place_.h);
    panel_.Draw(overlay_shown_ ? &study_ : nullptr, paused(), font_scale);
    const SDL_Rect clip{origin_x, origin_y, place_.w, place_.h};
    panel_.BlendInto(target, origin_x + 4 * font_scale, origin_y + 4 * font_scale, clip);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (staging_)
    for (int i = 0; i < damage.count(); ++i) {
      SDL_Rect to = damage.rects()[i];
      SDL_Rect from{to.x - place_.x, to.y - place_.y, to.w, to.h};
      SDL_BlitSurface(staging_, &from, surface, &to);
    }
  // Under what the host drew, the image no longer shows the refresh.
  image_whole_[at] = HostDrawn();
  image_surface_[at] = surface;
  image_ = image;
  if (server_) {
    const SDL_Rect all{0, 0, surface->w, surface->h};
    if (whole) server_->Send(&all, 1, image, delay);
    else server_->Send(damage.rects(), damage.count(), image, delay);
  } else if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (damage.count() > 0) {
    SDL_UpdateWindowSurfaceRects(window_, damage.rects(), damage.count());
  }
  // The refresh on screen becomes the one before (Show makes this one the
  // one on screen).
  if (images_ > 1) std::swap(previous_, shown_);
}


void LiveWindow::ShowDueFrames() {
  const platform::Time live = LiveNow();
  // Of the refreshes that are due, only the latest is shown.
  while (!pending_.empty() && pending_.front().time <= live) {
    if (pending_.size() == 1 || pending_[1].time > live) Show(pending_.front());
    Recycle();
  }
  // Where the server holds an update until its time, the next refresh goes
  // with this one (into the other image), one at a time: the program wakes
  // for every other refresh. Not the one after (28 ms ahead at 70 Hz): its
  // image would still be in use.
  constexpr platform::Time kHoldAhead = 25 * platform::kMillisecond;
  if (images_ > 1 && !pending_.empty() && held_until_ <= live && pending_.front().time - live <= kHoldAhead) {
    held_until_ = pending_.front().time;
    Show(pending_.front(), pending_.front().time - live);
    Recycle();
  }
  // What was sent here goes to the server in one write.
  if (server_) server_->Flush();
}

void LiveWindow::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
}

void LiveWindow::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: throw platform::ProcessExit{0};
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw platform::ProcessExit{0};
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESTORED) {
        redraw_ = true;
        // The machine does not draw while paused: the window is drawn here.
        if (paused()) Redraw();
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) break;
      const bool down = e.type == SDL_KEYDOWN;
      switch (HostKeyFor(e.key.keysym.scancode)) {
        case HostKey::kNone: break;
        case HostKey::kFullscreen:
          if (down) {
            const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          }
          return;
        case HostKey::kPause:
          if (down) SetPaused(!paused());
          return;
        case HostKey::kScreenshot:
          if (down) SaveScreenshot();
          return;
        case HostKey::kOverlay:
          if (down) {
            overlay_shown_ = !overlay_shown_;
            // The refreshes already captured have no sound study yet: the
            // overlay starts with the machine's state as it stands.
            if (overlay_shown_ && take_study_) {
              const int scene = study_.scene;
              const uint64_t refresh = study_.refresh, presented = study_.presented;
              const platform::Time time = study_.time;
              take_study_(shown_, true, &study_);
              study_.scene = scene, study_.refresh = refresh, study_.presented = presented, study_.time = time;
            }
            Redraw();
          }
          return;
      }
      const uint8_t code = ScanCodeForSdl(e.key.keysym.scancode);
      if (code == 0) break;
      if (down) machine_.keyboard().Press(code);
      else machine_.keyboard().Release(code);
      break;
    }
    default: break;
  }
}

void LiveWindow::SetPaused(bool pause) {
  if (pause == paused()) return;
  if (pause) clock_.Pause();
  else clock_.Resume();
  if (on_pause_) on_pause_(pause);
  Redraw();
}

void LiveWindow::WaitWhilePaused() {
  while (paused()) {
    if (stop_check_) stop_check_();
    SDL_WaitEventTimeout(nullptr, 100);
    PumpEvents();
  }
}

void LiveWindow::SaveScreenshot() {
  if (shown_.pixels.empty()) return;
  std::string error;
  const std::string path = screenshots_.Save(shown_, &error);
  if (path.empty()) std::fprintf(stderr, "intro: screenshot not saved: %s\n", error.c_str());
  else std::fprintf(stderr, "intro: refresh %llu saved as %s\n", (unsigned long long)shown_.number, path.c_str());
}

void LiveWindow::Redraw() {
  if (shown_.pixels.empty()) return;
  platform::Frame again = shown_;
  redraw_ = true;
  Show(again);
  if (server_) server_->Flush();
}

void LiveWindow::UpdateTitle(int scene) {
  if (scene == title_scene_) return;
  title_scene_ = scene;
  const std::string title =
      scene == 0 ? std::string("intro") : "intro - " + std::to_string(scene) + " " + std::string(intro::SceneName(scene));
  SDL_SetWindowTitle(window_, title.c_str());
}

void LiveWindow::Sleep(platform::Time delay) {
  if (delay <= 0) {
    events_waiting_ = true;   // no wait looked for events: read them next time
    return;
  }
  // Whole milliseconds, rounded up: waking a little late costs nothing, as
  // the lead covers it; waking early costs another sleep.
  const int64_t ms = std::min<int64_t>((delay + platform::kMillisecond - 1) / platform::kMillisecond, 1000);
  if (server_ && driver_waits_) events_waiting_ = server_->WaitForEvents(int(ms));
  else if (driver_waits_) events_waiting_ = SDL_WaitEventTimeout(nullptr, int(ms)) == 1;
  else SDL_Delay(uint32_t(ms));
}

void LiveWindow::Wait(platform::Time /*now*/, platform::Time target) {
  // The machine runs between lead_ - slack and lead_ ahead of the live clock,
  // so that a wake-up to show a refresh also lets it run on: one wake-up a
  // refresh in the steady state (every other one where the server holds
  // the next).
  const platform::Time slack =
      std::min<platform::Time>(lead_ / 2, (images_ > 1 ? 45 : 20) * platform::kMillisecond);
  for (;;) {
    // Paused: the machine waits here, with the clock stopped, until the
    // user resumes (or closes the window).
    WaitWhilePaused();
    ShowDueFrames();
    const platform::Time live = LiveNow();
    const platform::Time allowed = live + lead_;
    if (target <= allowed) return;
    // Events are read once a sleep: the program waits a few hundred times a
    // second, mostly for moments already within the lead. Where the sleep
    // itself waits for events, they are read only when it said one is there,
    // and at least four times a second: reading them is also when SDL does
    // its own periodic work (keeping the screen saver off, for one).
    if (!driver_waits_ || events_waiting_ || live - events_read_ >= 250 * platform::kMillisecond) {
      PumpEvents();
      events_read_ = live;
    }
    events_waiting_ = false;
    // Render sound up to where real time allows; no event falls due before
    // target, so this only runs the devices' output on.
    if (allowed > machine_.now()) {
      machine_.AdvanceTo(allowed);
      if (on_progress_) on_progress_();
    }
    platform::Time wake = machine_.now() - lead_ + slack;
    if (!pending_.empty()) wake = std::min(wake, pending_.front().time);
    Sleep(wake - LiveNow());
  }
}

void LiveWindow::Flush() {
  while (!pending_.empty()) {
    PumpEvents();
    WaitWhilePaused();
    ShowDueFrames();
    if (!pending_.empty()) Sleep(pending_.front().time - LiveNow());
  }
}

}  // namespace host
