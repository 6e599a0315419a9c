// The live window on a real X server (a private Xvfb): what the window shows
// is read back from the server and compared, pixel for pixel, with the
// picture scaled as the window scales it, after a whole picture, a few
// changed pixels and a palette change.
#include <gtest/gtest.h>

#ifdef INTRO_HAVE_XSHM

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/live.h"
#include "tests/scratch_folder.h"
#include "platform/machine.h"

extern char** environ;

namespace {

// A private X server for the test's lifetime, if Xvfb is installed.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(fds[1]);   // where the server writes its display number
    char* argv[] = {const_cast<char*>("Xvfb"),   const_cast<char*>("-displayfd"), fd.data(),
                    const_cast<char*>("-screen"), const_cast<char*>("0"),        const_cast<char*>("1024x768x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),    nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // The server writes its display number when it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

platform::Frame Picture(int w, int h) {
  platform::Frame f;
  f.width = w;
  f.height = h;
  f.pixels.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.pixels[size_t(y) * w + x] = uint8_t((x * 7) ^ (y * 3));
  for (int i = 0; i < 256; ++i) {
    f.dac[size_t(i) * 3] = uint8_t(i % 64);
    f.dac[size_t(i) * 3 + 1] = uint8_t((i / 4) % 64);
    f.dac[size_t(i) * 3 + 2] = uint8_t(63 - i % 64);
  }
  return f;
}

uint32_t Colour(const platform::Frame& f, uint8_t index) {
  auto c = [&](int k) { return uint32_t((f.dac[size_t(index) * 3 + k] * 255 + 31) / 63); };
  return (c(0) << 16) | (c(1) << 8) | c(2);
}

// Pixels of a w × h window that differ from `f` scaled into the square
// `side` × `side` at (left, top), nearest neighbour, on black, after the
// server has done everything sent to it.
int Mismatches(Display* reader, Display* sender, Window window, const platform::Frame& f, int w, int h, int left,
               int top, int side) {
  XSync(sender, False);
  XImage* image = XGetImage(reader, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return -1;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int px = x - left, py = y - top;
      const bool inside = px >= 0 && py >= 0 && px < side && py < side;
      const uint32_t want =
          inside ? Colour(f, f.pixels[size_t(py * f.height / side) * f.width + size_t(px * f.width / side)]) : 0;
      wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != want;
    }
  XDestroyImage(image);
  return wrong;
}

// The window's checks, on the display of the environment.
void ShowAndReadBack(const PrivateXServer& server) {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine m(config);
  std::string error;
  auto live = host::LiveWindow::Open(m, 2, false, &error);
  ASSERT_TRUE(live) << error;
  // The X server has SYNC: the next refresh can be held there.
  EXPECT_EQ(live->present_path(), "window surface (X11 shared images, the next held by the server)");
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(live->window(), &info));
  Display* reader = XOpenDisplay(server.display().c_str());
  ASSERT_NE(reader, nullptr);

  platform::Frame f = Picture(256, 256);
  live->OnFrame(f);
  live->Flush();
  EXPECT_EQ(Mismatches(reader, info.info.x11.display, info.info.x11.window, f, 512, 512, 0, 0, 512), 0) << "whole picture";

  // A few pixels in two far-apart rows: sent as changed spans only.
  for (int x : {5, 6, 7, 250}) f.pixels[size_t(10) * 256 + x] ^= 0x55;
  f.pixels[size_t(200) * 256 + 128] ^= 0xAA;
  f.number = 1;
  live->OnFrame(f);
  live->Flush();
  EXPECT_EQ(Mismatches(reader, info.info.x11.display, info.info.x11.window, f, 512, 512, 0, 0, 512), 0) << "changed pixels";

  // One colour changes: every row that shows it.
  f.dac[size_t(f.pixels[size_t(100) * 256 + 100]) * 3] ^= 0x3F;
  f.number = 2;
  live->OnFrame(f);
  live->Flush();
  EXPECT_EQ(Mismatches(reader, info.info.x11.display, info.info.x11.window, f, 512, 512, 0, 0, 512), 0) << "palette change";

  // A refresh due a moment after the one due now goes with it, held by the
  // server: not shown before its time, and then whole, though the two
  // images take the refreshes in turn: its row 50 goes back to what its
  // image held already, yet the window shows the row of the one before.
  platform::Frame now = f, next = f;
  for (int x = 0; x < 256; ++x) now.pixels[size_t(50) * 256 + x] ^= 0x0F;
  now.number = 3;
  now.time = live->live_now();
  for (int x = 100; x < 140; ++x) next.pixels[size_t(60) * 256 + x] ^= 0xF0;
  next.number = 4;
  next.time = now.time + 20 * platform::kMillisecond;
  live->OnFrame(now);
  live->OnFrame(next);
  live->Flush();
  XSync(info.info.x11.display, False);   // returns once the server has done the held update
  EXPECT_GE(live->live_now(), next.time - platform::kMillisecond) << "the held refresh went early";
  EXPECT_EQ(Mismatches(reader, info.info.x11.display, info.info.x11.window, next, 512, 512, 0, 0, 512), 0)
      << "held refresh";
  f = next;

  // A wider window: the picture at the largest square that fits, centred
  // on black, at a scale that is not whole.
  SDL_SetWindowSize(live->window(), 640, 400);
  live->PumpEvents();
  int w = 0, h = 0;
  SDL_GetWindowSize(live->window(), &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  f.number = 5;
  f.time = live->live_now();
  live->OnFrame(f);
  live->Flush();
  EXPECT_EQ(Mismatches(reader, info.info.x11.display, info.info.x11.window, f, 640, 400, 120, 0, 400), 0)
      << "resized";
  XCloseDisplay(reader);
}

TEST(LiveWindowOnX11, TheWindowShowsEveryChangeScaled) {
  PrivateXServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  test_support::WithEnv("DISPLAY", server.display().c_str(), [&] {
    return test_support::WithEnv("SDL_VIDEODRIVER", "x11", [&] {
      ShowAndReadBack(server);
      return 0;
    });
  });
}

}  // namespace

#endif
