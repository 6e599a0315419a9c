#include "host/audio_out.h"

#include "platform/fm_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio_mixer.h"

namespace host {
namespace {
constexpr size_t kRingSamples = 1 << 15;   // about 0.68 s at 48 kHz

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
      vgm_->Add(uint64_t((__int128(t) * platform::VgmSong::kSampleRate) / platform::kSecond), reg, value);
    });
  }
  if (!wav.is_open() && !live) return;   // nothing listens: leave the sound unmixed
  mixer_ = std::make_unique<platform::AudioMixer>();
  mixer_->Attach(machine.fm(), machine.sound_blaster());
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
    want.samples = 1024;
    want.callback = &AudioOut::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      std::fprintf(stderr, "intro: no audio device (%s); the show runs silent\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    ring_.assign(kRingSamples, 0);
    SDL_PauseAudioDevice(device_, 0);
  }
}

AudioOut::~AudioOut() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

// The audio thread: plays what the ring holds, silence when it runs dry,
// and counts every sample it hands out as played time.
void AudioOut::Callback(void* self_pointer, Uint8* stream, int bytes) {
  auto* self = static_cast<AudioOut*>(self_pointer);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t want = size_t(bytes) / 2;
  const uint64_t written = self->written_.load(std::memory_order_acquire);
  uint64_t read = self->read_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < want; ++i) {
    if (read < written) {
      out[i] = self->ring_[read % kRingSamples];
      ++read;
    } else {
      out[i] = 0;
    }
  }
  self->read_.store(read, std::memory_order_release);
  // The samples handed out now play while the device asks for the next
  // block: the clock runs through them in real time from here.
  self->block_start_ = self->played_;
  self->block_samples_ = want;
  self->block_counter_ = SDL_GetPerformanceCounter();
  self->played_ += want;
}

std::function<platform::Time()> AudioOut::live_clock() {
  if (device_ == 0) return {};
  return [this] {
    SDL_LockAudioDevice(device_);   // the callback runs with this lock held
    const uint64_t start = block_start_, samples = block_samples_, counter = block_counter_;
    SDL_UnlockAudioDevice(device_);
    uint64_t into = 0;
    if (samples > 0) {
      const uint64_t elapsed = SDL_GetPerformanceCounter() - counter;
      into = std::min<uint64_t>(uint64_t((__int128(elapsed) * kRate) / SDL_GetPerformanceFrequency()), samples);
    }
    return platform::Time((__int128(start + into) * platform::kSecond) / kRate);
  };
}

void AudioOut::Pump() {
  if (!mixer_) return;
  block_.clear();
  machine_.DeliverSound();
  mixer_->Pull(machine_.now(), block_);
  if (block_.empty()) return;
  if (wav_) wav_->Write(block_.data(), block_.size());
  if (device_ != 0) {
    uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    for (int16_t s : block_) {
      if (written - read >= kRingSamples) break;   // the device fell behind: drop the rest
      ring_[written % kRingSamples] = s;
      ++written;
    }
    written_.store(written, std::memory_order_release);
  }
}

void AudioOut::Finish() {
  if (finished_) return;
  finished_ = true;
  if (mixer_) {
    Pump();
    block_.clear();
    mixer_->Finish(machine_.now(), block_);
    if (wav_) wav_->Write(block_.data(), block_.size());
  }
  if (wav_) wav_->Close();
  if (vgm_) {
    vgm_->Save(std::move(vgm_file_), uint64_t((__int128(machine_.now()) * platform::VgmSong::kSampleRate) / platform::kSecond));
  }
}

}  // namespace host
