#include "host/x11_present.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_HAVE_XSHM)
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/sync.h>
#define INTRO_X11_PRESENT 1
#endif

namespace host {

#ifdef INTRO_X11_PRESENT

struct X11Present::Connection {
  Display* display = nullptr;   // SDL's connection, shared with its event loop
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  struct Image {
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    SDL_Surface* surface = nullptr;
    // The last update's last request, until the server is known to have done it.
    unsigned long last_put = 0;
    bool put_pending = false;
    uint32_t update = 0;   // updates sent from this image
  };
  std::array<Image, 2> images;
  // A 2 × 1 pixmap in memory shared with the server: each update of image
  // k ends by filling pixel k with 1 or 2 in turn (a GC for each, so no GC
  // changes). Finding the update's value there tells that the server has
  // done it, without an event to read from the connection. At most one
  // update an image is outstanding. Null where the server has no shared
  // pixmaps.
  XShmSegmentInfo flag_shm{};
  Pixmap flag_pixmap = 0;
  GC flag_gc[2] = {nullptr, nullptr};
  const volatile uint32_t* flag = nullptr;
  // The SYNC extension's SERVERTIME counter (the server's clock in
  // milliseconds), and how far it is ahead of this machine's monotonic
  // clock in milliseconds. 0: none, every update goes at once.
  XSyncCounter server_time = 0;
  int64_t server_ahead_ms = 0;
  bool unflushed = false;   // an update waits in Xlib's buffer
};

namespace {

// Errors of the requests sent while setting up are counted here rather than
// ending the program (Xlib's default). Only used between two XSyncs on the
// thread that owns the connection.
int g_setup_errors = 0;
int CountSetupError(Display*, XErrorEvent*) {
  ++g_setup_errors;
  return 0;
}

// Runs `requests` and waits for the server to take them: true when none failed.
template <typename F>
bool WithoutErrors(Display* display, F requests) {
  XSync(display, False);
  g_setup_errors = 0;
  auto* previous = XSetErrorHandler(CountSetupError);
  requests();
  XSync(display, False);
  XSetErrorHandler(previous);
  return g_setup_errors == 0;
}

bool HasPixmapFormat(Display* display, int depth, int bits_per_pixel) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    found = found || (formats[i].depth == depth && formats[i].bits_per_pixel == bits_per_pixel);
  if (formats) XFree(formats);
  return found;
}

// Whether the server has done request `serial` (the last request it has
// answered or reported an event for is at or past it).
bool Done(Display* display, unsigned long serial) {
  return long(XLastKnownRequestProcessed(display) - serial) >= 0;
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t FromSyncValue(const XSyncValue& v) { return (int64_t(XSyncValueHigh32(v)) << 32) | XSyncValueLow32(v); }

// The server's clock counts milliseconds in 32 bits: a wait for a time past
// its wrap would never end. None is asked for within a minute of it.
constexpr int64_t kServerTimeEnd = (int64_t(1) << 32) - 60'000;

}  // namespace

// An image's pixels are not to be drawn over before the server has copied
// its last update. Its mark in the flag (or its completion event) has
// usually been there long since; else this waits for the server.
void X11Present::WaitForLastPut(int k) {
  Connection::Image& im = x_->images[size_t(k)];
  if (!im.put_pending) return;
  if (x_->flag) {
    // The server fills the flag after it has copied the update (it does
    // the requests in order, and x86 does not let its store pass its
    // earlier reads of the image).
    if ((x_->flag[k] & 0xFFFFFF) != 1 + (im.update & 1)) XSync(x_->display, False);
  } else {
    if (!Done(x_->display, im.last_put)) XEventsQueued(x_->display, QueuedAfterReading);
    if (!Done(x_->display, im.last_put)) XSync(x_->display, False);
  }
  im.put_pending = false;
}

// The flag pixmap, where the server shares pixmaps and the processor keeps
// stores in order after loads; else updates ask for completion events.
void X11Present::OpenFlag() {
#if defined(__x86_64__) || defined(__i386__)
  Display* d = x_->display;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(d, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(d) != ZPixmap) return;
  XShmSegmentInfo& shm = x_->flag_shm;
  shm.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  if (shm.shmid < 0) return;
  void* memory = shmat(shm.shmid, nullptr, 0);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (memory == reinterpret_cast<void*>(-1)) {
    shm = XShmSegmentInfo{};
    return;
  }
  shm.shmaddr = static_cast<char*>(memory);
  shm.readOnly = False;
  std::memset(memory, 0, 8);
  const bool made = WithoutErrors(d, [&] {
    XShmAttach(d, &shm);
    x_->flag_pixmap = XShmCreatePixmap(d, x_->window, shm.shmaddr, &shm, 2, 1, unsigned(x_->depth));
    for (unsigned long value : {1ul, 2ul}) {
      XGCValues values{};
      values.foreground = value;
      x_->flag_gc[value - 1] = XCreateGC(d, x_->flag_pixmap, GCForeground, &values);
    }
  });
  if (!made) {
    CloseFlag();
    return;
  }
  x_->flag = static_cast<const volatile uint32_t*>(memory);
#endif
}

void X11Present::CloseFlag() {
  Display* d = x_->display;
  for (GC& gc : x_->flag_gc) {
    if (gc) XFreeGC(d, gc);
    gc = nullptr;
  }
  if (x_->flag_pixmap) XFreePixmap(d, x_->flag_pixmap);
  if (x_->flag_shm.shmaddr) {
    XShmDetach(d, &x_->flag_shm);
    XSync(d, False);   // the server lets go before the memory goes
    shmdt(x_->flag_shm.shmaddr);
  }
  x_->flag_pixmap = 0;
  x_->flag_shm = XShmSegmentInfo{};
  x_->flag = nullptr;
}

// The server's clock, where SYNC has one: its offset from this machine's
// clock, read once (the middle of the round trip). With the flag only: the
// held updates are known done by it, and no events come of them.
void X11Present::OpenServerClock() {
  Display* d = x_->display;
  if (!x_->flag) return;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XSyncQueryExtension(d, &event_base, &error_base) || !XSyncInitialize(d, &major, &minor)) return;
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(d, &count);
  XSyncCounter server_time = 0;
  for (int i = 0; i < count; ++i)
    if (counters[i].name && std::strcmp(counters[i].name, "SERVERTIME") == 0) server_time = counters[i].counter;
  if (counters) XSyncFreeSystemCounterList(counters);
  if (!server_time) return;
  XSyncValue value;
  const int64_t before = MonotonicMs();
  if (!XSyncQueryCounter(d, server_time, &value)) return;
  const int64_t after = MonotonicMs();
  x_->server_time = server_time;
  x_->server_ahead_ms = FromSyncValue(value) - (before + after) / 2;
}

