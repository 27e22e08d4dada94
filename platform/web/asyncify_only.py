#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Lists the functions that ASYNCIFY must instrument: those that can be on the
stack when the page sleeps. Read from the viewer linked without ASYNCIFY (with
its function names): every function that reaches one of the sleeping imports
through direct calls, or through an indirect call in the program's own code
whose type matches a function in the table on the way (the backend's virtual
wait, the hot keys' actions, the quit handler). The runtime library never
calls back into a wait. Everything else runs to its end without sleeping, so
it is left as it is; that keeps the instrumented code small.

usage: asyncify_only.py PLAIN.wasm OUT.json IMPORT...
"""

import json
import re
import subprocess
import sys
from collections import defaultdict

FUNC = re.compile(r"^ \(func \$(\S+)(.*)$")
IMPORT = re.compile(r"^ \(import \"[^\"]*\" \"[^\"]*\" \(func \$(\S+)(.*)\)\)$")
TYPE = re.compile(r"^ \(type \$(\S+) \(func(.*)\)\)$")
CALL = re.compile(r"\(call \$([^\s)]+)")
CALL_INDIRECT = re.compile(r"\(call_indirect (?:\$\S+ )?\(type \$(\S+)\)")
ELEM_HEAD = re.compile(r"^ \(elem (?:\$\S+ )?\((?:i32\.const \d+|offset [^)]*\))\)(?: func)?")
GROUP = re.compile(r"\((param|result)((?: \$\S+)?(?: [a-z0-9]+)+)\)")


def signature(text):
    """(params, results) of a func line or a type's (func ...) body."""
    params, results = [], []
    for kind, body in GROUP.findall(text):
        words = [w for w in body.split() if not w.startswith("$")]
        (params if kind == "param" else results).extend(words)
    return tuple(params), tuple(results)


def readable(name):
    """The names section's name: wasm-dis writes some bytes as \\XX."""
    raw = re.sub(rb"\\([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), name.encode())
    return raw.decode("utf-8", "replace")


def listed(name):
    """The name as the list that wasm-opt takes. That list is split at every
    comma outside parentheses (a template's arguments before the parameter
    list), and a name with a * in it (a pointer parameter) is a pattern,
    whose matching in wasm-opt 108 throws when a name ends where a * stands.
    Such a name is cut before its first comma or *, and a single wildcard and
    the brackets still open end it: a pattern that matches the name (and
    perhaps a few more functions, which are then instrumented too)."""
    opened = []  # the list's reader pairs ( with ) and < with >
    for i, c in enumerate(name):
        if c == "*" or (c == "," and not opened):
            return name[:i] + "*" + "".join({"(": ")", "<": ">"}[b] for b in reversed(opened))
        if c in "(<":
            opened.append(c)
        elif c in ")>" and opened:
            opened.pop()
    return name


def runtime_library(name):
    """The C and C++ runtime's own functions (C names have no parameter list
    in the names section): they call back through pointers (terminate and
    exit handlers, stream buffers, facets), but never into a wait."""
    shown = readable(name)
    return "(" not in shown or shown.startswith(RUNTIME_PREFIXES)


RUNTIME_PREFIXES = ("std::", "__cxxabiv1::", "virtual thunk to std::",
                    "non-virtual thunk to std::", "__", "operator new", "operator delete")


def main():
    plain, out, imports = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    text = subprocess.run(["wasm-dis", plain], check=True, capture_output=True,
                          text=True).stdout
    types, sig_of, callers, indirect_types = {}, {}, defaultdict(set), defaultdict(set)
    table = []
    current = None
    for line in text.splitlines():
        m = TYPE.match(line)
        if m:
            types[m.group(1)] = signature(m.group(2))
            continue
        m = IMPORT.match(line)
        if m:
            sig_of[m.group(1)] = signature(m.group(2))
            continue
        m = FUNC.match(line)
        if m:
            current = m.group(1)
            sig_of[current] = signature(m.group(2))
            continue
        if line.startswith(" (elem"):
            # The names after the segment's offset (and a "func" keyword, where
            # wasm-dis writes one); a name may hold "func" itself.
            names = ELEM_HEAD.sub("", line)
            table += re.findall(r"\$(\S+?)(?=[ )])", names)
            continue
        if current is None:
            continue
        for callee in CALL.findall(line):
            callers[callee].add(current)
        if runtime_library(current):
            continue
        for type_name in CALL_INDIRECT.findall(line):
            indirect_types[types[type_name]].add(current)
    # A table function can be called from every indirect call of its type.
    for name in table:
        for caller in indirect_types.get(sig_of.get(name), ()):
            callers[name].add(caller)
    missing = imports - set(sig_of)
    if missing:
        sys.exit("asyncify_only: no import named " + ", ".join(sorted(missing)))
    chosen, todo = set(), list(imports)
    while todo:
        for caller in callers[todo.pop()]:
            if caller not in chosen:
                chosen.add(caller)
                todo.append(caller)
    with open(out, "w") as f:
        json.dump(sorted(listed(readable(name)) for name in chosen), f, indent=0)
    print("asyncify_only: %d of %d functions may sleep" % (len(chosen), len(sig_of)))


if __name__ == "__main__":
    main()
