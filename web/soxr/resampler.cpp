// A band-limited resampler for one mono float stream: every output sample
// is the input signal at its own time, through a Kaiser-windowed sinc.
//
// Output j is the input at position j * in_rate / out_rate (input samples),
// so output sample 0 is input sample 0's time: the output is phase-aligned
// with the input, with no delay to compensate. The filter is linear phase;
// its passband ends at 91.4 % of the lower rate's Nyquist frequency and its
// stopband begins at that Nyquist frequency (libsoxr's high-quality recipe),
// with the rejection set to 130 dB, which brings the transition band's shape
// within 0.13 % of libsoxr's (measured with sines from 21 to 24 kHz at
// 49,716 -> 48,000 Hz), so the two mixes agree to far below -80 dB. Input before the first sample
// counts as silence, and so does input after the end once the stream is
// flushed.
//
// The kernel is tabulated at kTableSteps points per input sample and
// interpolated linearly between them (an error far below the rejection).
#include "soxr.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kTableSteps = 512;
constexpr double kRejectionDb = 130.0;
constexpr double kPassbandEnd = 0.9138;
constexpr double kLowRejectionDb = 96.0;
constexpr double kLowPassbandEnd = 0.8;
// Output is held back by this long beyond what the filter needs, as
// libsoxr's block processing holds it back (up to about 19 ms). The mixer
// mixes only as far as the FM output reaches, and a host that pulls from a
// device's callback (the frame sink) can be ahead of the Sound Blaster's
// delivered levels by more than the DSP filter's own look-ahead; the
// hold-back keeps the mix where every source is complete, as it is natively.
constexpr double kHoldBackSeconds = 0.018;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

struct soxr {
  double step = 1;                 // input samples per output sample
  int half = 0;                    // kernel half width, input samples
  int64_t hold_back = 0;           // input samples
  // The kernel at t = i / kTableSteps + m and its difference to the next
  // point, stored by phase i (0 .. kTableSteps) and then tap m, so that one
  // output reads two contiguous rows.
  std::vector<float> rows;
  std::vector<float> history;      // input from history_base on
  int64_t history_base = 0;
  int64_t inputs = 0;              // input samples taken
  int64_t outputs = 0;             // output samples made
  bool ended = false;

