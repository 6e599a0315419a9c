// A live AudioOut on SDL's dummy audio device (which takes its blocks in
// real time), for a machine with the FM chip and no Sound Blaster: the
// audio clock's tests.
#pragma once

#include <memory>

#include "host/audio_out.h"
#include "platform/machine.h"
#include "tests/scratch_folder.h"

namespace test_support {

inline platform::MachineConfig FmOnly() {
  platform::MachineConfig config;
  config.sound_blaster = false;
  return config;
}

inline std::unique_ptr<host::AudioOut> DummyAudioDevice(platform::Machine& machine) {
  return WithEnv("SDL_AUDIODRIVER", "dummy",
                 [&] { return std::make_unique<host::AudioOut>(machine, "", true, ""); });
}

}  // namespace test_support
