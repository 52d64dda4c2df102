#!/usr/bin/env python3
"""Fails when a source file includes a header from a room it may not see.

    check_walls.py [ROOT]

The rooms of the suite stand on each other: analysis/model at the bottom,
analysis/io and analysis/stats on it, analysis/run on top of them; the
shell's platform, screen, menu and routines in that order; the companion
programs over tools/common and the analysis libraries. `common/` lies below
everything. A file may include headers of its own room and of the rooms
below it, never of a room beside or above it. Tests (files under tests/ and
bench/, and *_test.cpp / *test_support* files beside the code) may include
whatever they check, except that nothing ever reaches across from the
analysis to the shell or back.

Prints one line per offending include (file:line: the include and the rule)
and exits 1 when there is any, 0 otherwise.
"""

import os
import re
import sys

# Room -> the rooms its files may include (their own room is always allowed).
BELOW = {
    "common": [],
    "analysis/model": ["common"],
    "analysis/io": ["analysis/model", "common"],
    "analysis/stats": ["analysis/model", "common"],
    "analysis/run": ["analysis/io", "analysis/stats", "analysis/model", "common"],
    "shell/platform": ["common"],
    "shell/screen": ["shell/platform", "common"],
    "shell/menu": ["shell/screen", "shell/platform", "common"],
    "shell/routines": ["shell/menu", "shell/screen", "shell/platform", "common"],
    "shell": ["shell/routines", "shell/menu", "shell/screen", "shell/platform", "common"],
    "tools/common": ["analysis/io", "analysis/model", "common"],
    "tools/import": ["tools/common", "analysis", "common"],
    "tools/plot": ["tools/common", "analysis", "common"],
    "inference": ["tools/import", "tools/common", "analysis", "common"],
    "tools/ktest": ["inference", "tools/import", "tools/common", "analysis", "common"],
    "tools": ["tools/common", "common"],
    "r": ["inference", "tools", "analysis", "common"],
    "tests": ["tests", "analysis", "inference", "shell", "tools", "common"],
    "bench": ["tests", "analysis", "inference", "tools", "common"],
}

# Whatever a test may include, the analysis and the shell never meet.
NEVER = [("analysis", "shell"), ("shell", "analysis"), ("shell", "tools"), ("analysis", "tools"),
         ("analysis", "inference"), ("shell", "inference"), ("inference", "shell")]

SOURCE = re.compile(r"\.(c|cc|cpp|cxx|h|hh|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SKIP_DIRS = {".git", "fuzz-corpus"}


def room_of(path, rooms):
    """The longest room that is a prefix of path (a folder path), or None."""
    best = None
    for room in rooms:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def within(path, room):
    return path == room or path.startswith(room + "/")


def is_test(path):
    name = os.path.basename(path)
    return (path.startswith("tests/") or path.startswith("bench/") or name.endswith("_test.cpp")
            or "test_support" in name)


def project_folders(root):
    return {entry for entry in os.listdir(root) if os.path.isdir(os.path.join(root, entry))}


def check(root):
    rooms = list(BELOW)
    tops = project_folders(root)
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d in {r.split("/")[0] for r in rooms}]
            continue
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if not SOURCE.search(name):
                continue
            path = os.path.join(rel_folder, name).replace(os.sep, "/")
            home = room_of(path, rooms)
            if home is None:
                continue
            test = is_test(path)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target.split("/")[0] not in tops:
                        continue  # a system or third-party header
                    fault = judge(path, home, target, test, rooms)
                    if fault:
                        faults.append(f"{path}:{number}: #include \"{target}\": {fault}")
    return faults


def judge(path, home, target, test, rooms):
    for lower, upper in NEVER:
        if within(path, lower) and within(target, upper):
            return f"{lower}/ never includes {upper}/"
    if test:
        return None
    target_room = room_of(target, rooms) or target.split("/")[0]
    if within(target, home) and room_of(target, rooms) == home:
        return None
    for allowed in BELOW[home]:
        if within(target, allowed):
            return None
    return f"{home}/ may include only {', '.join([home] + BELOW[home])} (this is {target_room}/)"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_walls: {len(faults)} include(s) across a wall")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
