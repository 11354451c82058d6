#!/usr/bin/env python3
"""The folders of the product code form layers: every quoted include from one folder into another
runs down the list below, and no folders include each other in a ring. A unit (a header and its
source, named by their path without the extension) may stand in the list on its own, apart from its
folder: the host's filter table, the top of the host's path, which names the frame procedure's
entry points. Prints each include that runs the wrong way, with the file and line it is on.

Usage: layers_test.py SOURCE_DIR
"""
import os
import re
import sys

# Lowest first. A folder may include only folders before it in this list (and itself).
LAYERS = [
    "plugin",
    "simd",
    "simd/x86",
    "stages",
    "stages/x86",
    "frame",
    "plugin/filter_table",
    "cli/platform",
    "cli/capture",
    "cli/io",
    "cli/settings",
    "cli/direct",
    "cli/direct/x86",
    "cli/stream",
    "cli/pictures",
    "cli/tune",
    "cli/demo",
    "cli/preview",
    "cli/commands",
]
PRODUCT_ROOTS = ("plugin", "simd", "stages", "frame", "cli")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def place_of(path):
    """The layer a file (its path from the source root, without a leading folder of its own) stands
    in: its unit where the list names the unit, else its folder."""
    unit = os.path.splitext(path)[0]
    return unit if unit in LAYERS else os.path.dirname(path)


def folders_of(src):
    for root, _, files in os.walk(src):
        rel = os.path.relpath(root, src).replace(os.sep, "/")
        if rel.split("/")[0] not in PRODUCT_ROOTS:
            continue
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield place_of(f"{rel}/{name}"), os.path.join(root, name)


def main():
    src = sys.argv[1]
    rank = {name: i for i, name in enumerate(LAYERS)}
    wrong, unknown, edges = [], set(), set()
    for folder, path in folders_of(src):
        if folder not in rank:
            unknown.add(folder)
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue
                target = place_of(m.group(1))
                if target == folder or target.split("/")[0] not in PRODUCT_ROOTS:
                    continue
                edges.add((folder, target))
                if target not in rank:
                    unknown.add(target)
                elif rank[target] > rank[folder]:
                    rel = os.path.relpath(path, src)
                    wrong.append(f"{rel}:{number}: {folder} includes {m.group(1)}, a layer above it")
    rings = sorted(f"{a} <-> {b}" for a, b in edges if (b, a) in edges and a < b)
    for line in wrong:
        print(line)
    for ring in rings:
        print(f"folders include each other: {ring}")
    for folder in sorted(unknown):
        print(f"{folder}: a folder of product code that the layer list does not place")
    if wrong or rings or unknown:
        return 1
    print(f"layers hold: {len(edges)} folder-to-folder include paths, all running down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
