// SPDX-License-Identifier: MIT
// The build's work spread over the processors: jobs numbered 0 to count - 1
// run on a few worker threads (kept from one batch of jobs to the next),
// each job writing only its own result, so the
// caller reads the results in their own order whatever order the jobs ran
// in, and the output is the same on one core as on many.
#pragma once

#include <cstddef>
#include <functional>

// The number of threads the build uses: the processors this process may run
// on (as taskset or a container limits them), unless set_build_threads says
// otherwise.
unsigned build_threads();
// 0 goes back to the processors' number.
void set_build_threads(unsigned threads);

// Runs job(0) ... job(count - 1), each exactly once, and returns when all
// have; with one thread or one job, or called from a job, in order on the
// caller's thread. An exception thrown by a job is thrown again here once
// every worker stopped.
void run_jobs(size_t count, const std::function<void(size_t)>& job);
