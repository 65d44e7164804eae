#!/usr/bin/env python3
"""The in-document search of two builds side by side, for a change that must not slow it:
`qh-bench find` of build A and of build B over bench_find.py's store and queries, the two
taking turns (A B, then B A, ...) so a change of the machine's load meets both alike.
Per query: whether both print the same offsets, the median wall time with the fastest and
slowest run, the median CPU time and the peak resident set of each, and B / A per pair of
neighbouring runs (median, fastest-slowest). The load average is shown before and after.

Usage: bench_find_builds.py A-QH-BENCH B-QH-BENCH [--runs N] [--mb SIZE] [--store FILE]"""
import argparse
import os
import statistics

import bench_find


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--mb", type=int, default=2048)
    ap.add_argument("--store", default="/tmp/qh-bench-find-store.txt")
    args = ap.parse_args()
    size = args.mb << 20
    if not os.path.exists(args.store) or os.path.getsize(args.store) != size:
        print(f"making a {args.mb} MB store in {args.store} ...", flush=True)
        bench_find.generate(args.store, size)
    bench_find.settle_cache(args.store)
    print(f"== qh-bench find over {size / 1e9:.2f} GB, {args.runs} hot-cache runs each, taking turns; "
          f"{bench_find.load()}")
    for name, text, options, _ in bench_find.QUERIES:
        cmds = {k: [os.path.abspath(p), "find", "--kind", "utf8", *options, args.store, text]
                for k, p in (("A", args.a), ("B", args.b))}
        outputs = {k: bench_find.Run(cmd, keep_output=True).output for k, cmd in cmds.items()}
        runs = {"A": [], "B": []}
        for i in range(args.runs):
            for k in ("A", "B") if i % 2 == 0 else ("B", "A"):
                runs[k].append(bench_find.Run(cmds[k], keep_output=False))
        hits = outputs["A"].count(b"\n")
        print(f"{name:<25} {hits:>9} hits, same offsets: {'yes' if outputs['A'] == outputs['B'] else 'NO'}")
        for k in ("A", "B"):
            wall = sorted(r.wall for r in runs[k])
            print(f"   {k}: {statistics.median(wall):.3f} s ({wall[0]:.3f}-{wall[-1]:.3f}), "
                  f"CPU {statistics.median(r.cpu for r in runs[k]):.2f} s, peak {max(r.peak_mb for r in runs[k]):.0f} MB")
        ratios = sorted(b.wall / a.wall for a, b in zip(runs["A"], runs["B"]))
        print(f"   B / A per pair: {statistics.median(ratios):.3f} ({ratios[0]:.3f}-{ratios[-1]:.3f})", flush=True)
    print(f"== {bench_find.load()}")


if __name__ == "__main__":
    main()