  soxr(double in_rate, double out_rate, double rejection_db, double passband_end) {
    step = in_rate / out_rate;
    hold_back = int64_t(kHoldBackSeconds * in_rate);
    const double nyquist = std::min(in_rate, out_rate) / 2;
    // Cut-off and transition in cycles per input sample.
    const double pass = passband_end * nyquist / in_rate, stop = nyquist / in_rate;
    const double cutoff = (pass + stop) / 2, transition = stop - pass;
    const double beta = 0.1102 * (rejection_db - 8.7);
    half = int(std::ceil((rejection_db - 7.95) / (2.285 * 2 * M_PI * transition) / 2)) + 1;
    const int n = half * kTableSteps + 2;
    std::vector<float> table(n);
    const double i0_beta = BesselI0(beta);
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / kTableSteps;
      const double r = t / half;
      const double window = r >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / i0_beta;
      const double x = 2 * M_PI * cutoff * t;
      const double sinc = i == 0 ? 1 : std::sin(x) / x;
      table[i] = float(2 * cutoff * sinc * window);
    }
    std::vector<float> slope(n);
    for (int i = 0; i + 1 < n; ++i) slope[i] = table[i + 1] - table[i];
    slope[n - 1] = 0;
    rows.resize(size_t(kTableSteps + 1) * half * 2);
    for (int i = 0; i <= kTableSteps; ++i)
      for (int m = 0; m < half; ++m) {
        rows[(size_t(i) * half + m) * 2] = table[i + m * kTableSteps];
        rows[(size_t(i) * half + m) * 2 + 1] = slope[i + m * kTableSteps];
      }
  }

  float Input(int64_t k) const {
    if (k < 0 || k >= inputs) return 0;
    return history[size_t(k - history_base)];
  }

  float Output(int64_t j) const {
    const double x = double(j) * step;
    const int64_t center = int64_t(std::floor(x));
    const double frac = x - double(center);   // 0 <= frac < 1
    // Taps at or before x: t = x - k = frac + m, m = 0..half-1.
    const double pos = frac * kTableSteps;
    const int i0 = int(pos);
    const float f0 = float(pos - i0);
    // Taps after x: t = k - x = (1 - frac) + m.
    const double neg = (1 - frac) * kTableSteps;
    const int j0 = int(neg);
    const float g0 = float(neg - j0);
    const float* a = rows.data() + size_t(i0) * half * 2;
    const float* b = rows.data() + size_t(j0) * half * 2;
    double sum = 0;
    const bool inside = center - half + 1 >= history_base && center + half < inputs;
    if (inside) {
      const float* before = history.data() + (center - history_base);
      const float* after = before + 1;
      for (int m = 0; m < half; ++m)
        sum += before[-m] * (a[2 * m] + f0 * a[2 * m + 1]) + after[m] * (b[2 * m] + g0 * b[2 * m + 1]);
    } else {
      for (int m = 0; m < half; ++m)
        sum += Input(center - m) * (a[2 * m] + f0 * a[2 * m + 1]) +
               Input(center + 1 + m) * (b[2 * m] + g0 * b[2 * m + 1]);
    }
    return float(sum);
  }

  // Output j needs input up to floor(j * step) + half (and the hold-back).
  bool Ready(int64_t j) const {
    const double x = double(j) * step;
    if (ended) return x < double(inputs);
    return int64_t(std::floor(x)) + half + hold_back < inputs;
  }

  void Trim() {
    const int64_t keep_from = int64_t(std::floor(double(outputs) * step)) - half - 1;
    if (keep_from - history_base > 65536) {
      history.erase(history.begin(), history.begin() + (keep_from - history_base));
      history_base = keep_from;
    }
  }
};

extern "C" {

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype) {
  soxr_io_spec_t io{};
  io.itype = itype;
  io.otype = otype;
  io.scale = 1;
  return io;
}

soxr_quality_spec_t soxr_quality_spec(unsigned long recipe, unsigned long flags) {
  soxr_quality_spec_t quality{};
  const bool high = recipe >= SOXR_HQ;
  quality.precision = (high ? kRejectionDb : kLowRejectionDb) / 6.0206;
  quality.phase_response = 50;
  quality.passband_end = high ? kPassbandEnd : kLowPassbandEnd;
  quality.stopband_begin = 1;
  quality.flags = flags;
  return quality;
}

soxr_t soxr_create(double input_rate, double output_rate, unsigned num_channels, soxr_error_t* error,
                   const soxr_io_spec_t*, const soxr_quality_spec_t* quality, const void*) {
  if (num_channels != 1 || !(input_rate > 0) || !(output_rate > 0)) {
    if (error) *error = "only one channel between positive rates";
    return nullptr;
  }
  if (error) *error = nullptr;
  const bool high = !quality || quality->passband_end != kLowPassbandEnd;
  return new soxr(input_rate, output_rate, high ? kRejectionDb : kLowRejectionDb,
                  high ? kPassbandEnd : kLowPassbandEnd);
}

soxr_error_t soxr_process(soxr_t p, soxr_in_t in, size_t ilen, size_t* idone, soxr_out_t out, size_t olen,
                          size_t* odone) {
  if (in) {
    p->history.insert(p->history.end(), in, in + ilen);
    p->inputs += int64_t(ilen);
    if (idone) *idone = ilen;
  } else {
    p->ended = true;
    if (idone) *idone = 0;
  }
  size_t made = 0;
  while (made < olen && p->Ready(p->outputs)) out[made++] = p->Output(p->outputs++);
  p->Trim();
  if (odone) *odone = made;
  return nullptr;
}

void soxr_delete(soxr_t p) { delete p; }

}  // extern "C"
