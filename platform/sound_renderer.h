// The machine's sound, rendered beside the machine: the FM chip's sound runs
// on a worker thread, fed with the register writes the machine's thread logs,
// and the mixer takes the chip's samples and the DSP's runs as the host pulls.
//
// Why this is exact. A register write reaches the chip at a known sample
// (FmDevice logs the sample number with it), and what the program reads back
// from the chip (the timer flags) depends only on the writes and the number
// of samples gone by, never on the sound. So the machine's FmDevice keeps
// only its chip's timers (deferred mode) and a copy of the chip renders the
// sound from the log: the same writes at the same samples give the same
// samples. The DSP's runs are copied as the card delivers them. The mixer
// receives the same input as when attached to the devices directly, and its
// output does not depend on how that input is cut into calls, so the mixed
// stream is the same byte for byte whatever the thread timing, and the same
// as in single-thread mode (which runs the same steps inline).
//
// The work is split where it balances two cores: the worker renders the
// chip and resamples its output to 48 kHz (one AudioMixer used for its FM
// resampler alone); the machine's thread, besides running the machine,
// mixes that with the DSP's runs at Pull (a second AudioMixer), on the
// pulls the worker has finished.
//
// Use (all calls from the machine's thread). Construct with the devices
// before the run starts (or at any point: the chip's state is copied). After
// Machine::DeliverSound, Pull(now) hands the writes logged since the last
// call to the worker and appends the mixed sound of the pulls it has
// finished; with `wait` the output is complete up to now (less the mixer's
// latency): it waits for the worker, or, when the worker is idle, renders
// the chip itself (waking the worker only to wait for it would cost two
// thread switches; the live show pulls so, each refresh). The machine's
// thread waits nowhere else, except when the worker falls kMaxQueued pulls
// behind (the queue is bounded). Finish(end) mixes everything and the tails.
// Destruction hands the chip's state back to the device and detaches.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_mixer.h"
#include "platform/sound_blaster.h"
#include "platform/time.h"

namespace platform {

class FmDevice;
class Ym3812;

class SoundRenderer {
 public:
  // Pulls that may wait for the worker before Pull blocks.
  static constexpr size_t kMaxQueued = 16;

  // Either device may be null. `threaded` false: everything runs inline, in
  // the caller's thread (as it must where there are no threads).
  SoundRenderer(FmDevice* fm, SoundBlaster* dsp, bool threaded);
  ~SoundRenderer();
  SoundRenderer(const SoundRenderer&) = delete;
  SoundRenderer& operator=(const SoundRenderer&) = delete;

  // Whether a worker thread is wanted by default: yes where threads exist,
  // unless the environment sets INTRO_SOUND_THREAD=0.
  static bool ThreadedByDefault();
  bool threaded() const { return threaded_; }

  // The devices have delivered their sound up to `until`; see above.
  void Pull(Time until, std::vector<int16_t>& out, bool wait = false);
  // The sources end at `end`: appends everything still to come, tails
  // included. No Pull may follow.
  void Finish(Time end, std::vector<int16_t>& out);

  // The sounding chip's envelope level of each operator slot (0 loudest,
  // 511 silent) as it stood at the end of the FM last rendered; the FM
  // device's own chip keeps only registers and timers while its sound is
  // rendered here. Any thread may ask.
  std::array<uint16_t, 18> EnvelopeLevels() const;

 private:
  struct FmWrite {
    int64_t sample;
    uint8_t reg, value;
  };
  struct DspPiece {
    SoundBlaster::Run run;
    int64_t first;
    size_t offset, count;   // into Batch::dsp_levels
  };
  // What the machine logged between two pulls, and the FM samples it gives.
  struct Batch {
    std::vector<FmWrite> fm_writes;
    int64_t fm_until = 0;   // the FM samples the machine has gone through
    std::vector<float> fm_resampled;   // the FM at 48 kHz, following the last batch's
    std::vector<DspPiece> dsp;
    std::vector<int16_t> dsp_levels;
    Time until = 0;
    bool finish = false;
    void Clear();
  };

  void RenderFm(Batch& b);                          // the chip's side (worker or inline)
  void RenderFmTo(int64_t end, std::vector<int16_t>* into);
  void Mix(Batch& b, std::vector<int16_t>& out);    // the machine's side
  void Submit(Time until, bool finish, std::vector<int16_t>& out, bool wait);
  void Worker();

  FmDevice* fm_;
  SoundBlaster* dsp_;
  bool threaded_;
  bool finished_ = false;

  // The batch being logged.
  std::unique_ptr<Batch> open_;

  // The chip's side.
  std::unique_ptr<Ym3812> chip_;
  int64_t fm_rendered_ = 0;
  std::array<std::atomic<uint16_t>, 18> envelope_levels_{};
  std::vector<int16_t> fm_samples_;
  AudioMixer fm_resampler_;   // only its FM resampler
  // The machine's side.
  AudioMixer mixer_;

  // Between the two: batches whose FM is to render (todo_) and rendered
  // ones in order (done_), under mutex_.
  std::mutex mutex_;
  std::condition_variable work_ready_, work_done_;
  std::deque<std::unique_ptr<Batch>> todo_, done_, spare_;
  bool busy_ = false, stop_ = false;
  std::thread worker_;
};

}  // namespace platform
