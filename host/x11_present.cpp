#include "host/x11_present.h"

#include <SDL_syswm.h>

#include <bit>
#include <cstdint>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_HAVE_XSHM)
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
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
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  // The last update's last request, until the server is known to have done it.
  unsigned long last_put = 0;
  bool put_pending = false;
  // A 1 × 1 pixmap in memory shared with the server, that each update ends
  // by filling with 1 or 2 in turn (a GC for each, so no GC changes):
  // finding the update's value there tells that the server has done it,
  // without an event to read from the connection. At most one update is
  // outstanding. Null where the server has no shared pixmaps.
  XShmSegmentInfo flag_shm{};
  Pixmap flag_pixmap = 0;
  GC flag_gc[2] = {nullptr, nullptr};
  const volatile uint32_t* flag = nullptr;
  uint32_t update = 0;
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

}  // namespace

// The shared pixels are not to be drawn over before the server has copied
// the last update. Its mark in the flag (or its completion event) has usually
// been there long since, a refresh ago; else this waits for the server.
void X11Present::WaitForLastPut() {
  if (!x_->put_pending) return;
  if (x_->flag) {
    // The server fills the flag after it has copied the update (it does
    // the requests in order, and x86 does not let its store pass its
    // earlier reads of the image).
    if ((*x_->flag & 0xFFFFFF) != 1 + (x_->update & 1)) XSync(x_->display, False);
  } else {
    if (!Done(x_->display, x_->last_put)) XEventsQueued(x_->display, QueuedAfterReading);
    if (!Done(x_->display, x_->last_put)) XSync(x_->display, False);
  }
  x_->put_pending = false;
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
  *static_cast<uint32_t*>(memory) = 0;
  const bool made = WithoutErrors(d, [&] {
    XShmAttach(d, &shm);
    x_->flag_pixmap = XShmCreatePixmap(d, x_->window, shm.shmaddr, &shm, 1, 1, unsigned(x_->depth));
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

std::unique_ptr<X11Present> X11Present::Open(SDL_Window* window) {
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
  return present;
}

X11Present::X11Present(std::unique_ptr<Connection> c) : x_(std::move(c)) {}

void X11Present::FreeImage() {
  if (surface_) SDL_FreeSurface(surface_);
  surface_ = nullptr;
  if (!x_->image) return;
  Display* d = x_->display;
  if (x_->shm.shmaddr) {
    XShmDetach(d, &x_->shm);
    XSync(d, False);   // the server lets go before the memory goes
    shmdt(x_->shm.shmaddr);
  }
  x_->image->data = nullptr;   // the shared memory, gone above
  XDestroyImage(x_->image);
  x_->image = nullptr;
  x_->shm = XShmSegmentInfo{};
  x_->put_pending = false;
}

X11Present::~X11Present() {
  WaitForLastPut();
  CloseFlag();
  FreeImage();
  if (x_->gc) XFreeGC(x_->display, x_->gc);
  XFlush(x_->display);
}

SDL_Surface* X11Present::Surface(int w, int h) {
  WaitForLastPut();
  if (surface_ && surface_->w == w && surface_->h == h) return surface_;
  FreeImage();
  if (w <= 0 || h <= 0) return nullptr;
  Display* d = x_->display;
  XImage* image = XShmCreateImage(d, x_->visual, unsigned(x_->depth), ZPixmap, nullptr, &x_->shm, unsigned(w),
                                  unsigned(h));
  if (!image) return nullptr;
  x_->image = image;
  if (image->bits_per_pixel != 32) {
    FreeImage();
    return nullptr;
  }
  const size_t bytes = size_t(image->bytes_per_line) * size_t(h);
  x_->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (x_->shm.shmid < 0) {
    FreeImage();
    return nullptr;
  }
  void* memory = shmat(x_->shm.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(x_->shm.shmid, IPC_RMID, nullptr);
    FreeImage();
    return nullptr;
  }
  x_->shm.shmaddr = image->data = static_cast<char*>(memory);
  x_->shm.readOnly = False;
  const bool attached = WithoutErrors(d, [&] { XShmAttach(d, &x_->shm); });
  // Marked for removal now, the segment goes when both sides have let go.
  shmctl(x_->shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(x_->shm.shmaddr);
    x_->shm.shmaddr = nullptr;
    FreeImage();
    return nullptr;
  }
  surface_ = SDL_CreateRGBSurfaceWithFormatFrom(image->data, w, h, 32, image->bytes_per_line,
                                                SDL_PIXELFORMAT_XRGB8888);
  if (!surface_) FreeImage();
  return surface_;
}

void X11Present::Send(const SDL_Rect* rects, int count) {
  if (!x_->image || count <= 0) return;
  Display* d = x_->display;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    // Without the flag, the last one asks for the completion event that
    // says the server has copied them all (requests are done in order).
    XShmPutImage(d, x_->window, x_->gc, x_->image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h),
                 i == count - 1 && !x_->flag ? True : False);
  }
  if (x_->flag) {
    ++x_->update;
    XFillRectangle(d, x_->flag_pixmap, x_->flag_gc[x_->update & 1], 0, 0, 1, 1);
  }
  x_->last_put = NextRequest(d) - 1;
  x_->put_pending = true;
  XFlush(d);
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
std::unique_ptr<X11Present> X11Present::Open(SDL_Window*) { return nullptr; }
X11Present::X11Present(std::unique_ptr<Connection> c) : x_(std::move(c)) {}
X11Present::~X11Present() = default;
void X11Present::FreeImage() {}
void X11Present::WaitForLastPut() {}
void X11Present::OpenFlag() {}
void X11Present::CloseFlag() {}
SDL_Surface* X11Present::Surface(int, int) { return nullptr; }
void X11Present::Send(const SDL_Rect*, int) {}
bool X11Present::quiet() const { return false; }
bool X11Present::WaitForEvents(int) { return true; }

#endif

}  // namespace host
