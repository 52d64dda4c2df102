#!/usr/bin/env python3
"""Fails when a source file includes a header, or a CMake target links a
library, from a room it may not see.

    check_walls.py [ROOT]

The rooms of the suite stand on each other: analysis/model at the bottom,
analysis/io and analysis/stats on it, analysis/run on top of them; the
shell's platform, screen, menu and routines in that order; the inference
library over the analysis, tools/common and kalvor-import's reading; the
companion programs over tools/common and the libraries below them (kalvor-plot
over tools/common alone, taking only kalvor's limits, a header).
`common/` lies below everything. A file may include headers of its own room
and of the rooms below it, never of a room beside or above it; a target
(add_library, add_executable, suite_program, suite_test) may link the
libraries of the same rooms. A target's room is that of its first source.
Tests (files under tests/ and bench/, *_test.cpp / *test_support* files beside
the code, and the targets built from them) may include and link whatever they
check, except that nothing ever reaches across from the analysis to the shell
or back, not even through what a library it links hands on (PUBLIC or
INTERFACE).

Prints one line per offending include (file:line: the include and the rule)
or link (CMakeLists.txt: the target, the library and the rule) and exits 1
when there is any, 0 otherwise.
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
    "tools/plot": ["tools/common", "analysis/model/limits.h", "common"],
    "inference": ["tools/import", "tools/common", "analysis", "common"],
    "tools/ktest": ["inference", "tools/import", "tools/common", "analysis", "common"],
    "tools": ["tools/common", "common"],
    "r": ["inference", "tools", "analysis", "common"],
    "tests": ["tests", "analysis", "inference", "shell", "tools", "common"],
    "bench": ["tests", "analysis", "inference", "tools", "common"],
}

# Whatever a test may include, the analysis and the shell never meet.
NEVER = [("analysis", "shell"), ("shell", "analysis"), ("shell", "tools"), ("analysis", "tools"),
         ("analysis", "inference"), ("shell", "inference"), ("inference", "shell"), ("tools", "shell")]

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


CALL = re.compile(r"\b(add_library|add_executable|target_link_libraries|suite_test|suite_program)\s*\(", re.IGNORECASE)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT", "MODULE", "EXCLUDE_FROM_ALL"}
TEST_NAME = re.compile(r"(test|bench|fuzz|fixture|doubles|reference|corpus|demo)")


def cmake_calls(text):
    """(command, words) of every call of interest, comments dropped."""
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        words = re.findall(r'"[^"]*"|\$<[^>]*>|[^\s()]+', text[m.end():i - 1])
        yield m.group(1).lower(), [w for w in words if not w.startswith(('"', "$"))]


def split_words(words, names):
    """The values after each of `names` in a call's words."""
    out, current = {}, None
    for w in words:
        if w in names:
            current = w
            out.setdefault(w, [])
        elif current:
            out[current].append(w)
    return out


class Target:
    def __init__(self, name, folder, sources, test):
        self.name, self.folder, self.sources, self.test = name, folder, sources, test
        self.links = []  # (library, passed on: PUBLIC or INTERFACE)
        self.wrapper = False  # an INTERFACE library standing for a library of the system

    def room(self, rooms):
        first = next((s for s in self.sources if SOURCE.search(s)), None)
        path = os.path.normpath(f"{self.folder}/{first}" if first else self.folder).replace(os.sep, "/")
        return room_of(path, rooms) or path.split("/")[0]


def cmake_targets(root):
    targets = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        if "CMakeLists.txt" not in files or rel == ".":
            continue
        test_folder = rel.split("/")[0] in {"tests", "bench"}
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            calls = list(cmake_calls(f.read()))
        for command, words in calls:
            if not words:
                continue
            name = words[0]
            if command in ("add_library", "add_executable"):
                t = Target(name, rel, words[1:], test_folder or bool(TEST_NAME.search(name)))
                t.wrapper = "INTERFACE" in words[1:2] or "IMPORTED" in words
                targets[name] = t
            elif command == "suite_test":
                parts = split_words(words[1:], {"SOURCES", "LIBRARIES", "DEFINITIONS", "DEPENDS"})
                t = Target(name, rel, parts.get("SOURCES", []), True)
                t.links = [(lib, False) for lib in parts.get("LIBRARIES", [])]
                targets[name] = t
            elif command == "suite_program":
                parts = split_words(words[1:], {"MAIN", "LIBRARY", "TEST", "SOURCES", "LIBRARIES", "DEFINITIONS",
                                                "DEPENDS"})
                t = Target(name, rel, parts.get("MAIN", []), False)
                t.links = [(lib, False) for lib in parts.get("LIBRARY", [])]
                targets[name] = t
                if parts.get("TEST"):
                    test = Target(parts["TEST"][0], rel, parts.get("SOURCES", []), True)
                    test.links = [(lib, False) for lib in parts.get("LIBRARIES", [])]
                    targets[test.name] = test
        for command, words in calls:
            if command != "target_link_libraries" or words[0] not in targets:
                continue
            passed_on = False
            for w in words[1:]:
                if w in KEYWORDS:
                    passed_on = w in ("PUBLIC", "INTERFACE")
                elif "::" not in w:
                    targets[words[0]].links.append((w, passed_on))
    return targets


def reached(target, targets):
    """Every library of the tree a target links, directly or through what
    the libraries it links pass on."""
    seen, pending = [], [lib for lib, _ in target.links]
    while pending:
        lib = pending.pop()
        if lib in seen or lib not in targets:
            continue
        seen.append(lib)
        pending.extend(l for l, passed_on in targets[lib].links if passed_on)
    return seen


def check_links(root):
    rooms = list(BELOW)
    targets = cmake_targets(root)
    faults = []
    for t in targets.values():
        home = t.room(rooms)
        for lib in reached(t, targets):
            other = targets[lib]
            if other.wrapper:
                continue
            there = other.room(rooms)
            direct = lib in [l for l, _ in t.links]
            fault = judge_link(home, there, t.test, direct)
            if fault:
                faults.append(f"{t.folder}/CMakeLists.txt: {t.name} links {lib}"
                              f"{'' if direct else ' (passed on)'}: {fault}")
    return faults


def judge_link(home, there, test, direct):
    for lower, upper in NEVER:
        if within(home, lower) and within(there, upper):
            return f"{lower}/ never links {upper}/"
    if test or not direct or there == home:
        return None
    for allowed in BELOW.get(home, []):
        if within(there, allowed):
            return None
    return f"{home}/ may link only {', '.join([home] + BELOW.get(home, []))} (this is {there}/)"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    links = check_links(root)
    for fault in faults + links:
        print(fault)
    if faults or links:
        print(f"check_walls: {len(faults)} include(s) and {len(links)} link(s) across a wall")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
