#!/usr/bin/env python3
"""Checks that the code of src/ goes down its floors.

The folders of src/ stand in floors, lowest first, and so do the subfolders
of every folder of src/ that has them; a file may use only its own folder and
the folders below it, so no two folders can use each other, directly or
through others. src/program/, the composition root, stands on top and may use
them all. Inside a folder, the files standing in the folder itself (an
interface, a start-up) belong to no floor of it: each stands as high as the
highest floor it reaches, so a lower floor that includes one reaches no
higher through it.

The orders are written once, in the README's "How it is built" section: a
numbered list of `name` items for src/'s folders, then one list after each
line that begins "Inside `src/<folder>/`".

  check_floors.py                 the includes, in every form the compiler
                                  takes ("a/b.hpp", <a/b.hpp>, "../b.hpp",
                                  a file beside the includer; .hpp, .h, .cpp,
                                  .ipp and .inc files alike)
  check_floors.py --objects DIR   also the objects the build in DIR made: no
                                  object needs a symbol that only a higher
                                  floor defines (nm over the library's objects)

Prints every use that goes up a floor and exits 1 when there is one, or when
a folder is in no order. QIVO_FLOORS_ROOT names another tree to check.
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SOURCE_SUFFIXES = (".hpp", ".h", ".cpp", ".ipp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_orders(readme):
    """{folder: {name: rank}}, src/'s own folder being "src"."""
    orders = {}
    inside = False
    folder = None
    with open(readme, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("## "):
                inside = line.startswith("## How it is built")
                folder = None
                continue
            if line.startswith("### "):
                inside = False
                continue
            if not inside:
                continue
            m = re.match(r"^Inside `src/([a-z_/]+)/`", line)
            if m:
                folder = "src/" + m.group(1)
                continue
            m = re.match(r"^[0-9]+\. `([a-z_]+)`", line)
            if m:
                ranks = orders.setdefault(folder or "src", {})
                ranks[m.group(1)] = len(ranks) + 1
    return orders


class Floors:
    def __init__(self, orders):
        self.orders = orders

    def parting(self, a, b):
        """Where paths a and b (under src/) part: (folder, part of a, part of
        b), each part a subfolder's name or None for a file standing in the
        folder itself; None when they part in a folder with no order."""
        pa, pb = a.split("/"), b.split("/")
        k = 1
        while k < len(pa) - 1 and k < len(pb) - 1 and pa[k] == pb[k]:
            k += 1
        folder = "/".join(pa[:k])
        if folder not in self.orders:
            return None
        part_a = pa[k] if k < len(pa) - 1 else None
        part_b = pb[k] if k < len(pb) - 1 else None
        return folder, part_a, part_b

    def rank(self, folder, part):
        return self.orders[folder].get(part) if part else None


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "src")):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def includes_of(root, path):
    """[(line number, text, resolved path under src/)] of one file: an
    include resolves as the compiler finds it (beside the file first for the
    quoted form, then under src/); one found nowhere (a system header) is
    left out."""
    found = []
    here = os.path.dirname(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.groups()
            candidates = ([os.path.join(here, target)] if quote == '"' else []) + [os.path.join("src", target)]
            for c in candidates:
                c = os.path.normpath(c)
                if c.startswith("src/") and os.path.isfile(os.path.join(root, c)):
                    found.append((number, line.strip(), c))
                    break
            else:
                # A file not there yet (one the build makes) is taken by the
                # folder it names.
                first = os.path.normpath(target).split("/")[0]
                if "/" in target and os.path.isdir(os.path.join(root, "src", first)):
                    found.append((number, line.strip(), os.path.normpath(os.path.join("src", target))))
    return found


def main():
    root = os.environ.get("QIVO_FLOORS_ROOT") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    objects_dir = None
    args = sys.argv[1:]
    if args[:1] == ["--objects"] and len(args) == 2:
        objects_dir = args[1]
    elif args:
        print(__doc__.strip().split("\n\n")[-2], file=sys.stderr)
        return 2
    orders = read_orders(os.path.join(root, "README.md"))
    if not orders:
        print('README.md: no floors found in its "How it is built" section', file=sys.stderr)
        return 1
    floors = Floors(orders)
    problems = []

    src = os.path.join(root, "src")
    for name in sorted(os.listdir(src)):
        if os.path.isfile(os.path.join(src, name)):
            problems.append(f"src/{name} stands outside every folder: put it in one")
    for dirpath, dirnames, _ in os.walk(src):
        dirnames.sort()
        for d in dirnames:
            rel = os.path.relpath(os.path.join(dirpath, d), root)
            parent = os.path.dirname(rel)
            if d in orders.get(parent, {}):
                continue
            if parent not in orders:
                problems.append(f"{parent}/ has subfolders but no order: add one to the README's \"How it is built\"")
            else:
                problems.append(f"{rel}/ is in no floor: add it to the README's \"How it is built\"")

    files = list(source_files(root))
    edges = {f: includes_of(root, f) for f in files}

    def above(a, b):
        """The folder where b stands above a, or None."""
        p = floors.parting(a, b)
        if not p or not p[1] or not p[2]:
            return None
        folder, part_a, part_b = p
        ra, rb = floors.rank(folder, part_a), floors.rank(folder, part_b)
        if ra is not None and rb is not None and rb > ra:
            return folder
        return None

    # The direct includes.
    for f in files:
        for number, text, target in edges[f]:
            folder = above(f, target)
            if folder:
                pa, pb = floors.parting(f, target)[1:]
                problems.append(f"{f}:{number}: {folder}/{pa} includes {folder}/{pb}, a floor above it: {text}")

    # Through the files that stand in a folder itself: what each reaches, and
    # whether a floor below reaches up through it.
    reach_cache = {}

    def reach(f):
        if f in reach_cache:
            return reach_cache[f]
        seen = {}
        stack = [(f, None)]
        while stack:
            node, via = stack.pop()
            for _, _, target in edges.get(node, []):
                if target in seen or target == f:
                    continue
                seen[target] = via or target
                stack.append((target, via or target))
        reach_cache[f] = seen
        return seen

    for f in files:
        for number, text, first in edges[f]:
            p = floors.parting(f, first)
            # Only a file standing in the folder where the two part can
            # carry the includer up without a direct include saying so.
            if not p or not p[1] or p[2] is not None:
                continue
            for target in sorted(reach(first)):
                folder = above(f, target)
                if folder and floors.parting(f, target)[0] == p[0]:
                    pa, pb = floors.parting(f, target)[1:]
                    problems.append(f"{f}:{number}: {folder}/{pa} reaches {folder}/{pb}, a floor above it, "
                                    f"through {first}: {text}")
                    break

    if objects_dir:
        problems += object_problems(root, objects_dir, floors, files, reach, above)

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    summary = " ".join(f"{folder}/{name}" if folder != "src" else f"src/{name}"
                       for folder, ranks in orders.items() for name in ranks)
    what = "every include and every object" if objects_dir else "every include"
    print(f"floors: {what} of src/ goes down ({summary})")
    return 0


def object_problems(root, build, floors, files, reach, above):
    """An object of the library that needs a symbol that only objects of
    higher floors define: a call up that no include shows."""
    lib = os.path.join(build, "CMakeFiles", "qivo_lib.dir")
    objects = {}
    for dirpath, _, filenames in os.walk(os.path.join(lib, "src")):
        for name in filenames:
            if name.endswith(".o"):
                obj = os.path.join(dirpath, name)
                source = os.path.relpath(obj, lib)[: -len(".o")]
                objects[source] = obj
    if not objects:
        return [f"{lib}: no objects of the library: build it first"]

    def symbols(obj):
        out = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=False).stdout
        defined, needed = set(), set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 2:
                continue
            name, kind = parts[0], parts[1]
            if kind == "U":
                needed.add(name)
            elif kind in "TDBRWVGSiu":
                defined.add(name)
        return defined, needed

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        table = dict(zip(objects, pool.map(symbols, objects.values())))
    definers = {}
    for source, (defined, _) in table.items():
        for name in defined:
            definers.setdefault(name, []).append(source)

    def stands_above(a, b):
        """b (a source) stands above a: a higher floor where they part, or a
        file standing in that folder itself that reaches a floor above a."""
        if above(a, b):
            return True
        p = floors.parting(a, b)
        if not p or not p[1] or p[2] is not None:
            return False
        return any(above(a, t) and floors.parting(a, t)[0] == p[0] for t in reach(b))

    problems = []
    for source in sorted(table):
        shown = 0
        for name in sorted(table[source][1]):
            where = definers.get(name)
            if not where or source in where:
                continue
            if all(stands_above(source, w) for w in where):
                if shown < 5:
                    problems.append(f"{source}: needs {demangle(name)}, defined only above it, in "
                                    f"{', '.join(sorted(where))}")
                shown += 1
        if shown > 5:
            problems.append(f"{source}: and {shown - 5} more symbols defined only above it")
    return problems


def demangle(name):
    out = subprocess.run(["c++filt", name], capture_output=True, text=True, check=False).stdout.strip()
    return out or name


if __name__ == "__main__":
    sys.exit(main())
