#!/usr/bin/env python3
"""The program's own build in its real windows beside `qh-bench index`, on the same pages.

Usage: bench_window_build.py --qh-bench PROGRAM --window-build PROGRAM --docs FOLDER
                             [--manifester PROGRAM] [--work DIR] [--runs N]

FOLDER (e.g. /usr/share/doc) is mapped as drive T and every *.htm and *.html below it is
built into a database, N times each way, hot cache: by `qh-bench index` (headless) and by
`bench_window_build` under a virtual X server (xvfb-run), which answers the program's own
new-database dialog and builds in the main window, caption, counts and busy marks
included. A first headless run writes the drive file list both then use. Reported: the
median and spread of each, their ratio, and whether both wrote the same store.
"""
import argparse
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

NAME = "wb"
EXTENSIONS = "*.htm *.html"
LIST = "Haupt_Dateinamen_Liste_Laufwerk_T.txt"


def timed(cmd, env):
    start = time.perf_counter()
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{proc.stdout}")
    return seconds, proc.stdout


def summary(times):
    return f"{statistics.median(times):7.2f} s  ({min(times):.2f}-{max(times):.2f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qh-bench", required=True)
    ap.add_argument("--window-build", required=True)
    ap.add_argument("--docs", required=True)
    ap.add_argument("--manifester", default="")
    ap.add_argument("--work", default="/tmp/qh-bench-window-build")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if not shutil.which("xvfb-run"):
        sys.exit("xvfb-run is not installed: apt-get install xvfb xauth")

    headless = os.path.join(args.work, "headless")
    window = os.path.join(args.work, "window")
    for base in (headless, window):
        os.makedirs(os.path.join(base, "Datenbank"), exist_ok=True)
    env = dict(os.environ, QUARRY_DRIVES=f"T={os.path.abspath(args.docs)}",
               QUARRY_SETTINGS=os.path.join(args.work, "settings.ini"))
    index = [args.qh_bench, "index", "--base", headless, "--name", NAME, "--folder", "T:\\", "--ext", EXTENSIONS]
    # The drive file list, and a hot cache.
    timed(index + (["--manifester", os.path.abspath(args.manifester)] if args.manifester else []), env)
    shutil.copy(os.path.join(headless, "Datenbank", LIST), os.path.join(window, "Datenbank", LIST))

    ours = [timed(index, env)[0] for _ in range(args.runs)]
    builds, processes = [], []
    for _ in range(args.runs):
        seconds, out = timed(["xvfb-run", "-a", args.window_build, window, NAME, "T:\\", EXTENSIONS], env)
        found = re.search(r"^([0-9.]+) s ", out, re.M)
        if not found:
            sys.exit(f"bench_window_build printed no time:\n{out}")
        builds.append(float(found.group(1)))
        processes.append(seconds)
        caption = out.strip().splitlines()[-1]

    store = os.path.join("Datenbank", f"{NAME}_UTF8Dokument.txt")
    same = filecmp.cmp(os.path.join(headless, store), os.path.join(window, store), shallow=False)
    size = os.path.getsize(os.path.join(headless, store)) / 1e6
    print(f"== build of the *.htm and *.html below {args.docs} ({size:.0f} MB of store), median of {args.runs}")
    print(f"qh-bench index (headless)          {summary(ours)}")
    print(f"the program's windows, the build   {summary(builds)}   last line: {caption}")
    print(f"the program's windows, whole run   {summary(processes)}   (X server, start, windows)")
    print(f"windows / headless                 {statistics.median(builds) / statistics.median(ours):7.2f}")
    print(f"the same store                     {'yes' if same else 'NO'}")
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
