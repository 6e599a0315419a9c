// The part of libsoxr's interface the audio mixer calls, for builds that
// have no libsoxr (the WebAssembly page): one mono float32 stream from one
// fixed rate to another, answered by the windowed-sinc resampler in
// resampler.cpp. The names and argument order follow libsoxr's so that
// platform/audio_mixer.cpp builds unchanged against either.
#pragma once

#include <cstddef>

extern "C" {

typedef struct soxr* soxr_t;
typedef const char* soxr_error_t;
typedef const float* soxr_in_t;
typedef float* soxr_out_t;

typedef enum { SOXR_FLOAT32_I = 0 } soxr_datatype_t;

typedef struct {
  soxr_datatype_t itype, otype;
  double scale;
  void* e;
  unsigned long flags;
} soxr_io_spec_t;

typedef struct {
  double precision;        // bits
  double phase_response;   // 50: linear
  double passband_end;     // fraction of the lower Nyquist frequency
  double stopband_begin;
  void* e;
  unsigned long flags;
} soxr_quality_spec_t;

// High quality: the mixer's FM path. Low quality: a shorter filter with a
// wider transition band (passband to 80 % of Nyquist, 96 dB), for playback.
#define SOXR_LQ 1
#define SOXR_HQ 4

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype);
soxr_quality_spec_t soxr_quality_spec(unsigned long recipe, unsigned long flags);
soxr_t soxr_create(double input_rate, double output_rate, unsigned num_channels, soxr_error_t* error,
                   const soxr_io_spec_t* io_spec, const soxr_quality_spec_t* quality_spec,
                   const void* runtime_spec);
// Takes all `ilen` input samples (in == nullptr: the input has ended, the
// tail follows) and writes up to `olen` output samples.
soxr_error_t soxr_process(soxr_t resampler, soxr_in_t in, size_t ilen, size_t* idone, soxr_out_t out,
                          size_t olen, size_t* odone);
void soxr_delete(soxr_t resampler);

}  // extern "C"
