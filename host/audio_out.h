// Where the show's sound goes: the mixed 48 kHz stream to a WAV file and/or
// an SDL audio device, and the FM chip's register writes to a VGM log.
//
// The FM chip's sound is rendered beside the machine on a worker thread and
// mixed in the machine's thread (platform/sound_renderer.h;
// INTRO_SOUND_THREAD=0 keeps all of it in the machine's thread), with the
// same result either way. Headless, Pump hands the chip's writes logged so
// far to the worker and passes on the mix of what it has finished; live,
// when the device's queue runs low, it takes the mix up to now at once
// (rendering it in the machine's thread when the worker is idle), so the
// ring holds everything rendered. With no listener (no WAV, no device, no
// sink) the chip makes no sound at all.
//
// Live, the sound being heard is the master clock: the machine runs ahead of
// it by lead(), rendering into a ring buffer that the audio callback only
// reads, and the clock is the machine time of the ring's sample playing now.
// Between two callbacks it moves on in real time through the samples of the
// block last handed out, so that it advances smoothly rather than a block at
// a time; where the ring ran dry the device plays silence and the clock
// waits, so that the picture never runs ahead of the sound.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sample_ring.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"

namespace platform {
class SoundRenderer;
}

namespace host {

class AudioOut {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kBlock = 4096;   // samples the device takes at once

  // `wav`, `vgm`: files opened beforehand, or not open for none. `live`: open
  // an audio device (a failure is reported on standard error and the show
  // runs on silent).
  AudioOut(platform::Machine& machine, platform::OutputFile wav, bool live, platform::OutputFile vgm);
  // The same with the files' names (empty for none).
  AudioOut(platform::Machine& machine, const std::string& wav_path, bool live, const std::string& vgm_path);
  ~AudioOut();

  // Another listener of the mixed 48 kHz mono stream (a video recorder, a
  // meter). Added before the run starts; it receives every block the WAV
  // file would, in order, the tails at Finish included.
  using PcmSink = std::function<void(const int16_t* samples, size_t count)>;
  void AddSink(PcmSink sink);

  // Moves everything rendered so far to the outputs; live, only when the
  // device's queue runs low (Finish takes the rest).
  void Pump();
  // At the end of the run: flushes the resamplers, closes the files.
  void Finish();

  // --start-at: HoldBack() before the run keeps every output empty until
  // StartHere(), whose moment is their start: the WAV file, the sinks and the
  // device get the mix from that machine time on (the mixer runs all along,
  // so the WAV is that slice of a full run's), and the VGM log begins there
  // with the chip's registers as they stand.
  void HoldBack() { holding_ = true; }
  void StartHere();
  // Samples of the mix so far, handed out or held back: after StartHere(),
  // the number of the first sample the outputs get.
  uint64_t samples_mixed() const { return mixed_; }
  // Live: stops (true) and restarts the device; the ring keeps its samples.
  void Pause(bool paused);

  // The FM operators' envelope levels where the sound is rendered (see
  // platform::SoundRenderer::EnvelopeLevels), or nothing when it is not mixed.
  std::optional<std::array<uint16_t, 18>> EnvelopeLevels() const;

  // The live clock (the machine time of the sound playing now), or empty
  // without a device.
  std::function<platform::Time()> live_clock();
  // How far the machine runs ahead of the live clock. The mix is taken when
  // less than kBlock and 55 ms are queued (140 ms); it then reaches the
  // machine's time less the pacer's slack (up to 45 ms) and the FM
  // resampler's latency (20 ms): 250 ms leaves two wake-ups of the pacer
  // (40 ms apart where the X server holds every other refresh) between two
  // takes.
  platform::Time lead() const { return 250 * platform::kMillisecond; }

 private:
  static void Callback(void* self, Uint8* stream, int bytes);

  platform::Machine& machine_;
  std::unique_ptr<platform::SoundRenderer> mixer_;
  void StartMixer();
  std::unique_ptr<platform::WavWriter> wav_;
  std::unique_ptr<platform::VgmWriter> vgm_;
  platform::OutputFile vgm_file_;
  std::vector<int16_t> block_;
  std::vector<PcmSink> sinks_;
  void Deliver();   // block_ to the WAV file and the sinks
  // Pump, waiting for the worker's mix up to now when `wait`.
  void PumpMix(bool wait);
  // Live: samples played so far (the clock, in samples), and whether so few
  // remain queued that the mix is taken now.
  uint64_t HeardSamples() const;
  bool MixWanted() const;
  void Start();   // the device plays, unless the user paused the show

  // Live: a single-producer single-consumer ring of samples.
  SDL_AudioDeviceID device_ = 0;
  SampleRing ring_;
  // Samples heard so far (the callback's own): those that came from the
  // ring (its read position), and after Finish the silence too. The block
  // the device took last: the count before it, how many of its samples
  // count (silence follows), and when.
  uint64_t heard_ = 0;
  BlockStamp played_;
  uint64_t frequency_ = SDL_GetPerformanceFrequency();
  std::atomic<bool> draining_{false};
  bool started_ = false;       // the device plays (from the first full queue on)
  bool user_paused_ = false;
  bool finished_ = false;
  bool holding_ = false;
  uint64_t mixed_ = 0;
  platform::Time vgm_start_ = 0;
  bool fm_unheard_ = false;   // nothing listens: the FM device keeps only its timers
};

}  // namespace host
