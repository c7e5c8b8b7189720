#!/usr/bin/env python3
"""Checks that each room (a folder under src/) includes only the rooms below it.

Every `#include "room/..."` (or `<room/...>`) line in a file under src/ is looked up in ROOMS: a file in
room A may include its own room and the rooms ROOMS[A] names, nothing else. Each other include is reported
as file:line, so is a folder under src/ that the table does not name, and so is a cycle among the rooms
as the code uses them. Exit code 0 when all is in order, 1 otherwise.

    scripts/check_layers.py [SOURCE_ROOT]     (default: the repository's src/)
"""
import os
import re
import sys

# Room -> the rooms it may include, bottom to top. base is the platform layer under everything; the
# subsystems sit on base (update also reads settings and translations, ui shows themed, translated
# components); run (the run control and the command line) drives the subsystems; app, the process entry
# and the window, may use them all.
ROOMS = {
    "base": [],
    "theme": ["base"],
    "translate": ["base"],
    "config": ["base"],
    "tuning": ["base"],
    "crash": ["base"],
    "update": ["base", "config", "translate"],
    "ui": ["base", "theme", "translate"],
    "run": ["base", "tuning", "config", "translate"],
    "app": ["base", "theme", "translate", "config", "tuning", "crash", "update", "ui", "run"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_.-]+)/')


def find_cycle(graph):
    """A list of rooms [a, b, ..., a] forming a cycle in graph (room -> iterable of rooms), or None."""
    state = {}  # absent: not seen; 1: on the current path; 2: done
    path = []

    def visit(room):
        state[room] = 1
        path.append(room)
        for other in sorted(graph.get(room, ())):
            if state.get(other) == 1:
                return path[path.index(other):] + [other]
            if other not in state:
                found = visit(other)
                if found:
                    return found
        path.pop()
        state[room] = 2
        return None

    for room in sorted(graph):
        if room not in state:
            found = visit(room)
            if found:
                return found
    return None


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = argv[1] if len(argv) > 1 else os.path.join(root, "src")
    problems = []

    for room, below in ROOMS.items():
        for other in below:
            if other not in ROOMS:
                problems.append(f"{__file__}: room '{room}' names '{other}', which is not in the table")
    cycle = find_cycle(ROOMS)
    if cycle:
        problems.append(f"{__file__}: the table itself has a cycle: {' -> '.join(cycle)}")

    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in folders:
        if folder not in ROOMS:
            problems.append(f"{os.path.join(src, folder)}: a room the table in {__file__} does not name")

    used = {}  # (from room, to room) -> first file:line
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                try:
                    with open(path, encoding="utf-8") as f:
                        lines = f.readlines()
                except UnicodeDecodeError:
                    continue  # not source text
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in folders:
                        continue  # a header beside the file, a generated one, a system one
                    target = match.group(1)
                    where = f"{os.path.relpath(path, os.path.dirname(src))}:{number}"
                    if target == folder:
                        continue
                    used.setdefault((folder, target), where)
                    if folder in ROOMS and target not in ROOMS[folder]:
                        allowed = ", ".join(ROOMS[folder]) or "no other room"
                        problems.append(f"{where}: {folder} may not include {target} ({line.strip()}); "
                                        f"{folder} may include: {allowed}")

    graph = {}
    for (a, b) in used:
        graph.setdefault(a, set()).add(b)
    cycle = find_cycle(graph)
    if cycle:
        steps = [f"{a} -> {b} ({used[(a, b)]})" for a, b in zip(cycle, cycle[1:])]
        problems.append("cycle among the rooms: " + "; ".join(steps))

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"layers: {len(used)} room-to-room includes over {len(folders)} rooms, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
