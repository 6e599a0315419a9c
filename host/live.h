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
// Host keys, which the emulated keyboard never sees: P pauses and resumes
// the whole machine (the live clock stops, the audio device stops taking
// samples, the machine waits), F12 saves the refresh on screen as a PNG in
// the working folder, F11 toggles full screen, Tab shows or hides the study
// overlay (host/overlay.h). The window's title names the scene on screen.
//
// Presenting: on a real GPU, a streaming texture at the picture's size that
// the renderer scales. Without one (or with only a software rasteriser such
// as llvmpipe behind OpenGL) the program scales the picture itself into a
// window surface and draws only what differs from the refresh on screen: on
// X11 an image shared with the server, sent without waiting for the server
// (host/x11_present.h); elsewhere, or with INTRO_PRESENT=surface, SDL's.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/damage.h"
#include "host/live_clock.h"
#include "host/overlay.h"
#include "host/x11_present.h"
#include "host/screenshot.h"
#include "platform/machine.h"

namespace host {

class LiveWindow : public platform::Pacer {
 public:
  // Opens the window; on failure returns nullptr with `error` set.
  static std::unique_ptr<LiveWindow> Open(platform::Machine& machine, int scale, bool fullscreen,
                                          std::string* error);
  ~LiveWindow() override;

  // The live clock, in machine time. Set by the audio path when it plays.
  void set_live_clock(std::function<platform::Time()> clock) { clock_.set_source(std::move(clock)); }
  // From now on the live clock reads machine time `t` (the show before it ran
  // unseen on the virtual clock).
  void StartAt(platform::Time t) { clock_.MoveTo(t); }
  platform::Time live_now() const { return clock_.Now(); }
  // Told when the user pauses (true) or resumes (false), to stop the sound.
  void set_on_pause(std::function<void(bool)> f) { on_pause_ = std::move(f); }
  // Called now and then while paused, where nothing else runs: it may throw
  // to end the run (a stop signal).
  void set_stop_check(std::function<void()> f) { stop_check_ = std::move(f); }
  // Fills the study of each refresh as it is captured: always the scene and
  // the counts, the sound devices' side when `detailed` (the overlay shows).
  using StudyTaker = std::function<void(const platform::Frame& frame, bool detailed, Study* study)>;
  void set_study(StudyTaker f) { take_study_ = std::move(f); }
  // How far machine time may run ahead of the live clock.
  void set_lead(platform::Time lead) { lead_ = lead; }
  // Called while waiting, with the machine time reached, to feed audio.
  void set_on_progress(std::function<void()> f) { on_progress_ = std::move(f); }

  void OnFrame(const platform::Frame& frame);
  void Wait(platform::Time now, platform::Time target) override;
  // Shows what is still due, at the end of the run.
  void Flush();
  // Reads the window's events (while the machine runs unseen, so that the
  // window stays responsive).
  void PumpEvents();
  // One window or key event: host keys act here, other keys go to the
  // emulated keyboard. Throws ProcessExit when the window closes.
  void HandleEvent(const SDL_Event& e);

  bool paused() const { return clock_.paused(); }
  bool overlay_shown() const { return overlay_shown_; }
  // The refresh on screen (number 0 and no pixels before the first).
  const platform::Frame& on_screen() const { return shown_; }

  // How refreshes reach the screen: the renderer's name, or "window surface".
  std::string present_path() const;
  SDL_Window* window() const { return window_; }

