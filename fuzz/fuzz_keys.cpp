// Fuzzes the key script and plays what it accepts into a machine's keyboard:
// events by refresh number on the first refreshes, events by seconds as the
// machine's clock passes them (its first 50 ms).
#include <cstdint>
#include <string>
#include <string_view>

#include "host/key_script.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto events = host::ParseKeyScript(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!events) return 0;
  platform::Machine machine;
  host::KeyScriptPlayer player(machine, *events);
  for (uint64_t refresh = 0; refresh < 300; ++refresh) player.OnRefresh(refresh);
  machine.AdvanceTo(platform::kSecond / 20);
  return 0;
}
