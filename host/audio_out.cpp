#include "host/audio_out.h"

#include "platform/fm_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/opl2/ym3812.h"
#include "platform/sound_renderer.h"

namespace host {
namespace {
platform::OutputFile OpenIfNamed(const std::string& path) {
  return path.empty() ? platform::OutputFile() : platform::OutputFile(path);
}
}  // namespace

AudioOut::AudioOut(platform::Machine& machine, const std::string& wav_path, bool live, const std::string& vgm_path)
    : AudioOut(machine, OpenIfNamed(wav_path), live, OpenIfNamed(vgm_path)) {}

AudioOut::AudioOut(platform::Machine& machine, platform::OutputFile wav, bool live, platform::OutputFile vgm)
    : machine_(machine), vgm_file_(std::move(vgm)) {
  if (vgm_file_.is_open() && machine.fm()) {
    vgm_ = std::make_unique<platform::VgmWriter>();
    machine.fm()->set_write_observer([this](platform::Time t, uint8_t reg, uint8_t value) {
      if (holding_) return;
      vgm_->Add(uint64_t((__int128(t - vgm_start_) * platform::VgmSong::kSampleRate) / platform::kSecond), reg, value);
    });
  }
  if (!wav.is_open() && !live) {
    // Nothing listens: the sound is not mixed, and the FM chip need not make
    // any. Its device keeps the timers (all the program can read) and drops
    // the writes' log.
    if (machine.fm()) {
      machine.fm()->set_write_log([](int64_t, uint8_t, uint8_t) {});
      fm_unheard_ = true;
    }
    return;
  }
  StartMixer();
  if (wav.is_open()) wav_ = std::make_unique<platform::WavWriter>(std::move(wav), 1, kRate);
  if (live) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "intro: no audio (%s); the show runs silent\n", SDL_GetError());
      return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 4,096 samples (85 ms) a block: a quarter of the device thread's
    // wake-ups of 1,024.
    want.samples = kBlock;
    want.callback = &AudioOut::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      std::fprintf(stderr, "intro: no audio device (%s); the show runs silent\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    // The device starts when the ring holds enough to go on with (PumpMix):
    // started now it would play a block of silence in the middle of the
    // show's first sound.
  }
}

void AudioOut::StartMixer() {
  if (fm_unheard_) {   // a listener after all (AddSink)
    machine_.fm()->set_write_log({});
    fm_unheard_ = false;
  }
  mixer_ = std::make_unique<platform::SoundRenderer>(machine_.fm(), machine_.sound_blaster(),
                                                     platform::SoundRenderer::ThreadedByDefault());
}

