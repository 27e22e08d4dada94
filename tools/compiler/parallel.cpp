// SPDX-License-Identifier: MIT
#include "tools/compiler/parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned> chosen_threads{0};

unsigned processors_allowed() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned build_threads() {
  const unsigned chosen = chosen_threads.load();
  return chosen != 0 ? chosen : processors_allowed();
}

void set_build_threads(unsigned threads) {
  chosen_threads.store(threads);
}

void run_jobs(size_t count, const std::function<void(size_t)>& job) {
  const size_t workers = std::min<size_t>(build_threads(), count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i)
      job(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = count;  // the others stop at their next job
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (size_t t = 1; t < workers; ++t)
      threads.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}