 private:
  LiveWindow(platform::Machine& machine, SDL_Window* window, SDL_Renderer* renderer);
  platform::Time LiveNow() const { return clock_.Now(); }
  void ShowDueFrames();
  void SetPaused(bool paused);
  void WaitWhilePaused();
  void SaveScreenshot();
  void Redraw();                       // the refresh on screen again, with what the host draws over it
  bool HostDrawn() const { return overlay_shown_ || clock_.paused(); }
  int FontScale(int place_height) const { return std::max(1, place_height / 384); }
  void UpdateTitle(int scene);
  // Takes the pixels (the frame is recycled next); with two shared images,
  // `delay` from now the server shows it (0: at once).
  void Show(platform::Frame& frame, platform::Time delay = 0);
  void Recycle();                      // the oldest pending refresh goes to spare_
  void ShowWithRenderer(const platform::Frame& frame);
  void ShowOnSurface(const platform::Frame& frame, platform::Time delay);
  // Sleeps for `delay` of real time, or until a window event arrives.
  void Sleep(platform::Time delay);

  platform::Machine& machine_;
  SDL_Window* window_;
  SDL_Renderer* renderer_;             // null: a window surface is drawn directly
  std::unique_ptr<X11Present> server_; // that surface is an X11 shared image (else SDL's)
  // Shared images drawn in turn: with 2, the server holds the next refresh
  // until its time while this one shows (held_until_: the time of the last
  // refresh sent ahead).
  int images_ = 1;
  platform::Time held_until_ = 0;
  bool driver_waits_ = false;          // SDL_WaitEventTimeout blocks instead of polling
  bool events_waiting_ = true;         // the last such wait ended on an event (or none yet)
  platform::Time events_read_ = 0;     // live time they were last read in a wait
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  std::deque<platform::Frame> pending_;
  std::vector<platform::Frame> spare_;   // their buffers, for the next refreshes
  std::function<void()> on_progress_;
  std::function<void(bool)> on_pause_;
  std::function<void()> stop_check_;
  platform::Time lead_ = 40 * platform::kMillisecond;
  uint64_t start_counter_;
  PausableClock clock_;

  // Host drawing and keys.
  StudyTaker take_study_;
  std::deque<Study> studies_;          // of the pending refreshes
  Study study_;                        // of the refresh on screen
  bool overlay_shown_ = false;
  OverlayPanel panel_;
  SDL_Texture* panel_texture_ = nullptr;
  int panel_texture_w_ = 0, panel_texture_h_ = 0;
  int title_scene_ = -1;
  Screenshots screenshots_;
  std::vector<uint32_t> rgba_;

  // The refresh on screen (or, sent ahead, about to be), to leave an
  // unchanged picture alone.
  bool redraw_ = true;                 // the window needs a full redraw
  platform::Frame shown_;
  // The surface path's images: the last one drawn (it shows shown_), what
  // the other one shows (the refresh before), whether each is to be drawn
  // whole, and the surface it was drawn on.
  int image_ = 0;
  platform::Frame previous_;
  std::array<bool, 2> image_whole_{true, true};
  std::array<SDL_Surface*, 2> image_surface_{};
  std::vector<Span> sent_;             // each picture row's columns to send
  // The surface path's layout: the picture's place in the window and how
  // many window columns and rows show each of its columns and rows.
  int layout_w_ = 0, layout_h_ = 0, layout_frame_w_ = 0, layout_frame_h_ = 0;
  Uint32 layout_format_ = SDL_PIXELFORMAT_UNKNOWN;
  SDL_Rect place_{};
  std::vector<uint16_t> column_repeats_, row_repeats_;
  std::vector<int> row_start_;         // window row where each picture row starts
  std::array<uint32_t, 256> palette_{};   // the window's colours of palette_dac_
  std::array<uint8_t, 768> palette_dac_{};
  Uint32 palette_format_ = SDL_PIXELFORMAT_UNKNOWN;
  int whole_scale_ = 0;                // the columns' common repeat count, or 0
  SDL_Surface* staging_ = nullptr;     // 32-bit picture for a window surface of another depth
};

// The set-1 make code for an SDL scancode, or 0.
uint8_t ScanCodeForSdl(SDL_Scancode code);

// The keys the host keeps for itself.
enum class HostKey { kNone, kPause, kScreenshot, kFullscreen, kOverlay };
HostKey HostKeyFor(SDL_Scancode code);

}  // namespace host
