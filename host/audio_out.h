// Where the show's sound goes: the mixed 48 kHz stream to a WAV file and/or
// an SDL audio device, and the FM chip's register writes to a VGM log.
//
// Live, the device's playback position is the master clock: the machine runs
// ahead of it by lead(), rendering into a ring buffer that the audio callback
// only reads.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"

namespace platform {
class AudioMixer;
}

namespace host {

class AudioOut {
 public:
  static constexpr int kRate = 48000;

  // `wav`, `vgm`: files opened beforehand, or not open for none. `live`: open
  // an audio device (a failure is reported on standard error and the show
  // runs on silent).
  AudioOut(platform::Machine& machine, platform::OutputFile wav, bool live, platform::OutputFile vgm);
  // The same with the files' names (empty for none).
  AudioOut(platform::Machine& machine, const std::string& wav_path, bool live, const std::string& vgm_path);
  ~AudioOut();

  // Moves everything rendered so far to the outputs.
  void Pump();
  // At the end of the run: flushes the resamplers, closes the files.
  void Finish();

  // The live clock (playback position as machine time), or empty without a device.
  std::function<platform::Time()> live_clock();
  platform::Time lead() const { return 80 * platform::kMillisecond; }

 private:
  static void Callback(void* self, Uint8* stream, int bytes);

  platform::Machine& machine_;
  std::unique_ptr<platform::AudioMixer> mixer_;
  std::unique_ptr<platform::WavWriter> wav_;
  std::unique_ptr<platform::VgmWriter> vgm_;
  platform::OutputFile vgm_file_;
  std::vector<int16_t> block_;

  // Live: a single-producer single-consumer ring of samples.
  SDL_AudioDeviceID device_ = 0;
  std::vector<int16_t> ring_;
  std::atomic<uint64_t> written_{0}, read_{0}, played_{0};
  bool finished_ = false;
};

}  // namespace host
