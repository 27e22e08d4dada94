// SPDX-License-Identifier: MIT
#include "tools/compiler/parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

namespace {

// Set on a thread while it runs jobs (for good on the pool's own).
thread_local bool running_jobs = false;

// Threads started while this lives take no signals: signals are the
// program's own threads' to take, so that an ending signal held while the
// libraries are put in place cannot end the program through a worker.
class SignalsLeftToTheCaller {
 public:
#ifndef _WIN32
  SignalsLeftToTheCaller() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsLeftToTheCaller() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t before_{};
#else
  SignalsLeftToTheCaller() {}  // Windows sends no such signals to threads
#endif
};

// Worker threads kept from one batch of jobs to the next (a rebuild runs a
// few small batches, and starting threads for each would cost more than
// its jobs), started when a batch first needs them and stopped at exit.
class WorkerPool {
 public:
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }

  // Runs work on helpers more threads beside the caller's, and returns when
  // every one of them has returned from it.
  void run(size_t helpers, const std::function<void()>& work) {
    std::unique_lock<std::mutex> hold(lock_);
    if (workers_.size() < helpers) {
      const SignalsLeftToTheCaller blocked;
      while (workers_.size() < helpers) {
        const size_t number = workers_.size();
        workers_.emplace_back([this, number] { serve(number); });
      }
    }
    work_ = &work;
    helpers_ = helpers;
    busy_ = helpers;
    ++batch_;
    hold.unlock();
    wake_.notify_all();
    work();
    hold.lock();
    done_.wait(hold, [&] { return busy_ == 0; });
    work_ = nullptr;
  }

 private:
  void serve(size_t number) {
    running_jobs = true;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || (batch_ != seen && number < helpers_); });
      if (stopping_) return;
      seen = batch_;
      const std::function<void()>* work = work_;
      hold.unlock();
      (*work)();
      hold.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex lock_;  // guards what follows
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  const std::function<void()>* work_ = nullptr;
  size_t helpers_ = 0;
  size_t busy_ = 0;
  uint64_t batch_ = 0;
  bool stopping_ = false;
};

WorkerPool& worker_pool() {
  static WorkerPool pool;
  return pool;
}

// One batch at a time uses the pool; another caller meanwhile (a second
// thread of the program's own) waits for it.
std::mutex batch_lock;

}  // namespace

void run_jobs(size_t count, const std::function<void(size_t)>& job) {
  const size_t workers = std::min<size_t>(build_threads(), count);
  // A job that runs jobs of its own runs them itself: the pool is busy
  // with the job's own batch.
  if (workers <= 1 || running_jobs) {
    for (size_t i = 0; i < count; ++i)
      job(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const std::function<void()> work = [&] {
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
    const std::lock_guard<std::mutex> one_batch(batch_lock);
    struct Running {
      Running() { running_jobs = true; }
      ~Running() { running_jobs = false; }
    } running;
    worker_pool().run(workers - 1, work);
  }
  if (failure) std::rethrow_exception(failure);
}
