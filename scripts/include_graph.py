#!/usr/bin/env python3
"""The include graph between the folders of src/qel_core.

Prints, for each folder, the folders it includes and how many includes
run there. With the layer list (src/qel_core/layers.txt by default) it
then prints every include that runs from a lower layer to a higher one,
every folder the list does not place, and every circle between folders;
the exit status is 1 when there is any of these.

Tests and their helpers (files whose name holds "_test" or "test_support",
and the testing/ and fuzz/ folders) are left out: a test may build the
layers above the code it tests.

  scripts/include_graph.py [--root DIR] [--layers FILE] [--examples N]
"""

import argparse
import collections
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"qel_core/([^"]+)"')


def is_test_file(rel):
    parts = rel.split("/")
    name = parts[-1]
    return ("_test" in name or "test_support" in name
            or "testing" in parts[:-1] or "fuzz" in parts[:-1])


def folder_of(rel):
    # A file directly in qel_core (none today) is its own unit.
    return rel.split("/")[0] if "/" in rel else "(top)"


def read_edges(root):
    """{(from folder, to folder): [(file, included path), ...]}"""
    edges = collections.defaultdict(list)
    folders = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp", ".cc", ".hpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if is_test_file(rel):
                continue
            source = folder_of(rel)
            folders.add(source)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = folder_of(m.group(1))
                    if target != source:
                        edges[(source, target)].append((rel, m.group(1)))
    return folders, edges


def read_layers(path):
    """{folder: layer index}, counting from 0 at the bottom."""
    rank = {}
    problems = []
    with open(path, encoding="utf-8") as f:
        index = 0
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            for folder in line:
                if folder in rank:
                    problems.append(f"{path}:{number}: {folder} is on two lines")
                rank[folder] = index
            index += 1
    return rank, problems


def circles(nodes, edges):
    """The strongly connected groups of two or more folders (Tarjan)."""
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = 0

    # Iterative, so a deep graph cannot reach the recursion limit.
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, "..", "src", "qel_core"))
    parser.add_argument("--layers", default=None,
                        help="the layer list (default: ROOT/layers.txt)")
    parser.add_argument("--examples", type=int, default=3,
                        help="includes shown for each fault")
    args = parser.parse_args(argv)
    layers_path = args.layers or os.path.join(args.root, "layers.txt")

    folders, edges = read_edges(args.root)
    for folder in sorted(folders):
        targets = sorted((b, len(v)) for (a, b), v in edges.items() if a == folder)
        print(f"{folder}: " + (", ".join(f"{b} ({n})" for b, n in targets) or "-"))

    faults = 0
    rank, problems = read_layers(layers_path)
    for problem in problems:
        print(problem)
        faults += 1
    for folder in sorted(folders - set(rank)):
        print(f"not in {os.path.basename(layers_path)}: {folder}")
        faults += 1
    for (a, b), found in sorted(edges.items()):
        if a in rank and b in rank and rank[a] < rank[b]:
            faults += 1
            print(f"upward: {a} (layer {rank[a] + 1}) includes {b} (layer {rank[b] + 1}), {len(found)} times")
            for rel, included in found[:args.examples]:
                print(f"    {rel}: qel_core/{included}")
    for group in circles(folders, edges):
        faults += 1
        print("circle: " + " ".join(group))
        for (a, b), found in sorted(edges.items()):
            if a in group and b in group:
                rel, included = found[0]
                print(f"    {a} -> {b}: {rel}: qel_core/{included}")
    if faults:
        print(f"{faults} fault(s) in the layers of {os.path.relpath(args.root)}")
        return 1
    print("no include runs up a layer; no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