std::unique_ptr<X11Present> X11Present::Open(SDL_Window* window, bool hold) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* d = info.info.x11.display;
  if (!XShmQueryExtension(d)) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, info.info.x11.window, &attributes) || !attributes.visual) return nullptr;
  // The surface's XRGB8888 words are the server's pixels as they stand
  // (SDL gives a DirectColor visual the identity colour map).
  const Visual* v = attributes.visual;
  const bool xrgb = (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000 &&
                    v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  if (!xrgb || !HasPixmapFormat(d, attributes.depth, 32) || (ImageByteOrder(d) == LSBFirst) != (std::endian::native == std::endian::little))
    return nullptr;
  auto c = std::make_unique<Connection>();
  c->display = d;
  c->window = info.info.x11.window;
  c->visual = attributes.visual;
  c->depth = attributes.depth;
  c->gc = XCreateGC(d, c->window, 0, nullptr);
  if (!c->gc) return nullptr;
  auto present = std::unique_ptr<X11Present>(new X11Present(std::move(c)));
  // Shared memory only works with a server on this machine: find out now.
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (!present->Surface(w, h)) return nullptr;
  present->OpenFlag();
  if (hold) present->OpenServerClock();
  return present;
}

X11Present::X11Present(std::unique_ptr<Connection> c) : x_(std::move(c)) {}

int X11Present::images() const { return x_->server_time ? 2 : 1; }

void X11Present::FreeImage(int k) {
  Connection::Image& im = x_->images[size_t(k)];
  if (im.surface) SDL_FreeSurface(im.surface);
  im.surface = nullptr;
  if (!im.image) return;
  Display* d = x_->display;
  if (im.shm.shmaddr) {
    XShmDetach(d, &im.shm);
    XSync(d, False);   // the server lets go before the memory goes
    shmdt(im.shm.shmaddr);
  }
  im.image->data = nullptr;   // the shared memory, gone above
  XDestroyImage(im.image);
  im.image = nullptr;
  im.shm = XShmSegmentInfo{};
  im.put_pending = false;
}

X11Present::~X11Present() {
  for (int k = 0; k < int(x_->images.size()); ++k) WaitForLastPut(k);
  CloseFlag();
  for (int k = 0; k < int(x_->images.size()); ++k) FreeImage(k);
  if (x_->gc) XFreeGC(x_->display, x_->gc);
  XFlush(x_->display);
}