AudioOut::~AudioOut() {
  mixer_.reset();   // hands the chip back to the machine before the device goes
  if (fm_unheard_) machine_.fm()->set_write_log({});
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

// The audio thread: plays what the ring holds, silence when it runs dry.
void AudioOut::Callback(void* self_pointer, Uint8* stream, int bytes) {
  auto* self = static_cast<AudioOut*>(self_pointer);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t want = size_t(bytes) / 2;
  const size_t taken = self->ring_.Pop(out, want);
  // The samples handed out now play while the device asks for the next
  // block: the clock runs through them in real time from here. After the
  // last sound the silence counts too, so that the last pictures fall due.
  const uint64_t counted = self->draining_.load(std::memory_order_acquire) ? want : taken;
  self->played_.Publish({self->heard_, counted, SDL_GetPerformanceCounter()});
  self->heard_ += counted;
}

uint64_t AudioOut::HeardSamples() const {
  const BlockStamp::Value b = played_.Read();
  return b.first + PlayedIntoBlock(b.taken, b.counter, SDL_GetPerformanceCounter(), frequency_, kRate);
}

std::function<platform::Time()> AudioOut::live_clock() {
  if (device_ == 0) return {};
  return [this] { return platform::Time((__int128(HeardSamples()) * platform::kSecond) / kRate); };
}

void AudioOut::AddSink(PcmSink sink) {
  if (!mixer_) StartMixer();
  sinks_.push_back(std::move(sink));
}

void AudioOut::Deliver() {
  if (block_.empty()) return;
  if (wav_) wav_->Write(block_.data(), block_.size());
  for (const PcmSink& sink : sinks_) sink(block_.data(), block_.size());
}

// Live, the mix is taken only when what the device has yet to play runs
// low, and then all of it up to now (waiting for the worker): a few
// refreshes' sound at once costs less than the same in refresh-sized
// pieces, as each piece starts with the chip and the resampler cold.
void AudioOut::Pump() {
  if (device_ != 0 && !MixWanted()) return;
  PumpMix(device_ != 0);
}

bool AudioOut::MixWanted() const {
  // The device takes a whole block at once: that much stays queued, and
  // the time to the next look (up to 45 ms, where the pacer wakes for every
  // other refresh) with a late wake-up's worth more.
  constexpr uint64_t kLow = kBlock + kRate * 55 / 1000;
  return ring_.written() - HeardSamples() < kLow;
}

void AudioOut::PumpMix(bool wait) {
  if (!mixer_) return;
  block_.clear();
  machine_.DeliverSound();
  mixer_->Pull(machine_.now(), block_, wait);
  mixed_ += block_.size();
  if (block_.empty() || holding_) return;
  Deliver();
  if (device_ == 0) return;
  ring_.Push(block_.data(), block_.size());
  if (!started_ && !MixWanted()) Start();
}

void AudioOut::Start() {
  if (started_ || user_paused_) return;
  started_ = true;
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::StartHere() {
  if (!holding_) return;
  // The mix up to now goes nowhere: all of it, not only what the worker has
  // finished, so that the outputs start as close to this moment as the
  // resampler's delay allows.
  PumpMix(true);
  holding_ = false;
  vgm_start_ = machine_.now();
  if (vgm_ && machine_.fm()) {
    // The chip's state as registers: the timers' and the test register
    // aside, every register the chip keeps, waveform enable first and the
    // key-on and rhythm bits last.
    const platform::Ym3812& chip = machine_.fm()->chip();
    vgm_->Add(0, 0x01, chip.Register(0x01));
    vgm_->Add(0, 0x08, chip.Register(0x08));
    for (int group = 0x20; group <= 0xE0; group += 0x20) {
      if (group == 0xA0 || group == 0xC0) continue;
      for (int offset = 0; offset < 0x16; ++offset)
        if ((offset & 7) < 6) vgm_->Add(0, uint8_t(group + offset), chip.Register(uint8_t(group + offset)));
    }
    for (int c = 0; c < 9; ++c) vgm_->Add(0, uint8_t(0xC0 + c), chip.Register(uint8_t(0xC0 + c)));
    for (int c = 0; c < 9; ++c) vgm_->Add(0, uint8_t(0xA0 + c), chip.Register(uint8_t(0xA0 + c)));
    for (int c = 0; c < 9; ++c) vgm_->Add(0, uint8_t(0xB0 + c), chip.Register(uint8_t(0xB0 + c)));
    vgm_->Add(0, 0xBD, chip.Register(0xBD));
  }
}

std::optional<std::array<uint16_t, 18>> AudioOut::EnvelopeLevels() const {
  if (!mixer_) return std::nullopt;
  return mixer_->EnvelopeLevels();
}

void AudioOut::Pause(bool paused) {
  user_paused_ = paused;
  if (device_ == 0) return;
  if (started_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  // The queue filled, or the show ended, during a pause before the start.
  else if (!paused && (draining_.load(std::memory_order_relaxed) || !MixWanted())) Start();
}

void AudioOut::Finish() {
  if (finished_) return;
  finished_ = true;
  if (mixer_) {
    PumpMix(device_ != 0);
    block_.clear();
    mixer_->Finish(machine_.now(), block_);
    Deliver();
    if (device_ != 0) {
      if (!holding_) ring_.Push(block_.data(), block_.size());
      // Nothing more comes: the device plays out what it holds (and starts
      // now if the show was too short to fill its queue).
      draining_.store(true, std::memory_order_release);
      Start();
    }
  }
  if (wav_) wav_->Close();
  if (vgm_) {
    vgm_->Save(std::move(vgm_file_), uint64_t((__int128(machine_.now() - vgm_start_) * platform::VgmSong::kSampleRate) / platform::kSecond));
  }
}

}  // namespace host
