// The window surface on X11, sent without a round trip: the program draws
// the scaled picture into an image in memory it shares with the X server
// (MIT-SHM), as SDL's own window surface does, but it does not wait after
// each update for the server to have copied it. SDL's surface waits (an
// XSync: a reply from the server, and a second wake-up of the program every
// refresh); here the update ends by having the server write its number into
// a one-pixel pixmap that is shared memory too (or, where the server or the
// processor does not allow that, asks for a completion event), and only a
// refresh that finds the previous update not yet known to be done waits for
// it, before drawing over the shared pixels.
//
// Where the server has the SYNC extension, there are two shared images and
// an update can be sent ahead of its time, held by the server until its
// clock reaches that time: the program then wakes for every other refresh,
// drawing the one due and the next, each into its own image.
//
// Available where the window is on X11 and the server shares memory with a
// true- or direct-colour visual of 32-bit XRGB pixels; else Open returns
// null and the caller uses SDL's window surface.
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/time.h"

namespace host {

class X11Present {
 public:
  // `hold`: use the server's clock for held updates where it has one.
  static std::unique_ptr<X11Present> Open(SDL_Window* window, bool hold = true);
  ~X11Present();
  X11Present(const X11Present&) = delete;
  X11Present& operator=(const X11Present&) = delete;

  // How many shared images there are to draw into: 2 where the server can
  // hold an update until its time (the SYNC extension's server clock), so
  // that one image can wait in the server while the next is drawn; else 1.
  int images() const;

  // Image `image` as a w × h XRGB8888 surface, made anew when the size
  // changes (all of it is then to be drawn and sent); null if the server
  // refuses one. Before the caller draws into it, waits until the server
  // has taken that image's last update.
  SDL_Surface* Surface(int w, int h, int image = 0);
  // Sends these rectangles of the image to the same place in the window:
  // at once, or held by the server until `delay` from now (with 2 images).
  // The requests wait in the connection's buffer until Flush writes them:
  // two updates sent together cost the server one wake-up.
  void Send(const SDL_Rect* rects, int count, int image = 0, platform::Time delay = 0);
  // Writes the updates sent since the last Flush, if any.
  void Flush();

  // Whether the connection carries nothing but window events while the
  // show runs (the server marks its updates done in shared memory rather
  // than with an event each): then a sleep can wait on it.
  bool quiet() const;
  // Sleeps up to `ms` milliseconds, or until the server sends something.
  // True when events may be waiting for SDL to read: in Xlib's queue, on
  // the connection, or a signal cut the sleep short.
  bool WaitForEvents(int ms);

 private:
  struct Connection;
  explicit X11Present(std::unique_ptr<Connection> c);
  void FreeImage(int image);
  void WaitForLastPut(int image);
  void OpenFlag();
  void CloseFlag();
  void OpenServerClock();

  std::unique_ptr<Connection> x_;
};

}  // namespace host