SDL_Surface* X11Present::Surface(int w, int h, int k) {
  if (k < 0 || k >= images()) return nullptr;
  WaitForLastPut(k);
  Connection::Image& im = x_->images[size_t(k)];
  if (im.surface && im.surface->w == w && im.surface->h == h) return im.surface;
  FreeImage(k);
  if (w <= 0 || h <= 0) return nullptr;
  Display* d = x_->display;
  XImage* image = XShmCreateImage(d, x_->visual, unsigned(x_->depth), ZPixmap, nullptr, &im.shm, unsigned(w),
                                  unsigned(h));
  if (!image) return nullptr;
  im.image = image;
  if (image->bits_per_pixel != 32) {
    FreeImage(k);
    return nullptr;
  }
  const size_t bytes = size_t(image->bytes_per_line) * size_t(h);
  im.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (im.shm.shmid < 0) {
    FreeImage(k);
    return nullptr;
  }
  void* memory = shmat(im.shm.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(im.shm.shmid, IPC_RMID, nullptr);
    FreeImage(k);
    return nullptr;
  }
  im.shm.shmaddr = image->data = static_cast<char*>(memory);
  im.shm.readOnly = False;
  const bool attached = WithoutErrors(d, [&] { XShmAttach(d, &im.shm); });
  // Marked for removal now, the segment goes when both sides have let go.
  shmctl(im.shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(im.shm.shmaddr);
    im.shm.shmaddr = nullptr;
    FreeImage(k);
    return nullptr;
  }
  im.surface = SDL_CreateRGBSurfaceWithFormatFrom(image->data, w, h, 32, image->bytes_per_line,
                                                  SDL_PIXELFORMAT_XRGB8888);
  if (!im.surface) FreeImage(k);
  return im.surface;
}

void X11Present::Send(const SDL_Rect* rects, int count, int k, platform::Time delay) {
  if (k < 0 || k >= images()) return;
  Connection::Image& im = x_->images[size_t(k)];
  if (!im.image || count <= 0) return;
  Display* d = x_->display;
  if (delay > 0 && x_->server_time) {
    // The server takes none of this program's requests after this one
    // until its clock reaches the time (whole milliseconds, rounded up; a
    // second at most, as the program's other requests wait too).
    const platform::Time held = std::min(delay, platform::kSecond);
    const int64_t at = MonotonicMs() + x_->server_ahead_ms + (held + platform::kMillisecond - 1) / platform::kMillisecond;
    if (at > 0 && at < kServerTimeEnd) {
      XSyncWaitCondition wait{};
      wait.trigger.counter = x_->server_time;
      wait.trigger.value_type = XSyncAbsolute;
      XSyncIntsToValue(&wait.trigger.wait_value, unsigned(at & 0xFFFFFFFF), int(at >> 32));
      wait.trigger.test_type = XSyncPositiveComparison;
      // An event comes only where the clock has gone past the time by this
      // much: never.
      XSyncIntsToValue(&wait.event_threshold, 0xFFFFFFFFu, 0x7FFFFFFF);
      XSyncAwait(d, &wait, 1);
    }
  }
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    // Without the flag, the last one asks for the completion event that
    // says the server has copied them all (requests are done in order).
    XShmPutImage(d, x_->window, x_->gc, im.image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h),
                 i == count - 1 && !x_->flag ? True : False);
  }
  if (x_->flag) {
    ++im.update;
    XFillRectangle(d, x_->flag_pixmap, x_->flag_gc[im.update & 1], k, 0, 1, 1);
  }
  im.last_put = NextRequest(d) - 1;
  im.put_pending = true;
  x_->unflushed = true;
}

void X11Present::Flush() {
  // (XFlush reads the connection too, even with nothing to write.)
  if (x_->unflushed) XFlush(x_->display);
  x_->unflushed = false;
}

bool X11Present::quiet() const { return x_->flag != nullptr; }

bool X11Present::WaitForEvents(int ms) {
  // Requests SDL's own calls left buffered go out with the next update or
  // the next reading of events (XFlush would read the connection as well).
  Display* d = x_->display;
  if (XEventsQueued(d, QueuedAlready) > 0) return true;
  pollfd connection{ConnectionNumber(d), POLLIN, 0};
  return poll(&connection, 1, ms) != 0;
}

#else   // no X11 shared memory: SDL's window surface is drawn instead

struct X11Present::Connection {};
std::unique_ptr<X11Present> X11Present::Open(SDL_Window*, bool) { return nullptr; }
X11Present::X11Present(std::unique_ptr<Connection> c) : x_(std::move(c)) {}
X11Present::~X11Present() = default;
int X11Present::images() const { return 1; }
void X11Present::FreeImage(int) {}
void X11Present::WaitForLastPut(int) {}
void X11Present::OpenFlag() {}
void X11Present::CloseFlag() {}
void X11Present::OpenServerClock() {}
SDL_Surface* X11Present::Surface(int, int, int) { return nullptr; }
void X11Present::Send(const SDL_Rect*, int, int, platform::Time) {}
void X11Present::Flush() {}
bool X11Present::quiet() const { return false; }
bool X11Present::WaitForEvents(int) { return true; }

#endif

}  // namespace host
