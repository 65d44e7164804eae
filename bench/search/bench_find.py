#!/usr/bin/env python3
"""The viewer's in-document search ("Suchen") against ripgrep and a plain reference.

Usage: bench_find.py --qh-bench PROGRAM [--store FILE] [--mb SIZE] [--runs N] [--no-reference]

Makes a UTF-8 document store of SIZE MB when it is missing (default 2048: 2 GB, so the
offsets pass 2^31), then collects every hit of a rare and a frequent word, with and
without case, with `qh-bench find` (the whole collection, as the first press does, every
offset printed, one a line), with `rg -c -b -o -F` (counts the hits, prints one number)
and with `rg -o -b -F` (prints every hit; -i without case). The offsets of ours, of
`rg -o -b` and of the plain reference below (run once: it is slow) must agree, and the
count of `rg -c -b -o` must be ours.

The store is read into the page cache afresh, in order; each program runs once untimed
(hot cache), then N times, the programs taking turns so a change of the machine's load
meets all alike. Timed is the whole process, from its start
to its exit, its output read through a pipe. Per program: the median wall time, the
fastest and slowest run, GB/s (store size / median), the CPU time (user + sys of all its
threads, from wait4 as GNU time reports it), the bytes it read (rchar of /proc/PID/io:
ripgrep maps a single file, so it reads next to nothing) per store byte, and the peak
resident set. Then ours / rg per pair of runs taken in the same turn: the median ratio
with the fastest and slowest, and the ratio of the CPU times. The load average is shown
before and after; on a loaded machine the ratios stay meaningful, the GB/s do not.

Case folding: ours is the simple lower-case mapping per character, ripgrep's -i the
simple case folding; they differ on a few characters (final sigma, long s, ...) that
the queries here do not hold. ripgrep's matches do not overlap; these words cannot
overlap themselves, so all hits are comparable.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
import threading
import time

QUERIES = [
    # name, text, qh-bench options, ripgrep options
    ("rare, ignore case", "quarzsandgrube", [], ["-i"]),
    ("rare, case-sensitive", "Quarzsandgrube", ["--case"], []),
    ("frequent, ignore case", "müller", [], ["-i"]),
    ("frequent, case-sensitive", "Müller", ["--case"], []),
]

WORDS = ["und", "der", "die", "das", "Haus", "Straße", "Gemeinde", "Bürger", "über", "Verwaltung",
         "Schule", "groß", "Wasser", "Jahr", "Stadt", "Kirche", "Weg", "Müller", "Zeitung", "Bahnhof",
         "Wald", "Feld", "mit", "für", "nicht", "Rathaus", "Brücke", "Ärger", "öffentlich", "Geschichte",
         "MÜLLER", "müller", "Müllerin"]
RARE = ["Quarzsandgrube", "QUARZSANDGRUBE", "quarzsandgrube"]
CHUNK = 16 << 20


def generate(path, size):
    """Store records (blank lines, "#" path, a run of "=", text) of about 64 KB each,
    written 16 MB at a time from a pool of random lines; now and then a rare word."""
    rng = random.Random(1)
    pool = []
    for _ in range(20000):
        pool.append(" ".join(rng.choices(WORDS, k=rng.randint(6, 10))))
    tmp = path + ".part"
    written, doc = 0, 0
    with open(tmp, "wb") as out:
        while written < size:
            parts = []
            for _ in range(CHUNK // 65536):
                name = f"C:\\Daten\\Archiv\\Seite{doc}.htm"
                lines = rng.choices(pool, k=1000)
                if rng.random() < 0.01:
                    lines[rng.randrange(len(lines))] += " " + rng.choice(RARE)
                parts.append(f"\r\n \r\n#{name}\r\n{'=' * (len(name) // 2)}\r\n" + "\r\n".join(lines) + "\r\n")
                doc += 1
            data = "".join(parts).encode("utf-8")[: size - written]
            out.write(data)
            written += len(data)
    os.replace(tmp, path)


def case_variants(text):
    """For each character of the text, every character whose simple lower case is its
    own, as UTF-8 (one pass over all characters)."""
    wanted = {ch.lower(): ch for ch in text}
    found = {ch: set() for ch in text}
    for cp in range(0x110000):
        if 0xD800 <= cp < 0xE000:
            continue
        low = chr(cp).lower()
        if len(low) != 1:  # a full mapping of several characters: the simple one keeps it
            low = chr(cp)
        if low in wanted:
            found[wanted[low]].add(chr(cp).encode("utf-8"))
    return found


ASCII_LOWER = bytes.maketrans(bytes(range(65, 91)), bytes(range(97, 123)))


def reference(path, text, case_sensitive):
    """Plain reference: every byte offset at which the text starts, its characters compared
    one by one (without case: by their simple lower case), overlapping hits included.
    Without case the ASCII letters of the file are lowered first (byte for byte, so the
    offsets stay) and each character of the text becomes its lowered forms."""
    if case_sensitive:
        parts = [re.escape(ch.encode("utf-8")) for ch in text]
    else:
        parts = []
        variants = case_variants(text)
        for ch in text:
            forms = sorted({v.translate(ASCII_LOWER) for v in variants[ch]})
            parts.append(re.escape(forms[0]) if len(forms) == 1 else
                         b"(?:" + b"|".join(re.escape(v) for v in forms) + b")")
    body = b"".join(parts)
    folded = text if case_sensitive else text.lower()
    overlapping = any(folded[:k] == folded[-k:] for k in range(1, len(folded)))
    # A text that cannot overlap itself needs no look-ahead, which keeps the literal
    # prefix scan of the regular expression engine.
    pattern = re.compile(b"(?=" + body + b")" if overlapping else body)
    longest = 4 * len(text)
    block = 64 << 20
    out = sys.stdout
    with open(path, "rb") as f:
        pos = 0
        data = f.read(block)
        while data:
            more = f.read(block)
            settled = len(data) if not more else len(data) - longest
            hay = data if case_sensitive else data.translate(ASCII_LOWER)
            out.write("".join(f"{pos + m.start()}\n" for m in pattern.finditer(hay) if m.start() < settled))
            data = data[settled:] + more
            pos += settled


GNU_TIME = "/usr/bin/time"


class Run:
    """One run of a program: wall and CPU seconds, bytes read, peak MB, output.

    The program is started by GNU time, a small process: a child spawned by this one
    (which holds the outputs) would count this one's memory as its peak. Its CPU time and
    bytes read are those of GNU time and the program it waited for."""

    def __init__(self, cmd, keep_output):
        read_end, write_end = os.pipe()
        chunks, total = [], [0]

        def drain():
            while True:
                data = os.read(read_end, 1 << 20)
                if not data:
                    break
                total[0] += len(data)
                if keep_output:
                    chunks.append(data)

        reader = threading.Thread(target=drain)
        reader.start()
        with tempfile.NamedTemporaryFile() as peak, tempfile.TemporaryFile() as err:
            if os.path.exists(GNU_TIME):
                cmd = [GNU_TIME, "-f", "%M", "-o", peak.name, *cmd]
            actions = [(os.POSIX_SPAWN_DUP2, write_end, 1), (os.POSIX_SPAWN_DUP2, err.fileno(), 2),
                       (os.POSIX_SPAWN_CLOSE, read_end)]
            start = time.perf_counter()
            pid = os.posix_spawn(cmd[0], cmd, os.environ, file_actions=actions)
            os.close(write_end)
            # Exited, not yet reaped: its /proc entry still holds the counts of all threads
            # and of the children it reaped.
            os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
            self.wall = time.perf_counter() - start
            try:
                with open(f"/proc/{pid}/io") as io:
                    self.rchar = int(next(line for line in io if line.startswith("rchar:")).split()[1])
            except (OSError, StopIteration):
                self.rchar = float("nan")
            _, status, usage = os.wait4(pid, 0)
            reader.join()
            os.close(read_end)
            err.seek(0)
            message = err.read().decode("utf-8", "replace")
            peak.seek(0)
            words = peak.read().split()
            self.peak_mb = int(words[-1]) / 1024.0 if words else float("nan")
        code = os.waitstatus_to_exitcode(status)
        if code not in (0, 1) or (code == 1 and total[0]):
            sys.exit(f"failed: {' '.join(cmd)}\n{message}")
        self.cpu = usage.ru_utime + usage.ru_stime
        self.output = b"".join(chunks)


def hits_of(output, rg=False):
    """The offsets of a hit list as "offset\\n" lines (rg -o -b: "offset:hit\\n")."""
    return re.sub(rb":[^\n]*\n", b"\n", output) if rg else output


def settle_cache(path):
    """Drops the store's own pages from the page cache and reads it once in order, so every
    run meets the same cache: how a file's pages came into it (written, read in order,
    mapped after an eviction) sets the size of its cached pieces, and with them the time
    of a read or a map (ripgrep took twice as long on a store partly evicted before)."""
    with open(path, "rb") as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while f.read(16 << 20):
            pass


def load():
    return "load average " + ", ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qh-bench")
    ap.add_argument("--store", default="/tmp/qh-bench-find-store.txt")
    ap.add_argument("--mb", type=int, default=2048)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-reference", action="store_true", help="skip the slow plain reference")
    ap.add_argument("--reference", nargs=2, metavar=("FILE", "TEXT"), help=argparse.SUPPRESS)
    ap.add_argument("--case", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.reference:
        reference(args.reference[0], args.reference[1], args.case)
        return
    if not args.qh_bench:
        ap.error("--qh-bench is required")

    size = args.mb << 20
    if not os.path.exists(args.store) or os.path.getsize(args.store) != size:
        print(f"making a {args.mb} MB store in {args.store} ...", flush=True)
        generate(args.store, size)
    rg = shutil.which("rg")
    if not rg:
        print("ripgrep (rg) is not installed: its rows are skipped (apt-get install ripgrep)")
    ours_cmd = os.path.abspath(args.qh_bench)
    settle_cache(args.store)

    print(f"\n== in-document search over {size / 1e9:.2f} GB, {os.cpu_count()} cores; median of {args.runs} "
          f"hot-cache runs, whole process; {load()}")
    print(f"{'query':<25} {'hits':>9}  {'program':<14} {'s':>6} {'fastest-slowest':>15} {'GB/s':>6} "
          f"{'CPU s':>6} {'read':>6} {'peak MB':>8}")
    for name, text, options, rg_options in QUERIES:
        programs = [("qh-bench find", [ours_cmd, "find", "--kind", "utf8", *options, args.store, text])]
        if rg:
            programs += [("rg -c -b -o", [rg, "-c", "-b", "-o", "-F", "-a", *rg_options, "--", text, args.store]),
                         ("rg -o -b", [rg, "-o", "-b", "-F", "-a", "--no-filename", "--no-line-number",
                                       *rg_options, "--", text, args.store])]
        first = {label: Run(cmd, keep_output=True) for label, cmd in programs}  # hot cache; the outputs
        runs = {label: [] for label, _ in programs}
        for _ in range(args.runs):
            for label, cmd in programs:
                runs[label].append(Run(cmd, keep_output=False))

        ours_out = first["qh-bench find"].output
        hits = ours_out.count(b"\n")
        checks = []
        if rg:
            checks.append(("rg -o -b", hits_of(first["rg -o -b"].output, rg=True) == ours_out))
            checks.append(("rg -c", first["rg -c -b -o"].output.strip() == str(hits).encode()))
        if not args.no_reference:
            ref_cmd = [sys.executable, os.path.abspath(__file__), "--reference", args.store, text]
            ref = Run(ref_cmd + (["--case"] if "--case" in options else []), keep_output=True)
            checks.append((f"reference ({ref.wall:.0f} s)", ref.output == ours_out))

        for i, (label, _) in enumerate(programs):
            r = runs[label]
            wall = sorted(x.wall for x in r)
            print(f"{name if i == 0 else '':<25} {hits if i == 0 else '':>9}  {label:<14} "
                  f"{statistics.median(wall):>6.3f} {wall[0]:>7.3f}-{wall[-1]:<7.3f} "
                  f"{size / statistics.median(wall) / 1e9:>6.1f} {statistics.median(x.cpu for x in r):>6.2f} "
                  f"{statistics.median(x.rchar for x in r) / size:>6.2f} {max(x.peak_mb for x in r):>8.1f}")
        for label, _ in programs[1:]:
            pairs = sorted(o.wall / t.wall for o, t in zip(runs["qh-bench find"], runs[label]))
            cpu = statistics.median(x.cpu for x in runs["qh-bench find"]) / statistics.median(x.cpu for x in runs[label])
            print(f"{'':<25} {'':>9}  ours / {label}: wall {statistics.median(pairs):.2f} "
                  f"({pairs[0]:.2f}-{pairs[-1]:.2f}), CPU {cpu:.2f}")
        print(f"{'':<25} {'':>9}  agree: " + ", ".join(f"{c} {'yes' if ok else 'NO'}" for c, ok in checks),
              flush=True)
        if not all(ok for _, ok in checks):
            sys.exit("the hits differ")
    print(f"== {load()}")


if __name__ == "__main__":
    main()
