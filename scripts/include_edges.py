#!/usr/bin/env python3
"""Include edges the build does not declare: a file may include a project header only from
its own target or from one it links, directly or through others, and a Qt header only from
a target that links that Qt module. A header belongs to the targets that compile the
sources of its folder; a folder of headers only, to the target named after it
(app/settings/qt: app_settings_qt). Prints each undeclared edge with the files that make it.
Usage: scripts/include_edges.py BUILD (a configured build of this checkout)."""
import collections, glob, json, os, re, subprocess, sys, tempfile

if len(sys.argv) != 2:
    sys.exit(__doc__)
src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])

names, edges = {}, collections.defaultdict(set)
with tempfile.TemporaryDirectory() as temp:
    dot = os.path.join(temp, "graph.dot")
    subprocess.run(["cmake", f"--graphviz={dot}", "."], cwd=build, check=True, stdout=subprocess.DEVNULL)
    for line in open(dot):
        m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
        if m:
            names[m.group(1)] = m.group(2)
        m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
        if m:
            edges[m.group(1)].add(m.group(2))
targets = set(names.values())
graph = {names[a]: {names[b] for b in bs} for a, bs in edges.items()}


def reach(target):
    seen, todo = {target}, [target]
    while todo:
        for d in graph.get(todo.pop(), ()):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen


owners = collections.defaultdict(set)  # source file -> the targets compiling it
for cmd in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(cmd["directory"], cmd["file"]))
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", cmd.get("output") or cmd.get("command", ""))
    if m and path.startswith(src + os.sep) and not path.startswith(build + os.sep):
        owners[path].add(m.group(1))
folder_owners = collections.defaultdict(set)
for path, ts in owners.items():
    folder_owners[os.path.dirname(path)] |= ts


def folder_targets(folder):
    named = os.path.relpath(folder, src).replace(os.sep, "_")
    return folder_owners.get(folder) or ({named} if named in targets else set())


qt = {}
for module, target in [("QtCore", "Qt6::Core"), ("QtGui", "Qt6::Gui"), ("QtWidgets", "Qt6::Widgets"),
                       ("QtTest", "Qt6::Test")]:
    for d in glob.glob(f"/usr/include/*/qt6/{module}") + glob.glob(f"/usr/include/qt6/{module}"):
        for header in os.listdir(d):
            qt.setdefault(header, target)

missing = collections.defaultdict(set)
files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=src, capture_output=True, text=True).stdout.split()
for rel in files:
    path = os.path.join(src, rel)
    mine = owners.get(path) or folder_targets(os.path.dirname(path))
    for line in open(path, errors="replace"):
        m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
        if not m:
            continue
        quote, header = m.groups()
        if quote == '"' and os.path.exists(os.path.join(src, header)):
            theirs = folder_targets(os.path.dirname(os.path.join(src, header)))
        elif quote == "<" and header.startswith(("Q", "qt")) and header.split("/")[-1] in qt:
            theirs = {qt[header.split("/")[-1]]}
        else:
            continue
        for target in mine:
            if theirs and not theirs & reach(target):
                missing[(target, " or ".join(sorted(theirs)))].add(f"{rel} -> {header}")
for (target, theirs), where in sorted(missing.items()):
    print(f"{target} does not link {theirs}:")
    for w in sorted(where):
        print("   ", w)
print(f"{len(missing)} undeclared edges")
