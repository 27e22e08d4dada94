#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole runs of `rpk build`, timed from outside beside a yardstick build.

    bench/build_run.py sample RPK [--vs OLD_RPK] [--source DIR] [-n 9]
        the sample's full build, RPK and OLD_RPK alternated run by run:
        the median wall time and peak memory of each and the median of the
        pairwise ratios RPK / OLD_RPK
    bench/build_run.py cards RPK [--vs OLD_RPK] [--cards 700] [--cores 1,2,4,8,15]
        the sample with that many cards added, each with a picture of its own
        (one of the sample's SVGs with a colour changed, so each is rendered,
        dithered and compressed anew): RPK pinned to the first N processors
        with taskset for each N, each row saying whether it wrote the same
        libraries as the first row; OLD_RPK, unpinned, alternated with the
        row of the most cores

The yardstick is the rpk of an older commit built once (for example
`git worktree add /tmp/old 1b004bb && cmake --preset release` there); give
--source a tree both can build (the old commit's content/demo) when the
sample has gained keys the old rpk does not know. The figures come from
wait4(): wall time by the monotonic clock around fork and reap, peak memory
as the process's maximum resident set size.
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, cores=None):
    if cores is not None:
        command = ["taskset", "-c", "0-%d" % (cores - 1)] + command
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), errors))
    return wall, usage.ru_maxrss / 1024.0


def build_command(rpk, source, out):
    shutil.rmtree(out, ignore_errors=True)
    return [rpk, "build", source, "-o", out]


def paired(rpk, old, source, runs, cores=None, old_cores=None):
    """Alternates the two sides run by run (which goes first alternates too)."""
    work = tempfile.mkdtemp(prefix="rpk-build-run-")
    ours, theirs = [], []
    try:
        run_once(build_command(rpk, source, work + "/a"), cores)  # warm-up of the page cache
        if old:
            run_once(build_command(old, source, work + "/b"), old_cores)
        for i in range(runs):
            order = [(rpk, ours, cores, "/a"), (old, theirs, old_cores, "/b")]
            if i % 2:
                order.reverse()
            for program, figures, pin, out in order:
                if program:
                    figures.append(run_once(build_command(program, source, work + out), pin))
        same = None
        if old:
            same = digest(work + "/a") == digest(work + "/b")
        written = digest(work + "/a")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return ours, theirs, same, written


def digest(folder):
    """One digest of the three libraries a build wrote, in their order."""
    whole = hashlib.sha256()
    for name in ("present.rpk", "pictures.rpk", "binary.rpk"):
        with open(os.path.join(folder, name), "rb") as library:
            whole.update(hashlib.sha256(library.read()).digest())
    return whole.hexdigest()


def load():
    return "load %.1f" % os.getloadavg()[0]


def report(label, ours, theirs, same, note=""):
    wall = statistics.median(w for w, _ in ours)
    memory = statistics.median(m for _, m in ours)
    line = "%-22s %8.1f ms  %7.1f MB" % (label, wall * 1000, memory)
    if len(ours) > 1:
        line += "  (%.1f to %.1f ms)" % (min(w for w, _ in ours) * 1000, max(w for w, _ in ours) * 1000)
    if theirs:
        old_wall = statistics.median(w for w, _ in theirs)
        old_memory = statistics.median(m for _, m in theirs)
        ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, theirs))
        line += "   yardstick %8.1f ms  %7.1f MB   ratio %.3f" % (old_wall * 1000, old_memory, ratio)
        line += "   libraries %s" % ("identical" if same else "DIFFER")
    print(line + note, flush=True)


def add_cards(source, count):
    """A copy of source with count cards more, each with its own picture."""
    tree = tempfile.mkdtemp(prefix="rpk-cards-")
    shutil.copytree(source, tree, dirs_exist_ok=True)
    art = open(os.path.join(source, "art", "coast.svg")).read()
    colours = re.findall(r"#[0-9A-Fa-f]{6}", art)
    os.makedirs(os.path.join(tree, "art", "cards"), exist_ok=True)
    lines = []
    for n in range(count):
        # A colour of its own on the first two colours of the picture.
        picture = art
        for k, colour in enumerate(colours[:2]):
            value = (int(colour[1:], 16) ^ ((n * 2654435761 + k * 40503) & 0x3F3F3F)) & 0xFFFFFF
            picture = picture.replace(colour, "#%06X" % value, 1)
        with open(os.path.join(tree, "art", "cards", "card%03d.svg" % n), "w") as file:
            file.write(picture)
        lines.append('\n[[picture]]\nname = "card%03d"\nfile = "art/cards/card%03d.svg"\n' % (n, n))
        lines.append('\n[[card]]\nname = "Card%03d"\npicture = "card%03d"\nbox = [8, 214, 631, 329]\n'
                     'box_colour = "light grey"\ntext = "Headland"\n' % (n, n))
    lines.append('\n[[sequence]]\nname = "More"\nscripts = [%s]\n'
                 % ", ".join('"Card%03d"' % n for n in range(count)))
    with open(os.path.join(tree, "presentation.toml"), "a") as manifest:
        manifest.write("".join(lines))
    return tree


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=["sample", "cards"])
    parser.add_argument("rpk")
    parser.add_argument("--vs", dest="old", help="the yardstick's rpk")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", "content", "demo"))
    parser.add_argument("-n", "--runs", type=int, default=9)
    parser.add_argument("--cards", type=int, default=700)
    parser.add_argument("--cores", default="1,2,4,8,15")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    if args.what == "sample":
        ours, theirs, same, _ = paired(args.rpk, args.old, source, args.runs)
        report("sample, all cores", ours, theirs, same, "   " + load())
        return
    tree = add_cards(source, args.cards)
    try:
        counts = [int(c) for c in args.cores.split(",")]
        first = None
        for cores in counts:
            # The yardstick (one core's work whatever it is given) runs beside
            # the row of the most cores only: it takes minutes.
            old = args.old if cores == max(counts) else None
            ours, theirs, same, written = paired(args.rpk, old, tree, args.runs, cores, None)
            # Every row writes, byte for byte, what the first row wrote.
            first = first or (cores, written)
            note = "   %s as on %d cores, %s" % (
                "same" if written == first[1] else "NOT THE SAME", first[0], load())
            report("%d cards, %2d cores" % (args.cards, cores), ours, theirs, same, note)
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    main()
