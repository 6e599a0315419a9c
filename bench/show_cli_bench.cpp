// The whole seed-1 show as a user renders it: `intro --headless --seed 1
// --wav FILE` (with `--hashes FILE` where asked), run as a child process
// pinned to one or two cores, as `taskset -c 0,1` would. Reports the show's
// multiple of real time and the child's peak memory (its maximum resident
// set, from wait4). Each run is a fresh process, so the peak is the
// program's own. INTRO_SOUND_THREAD passes through: `INTRO_SOUND_THREAD=0
// intro_bench --benchmark_filter=Cli` measures the single-thread path.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The show's length from its WAV: 16-bit mono at 48 kHz after a 44-byte header.
double WavSeconds(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || st.st_size < 44) return 0;
  return double(st.st_size - 44) / 2 / 48'000;
}

// The first `cores` CPUs this process may run on.
bool FirstCores(int cores, cpu_set_t& set) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  CPU_ZERO(&set);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &set);
      ++taken;
    }
  return taken == cores;
}

void BM_WholeShowCli(benchmark::State& state) {
  const int cores = int(state.range(0));
  const bool hashes = state.range(1) != 0;
  cpu_set_t set;
  if (!FirstCores(cores, set)) {
    state.SkipWithError("not enough cores");
    return;
  }
  const std::string stem = "/tmp/intro_cli_bench_" + std::to_string(getpid());
  const std::string wav = stem + ".wav", txt = stem + ".txt";
  std::vector<std::string> args = {BUILD_DIR "/intro", "--headless", "--seed", "1", "--wav", wav};
  if (hashes) args.insert(args.end(), {"--hashes", txt});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  double wall = 0, best = 1e9;
  long peak_kb = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      sched_setaffinity(0, sizeof set, &set);
      if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the show did not run to its end");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    wall += seconds;
    best = std::min(best, seconds);
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  const double show_seconds = WavSeconds(wav);
  std::remove(wav.c_str());
  std::remove(txt.c_str());
  const double n = double(state.iterations());
  if (n == 0) return;
  state.counters["show_seconds"] = show_seconds;
  state.counters["times_real_time"] = show_seconds * n / wall;
  state.counters["best_times_real_time"] = show_seconds / best;
  state.counters["peak_MB"] = double(peak_kb) / 1024.0;
}
BENCHMARK(BM_WholeShowCli)
    ->ArgNames({"cores", "hashes"})
    ->Args({2, 0})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
