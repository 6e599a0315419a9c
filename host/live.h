// The live show: an SDL2 window, the keyboard, and real-time pacing.
//
// The machine runs on the same clock rules as headless; where the virtual
// clock would jump ahead (the program waits), this pacer lets real time catch
// up first, sleeping, never spinning. Each refresh is shown when the live
// clock reaches its machine time. The live clock is the audio device's
// playback position when there is one, else a monotonic clock.
//
// The pacer sleeps until the next thing that is due: the next refresh to
// show, or the point where the machine (and the sound it has rendered) would
// fall behind its lead. A window event ends the sleep early where the video
// driver can wait for one.
//
// Presenting: on a real GPU, a streaming texture at the picture's size that
// the renderer scales. Everywhere else (no GPU, or only a software rasteriser
// such as llvmpipe behind OpenGL) the program scales the picture itself into
// the window's own surface, and only a refresh that differs from the one on
// screen is drawn.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace host {

class LiveWindow : public platform::Pacer {
 public:
  // Opens the window; on failure returns nullptr with `error` set.
  static std::unique_ptr<LiveWindow> Open(platform::Machine& machine, int scale, bool fullscreen,
                                          std::string* error);
  ~LiveWindow() override;

  // The live clock, in machine time. Set by the audio path when it plays.
  void set_live_clock(std::function<platform::Time()> clock) { live_clock_ = std::move(clock); }
  // How far machine time may run ahead of the live clock.
  void set_lead(platform::Time lead) { lead_ = lead; }
  // Called while waiting, with the machine time reached, to feed audio.
  void set_on_progress(std::function<void()> f) { on_progress_ = std::move(f); }

  void OnFrame(const platform::Frame& frame);
  void Wait(platform::Time now, platform::Time target) override;
  // Shows what is still due, at the end of the run.
  void Flush();

  // How refreshes reach the screen: the renderer's name, or "window surface".
  std::string present_path() const;
  SDL_Window* window() const { return window_; }

 private:
  LiveWindow(platform::Machine& machine, SDL_Window* window, SDL_Renderer* renderer);
  platform::Time LiveNow() const;
  void PumpEvents();
  void ShowDueFrames();
  void Show(platform::Frame& frame);   // takes the pixels: the frame is recycled next
  void Recycle();                      // the oldest pending refresh goes to spare_
  void ShowWithRenderer(const platform::Frame& frame);
  void ShowOnSurface(const platform::Frame& frame);
  // Sleeps for `delay` of real time, or until a window event arrives.
  void Sleep(platform::Time delay);

  platform::Machine& machine_;
  SDL_Window* window_;
  SDL_Renderer* renderer_;             // null: the window surface is drawn directly
  bool driver_waits_ = false;          // SDL_WaitEventTimeout blocks instead of polling
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  std::deque<platform::Frame> pending_;
  std::vector<platform::Frame> spare_;   // their buffers, for the next refreshes
  std::function<platform::Time()> live_clock_;
  std::function<void()> on_progress_;
  platform::Time lead_ = 40 * platform::kMillisecond;
  uint64_t start_counter_;
  std::vector<uint32_t> rgba_;

  // The refresh on screen, to leave an unchanged picture alone.
  bool redraw_ = true;                 // the window needs a full redraw
  platform::Frame shown_;
  // The surface path's layout: the picture's place in the window and how
  // many window columns and rows show each of its columns and rows.
  SDL_Surface* layout_surface_ = nullptr;
  int layout_w_ = 0, layout_h_ = 0, layout_frame_w_ = 0, layout_frame_h_ = 0;
  SDL_Rect place_{};
  std::vector<uint16_t> column_repeats_, row_repeats_;
  int whole_scale_ = 0;                // the columns' common repeat count, or 0
  SDL_Surface* staging_ = nullptr;     // 32-bit picture for a window surface of another depth
};

// The set-1 make code for an SDL scancode, or 0.
uint8_t ScanCodeForSdl(SDL_Scancode code);

}  // namespace host
