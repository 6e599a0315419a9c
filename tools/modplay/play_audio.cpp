/*
 * Plays queued samples on the sound device and tells which one is being heard. Queue fills the
 * ring from the caller's side, and Callback empties it on SDL's audio thread, noting where each
 * block began and when. Position works onward from that note, so the block fields are read and
 * written with the device locked. Without a device, Position follows a steady clock that leaves
 * out finished pauses.
 */
#include "tools/modplay/play_audio.h"

#include <algorithm>

namespace modplay {
AudioClock::AudioClock() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &AudioClock::Callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error_ = SDL_GetError();
    // device_ stays 0, so the destructor releases nothing; the subsystem started above has to be
    // given back here.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

AudioClock::~AudioClock() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

// The audio thread: plays what the ring holds, silence when it runs dry.
void AudioClock::Callback(void* self_pointer, Uint8* stream, int bytes) {
  auto* self = static_cast<AudioClock*>(self_pointer);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t want = size_t(bytes) / 2;
  // Read before Pop moves the read position on. A block that comes up short records just the
  // samples taken, not the silence after them.
  const uint64_t first = self->ring_.read();
  const size_t taken = self->ring_.Pop(out, want);
  self->block_first_ = first;
  self->block_samples_ = taken;
  self->block_counter_ = SDL_GetPerformanceCounter();
}

int64_t AudioClock::RealTimePosition() const {
  auto elapsed = std::chrono::steady_clock::now() - start_ - paused_total_;
  // Multiplying before dividing keeps the parts of a second: 1500 microseconds give 1500 * 48000 /
  // 1000000 = 72 samples.
  return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kRate / 1000000);
}

int64_t AudioClock::Position() {
  if (paused_) return paused_at_;
  if (device_ == 0) return RealTimePosition();
  SDL_LockAudioDevice(device_);   // the callback runs with this lock held
  const uint64_t first = block_first_, samples = block_samples_, counter = block_counter_;
  SDL_UnlockAudioDevice(device_);
  return int64_t(first + host::PlayedIntoBlock(samples, counter, SDL_GetPerformanceCounter(),
                                              SDL_GetPerformanceFrequency(), kRate));
}

void AudioClock::Queue(const std::vector<int16_t>& samples) {
  if (device_ != 0) ring_.Push(samples.data(), samples.size());
}

int64_t AudioClock::Flush() {
  if (device_ == 0) return Position();
  SDL_LockAudioDevice(device_);
  ring_.DropQueued();
  SDL_UnlockAudioDevice(device_);
  return int64_t(ring_.written());
}

void AudioClock::SetPaused(bool paused) {
  if (paused == paused_) return;
  if (paused) {
    // Taken while paused_ is still false; after that, Position would just hand back the old
    // paused_at_.
    paused_at_ = Position();
    paused_ = true;
    pause_start_ = std::chrono::steady_clock::now();
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    return;
  }
  paused_ = false;
  paused_total_ += std::chrono::steady_clock::now() - pause_start_;
  if (device_ != 0) {
    // Until the device takes its next block, the clock stands where it paused.
    SDL_LockAudioDevice(device_);
    block_first_ = uint64_t(paused_at_);
    block_samples_ = 0;
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
  }
}

}  // namespace modplay
