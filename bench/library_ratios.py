#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs bench_library and prints, for every picture, the medians of the
decoders and of their yardsticks, timed in the same run, with the ratios:
the classic byte-at-a-time decoder over ours (from an open library and from
the blocks in memory) and ours over LZ4's decoder. Every repetition of every
loop runs in a random order among all the others (Google Benchmark's random
interleaving), so that a slow spell of the machine falls on both sides of a
ratio alike instead of on whichever loop it happened to meet.

usage: bench/library_ratios.py [BENCH_LIBRARY] [REPETITIONS (at least 10)]
"""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/bench_library"
repetitions = sys.argv[2] if len(sys.argv) > 2 else "12"
if int(repetitions) < 10:
    sys.exit("library_ratios.py: a median of fewer than 10 repetitions is not worth quoting")
loops = ["Load", "ClassicLoad", "Stages", "ClassicStages", "RleStage", "Lz4", "Memcpy"]
result = subprocess.run(
    [binary, "--benchmark_filter=^(" + "|".join(loops) + ")/",
     "--benchmark_repetitions=" + repetitions, "--benchmark_min_time=0.05",
     "--benchmark_enable_random_interleaving=true",
     "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
    check=True, capture_output=True, text=True)
medians = {}
for run in json.loads(result.stdout)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    if run.get("error_occurred"):
        sys.exit(f"{run['run_name']}: {run.get('error_message')}")
    loop, picture = run["run_name"].split("/", 1)
    medians.setdefault(picture, {})[loop] = run["real_time"] / 1000.0  # ns -> us

header = ("picture", "load", "classic", "x", "stages", "classic", "x", "rle", "lz4",
          "/lz4", "memcpy")
print("%-20s %7s %8s %5s %7s %8s %5s %6s %6s %5s %6s" % header)
worst_load = worst_stages = float("inf")
worst_lz4 = 0.0
for picture, m in medians.items():
    load_x = m["ClassicLoad"] / m["Load"]
    stages_x = m["ClassicStages"] / m["Stages"]
    lz4_x = m["Stages"] / m["Lz4"]
    worst_load = min(worst_load, load_x)
    worst_stages = min(worst_stages, stages_x)
    worst_lz4 = max(worst_lz4, lz4_x)
    print("%-20s %7.2f %8.2f %5.2f %7.2f %8.2f %5.2f %6.2f %6.2f %5.2f %6.2f" %
          (picture, m["Load"], m["ClassicLoad"], load_x, m["Stages"], m["ClassicStages"],
           stages_x, m["RleStage"], m["Lz4"], lz4_x, m["Memcpy"]))
print("times are medians of %s in microseconds; x = classic / ours, /lz4 = ours / lz4" %
      repetitions)
print("fewest times faster than the classic decoder: %.2f from the library, %.2f in memory;"
      " most times slower than lz4: %.2f" % (worst_load, worst_stages, worst_lz4))
