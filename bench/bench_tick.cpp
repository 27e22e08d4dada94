// SPDX-License-Identifier: MIT
// The tick on the real clock, measured over whole seconds: how far its rate
// is from 1193182 / 1280 per second (a straight line fitted through the
// moments the handler ran), how late each tick's handler runs after its
// deadline (p50, p99, worst), and the processor time the program takes while
// it waits for a key with nothing moving and while a tune plays.
#include <benchmark/benchmark.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace {

constexpr int kSeconds = 10;
constexpr double kTicksPerSecond = double(kTickClockHz) / kTickDivisor;

std::vector<int64_t> run_times_ns;
std::vector<int64_t> lateness_ns;

// Lateness against the deadline of the tick the handler runs for: after a
// stall the ticker catches up several ticks at once, all of them late.
void record_tick() {
  const int64_t now = platform::monotonic_ns();
  run_times_ns.push_back(now);
  lateness_ns.push_back(now - platform::running_tick_deadline_ns());
}

// A tune as the tune player makes it: a new note every 100 ticks.
int tune_ticks = 0;
void play_tune() {
  if (++tune_ticks % 100 == 0) speaker_tone(tune_ticks % 200 ? 440 : 660);
}

void start_real_clock(const std::string& keys) {
  std::string program = "bench_tick";
  std::string headless = "--headless";
  std::string clock = "--clock=real";
  std::string script = "--keys=" + keys;
  char* argv[] = {program.data(), headless.data(), clock.data(), script.data(), nullptr};
  platform_start(4, argv);
}

#ifdef _WIN32
double process_cpu_s() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return double((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}
#else
double process_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
#endif

double percentile(std::vector<int64_t> values, double p) {
  std::sort(values.begin(), values.end());
  return double(values[static_cast<size_t>(p * double(values.size() - 1))]);
}

// Least squares through (tick index, time): the slope is the real period.
double rate_error_ppm(const std::vector<int64_t>& times) {
  const double n = double(times.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    const double x = double(i);
    const double y = double(times[i] - times[0]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double slope_ns = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double ideal_ns = 1e9 / kTicksPerSecond;
  return (ideal_ns / slope_ns - 1) * 1e6;
}

void BM_TickRateAndLateness(benchmark::State& state) {
  for (auto _ : state) {
    start_real_clock("");
    run_times_ns.clear();
    lateness_ns.clear();
    run_times_ns.reserve(kSeconds * 1000);
    lateness_ns.reserve(kSeconds * 1000);
    tick_install(record_tick);
    tick_set_handler_active(true);
    const double cpu_before = process_cpu_s();
    tick_wait_until(static_cast<uint32_t>(kSeconds * kTicksPerSecond));
    const double cpu_s = process_cpu_s() - cpu_before;
    tick_set_handler_active(false);
    tick_remove();
    state.counters["ticks"] = double(run_times_ns.size());
    state.counters["rate_error_ppm"] = rate_error_ppm(run_times_ns);
    state.counters["late_p50_us"] = percentile(lateness_ns, 0.50) / 1000;
    state.counters["late_p99_us"] = percentile(lateness_ns, 0.99) / 1000;
    state.counters["late_max_us"] = percentile(lateness_ns, 1.0) / 1000;
    state.counters["cpu_percent"] = 100 * cpu_s / kSeconds;
  }
}
BENCHMARK(BM_TickRateAndLateness)->Iterations(1)->Unit(benchmark::kSecond);

// A blocking key read with the next key kSeconds away and nothing else to do.
void BM_CpuWaitingForAKey(benchmark::State& state) {
  const bool tune = state.range(0) != 0;
  for (auto _ : state) {
    start_real_clock("wait:" + std::to_string(int(kSeconds * kTicksPerSecond)) + " a");
    tune_ticks = 0;
    tick_install(play_tune);
    tick_set_handler_active(tune);
    const double cpu_before = process_cpu_s();
    const int64_t start = platform::monotonic_ns();
    benchmark::DoNotOptimize(platform_read_key_byte());
    const double wall_s = double(platform::monotonic_ns() - start) / 1e9;
    const double cpu_s = process_cpu_s() - cpu_before;
    tick_set_handler_active(false);
    tick_remove();
    state.counters["cpu_percent"] = 100 * cpu_s / wall_s;
    state.counters["notes"] = tune_ticks / 100;
  }
}
BENCHMARK(BM_CpuWaitingForAKey)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"tune"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
