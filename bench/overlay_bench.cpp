// The study overlay's cost per shown refresh at the default scale 3: drawing
// the panel and blending it over the 768 x 768 window picture. (Hidden, it
// costs nothing: the window is drawn as without it.)
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "host/overlay.h"

namespace {

void OverlayPerRefresh(benchmark::State& state) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 768, 768, 32, SDL_PIXELFORMAT_XRGB8888);
  host::Study study;
  study.scene = 4;
  study.refresh = 2345;
  study.time = 41 * platform::kSecond;
  study.detailed = true;
  for (int c = 0; c < 9; ++c) study.voices[size_t(c)] = {c % 2 == 0, 57 + c, 28 * c};
  study.sample = {true, "opening", 11111, 1200, 5943};
  host::OverlayPanel panel;
  const SDL_Rect clip{0, 0, 768, 768};
  for (auto _ : state) {
    panel.Draw(&study, false, 2);
    panel.BlendInto(surface, 8, 8, clip);
    benchmark::DoNotOptimize(surface->pixels);
  }
  SDL_FreeSurface(surface);
}
BENCHMARK(OverlayPerRefresh)->Unit(benchmark::kMicrosecond);

// The panel alone, without the blend.
void OverlayDrawOnly(benchmark::State& state) {
  host::Study study;
  study.detailed = true;
  host::OverlayPanel panel;
  for (auto _ : state) {
    panel.Draw(&study, false, 2);
    benchmark::DoNotOptimize(panel.argb().data());
  }
}
BENCHMARK(OverlayDrawOnly)->Unit(benchmark::kMicrosecond);
}  // namespace
