#!/usr/bin/env python3
"""Fails when a program calls, from a function compiled in several copies for
several instruction sets, a lambda or helper of that function that was left
out of line.

    check_clones.py PROGRAM...

A function marked for several instruction sets is compiled once per set,
but what it calls is not: a lambda of its loops left out of line runs in the
portable instruction set whichever copy calls it. In an optimised GCC build
every such lambda is inlined into the copies (flatten), so no symbol of the
program may name a lambda nested in a function that has copies.

Reads the symbols with nm (binutils). Prints one line per offending symbol
and exits 1 when there is any, 0 otherwise.
"""

import re
import subprocess
import sys


def symbols(program):
    out = subprocess.run(["nm", "-C", program], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            # The one parenthesis of a name that opens no parameters.
            yield parts[2].replace("(anonymous namespace)", "{anonymous}")


def offending(names):
    # The functions with copies: their name up to the parameters.
    cloned = set()
    for name in names:
        m = re.match(r"(.*?)\(.*\) \[clone \.(avx2|avx512f|default)\]$", name)
        if m:
            cloned.add(m.group(1))
    found = []
    for name in names:
        if "{lambda" not in name or "[clone ." in name:
            continue
        if any(f + "(" in name and name.index("{lambda") > name.index(f + "(") for f in cloned):
            found.append(name)
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bad = 0
    for program in argv[1:]:
        for name in offending(list(symbols(program))):
            print(f"{program}: out of line, called from a copy for one instruction set: {name}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
