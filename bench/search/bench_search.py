#!/usr/bin/env python3
"""Whole database search runs against ripgrep over the same store.

Usage: bench_search.py --qh-bench PROGRAM --engine PROGRAM [--store FILE] [--mb SIZES]
                       [--runs N] [--engine-table] [--rg-no-mmap]
                       [--docs FOLDER [--docs-pages N]] [--only-docs]

For every size in --mb (MB, comma-separated, default 100,1024; 4096 makes a 4 GB store)
the engine benchmark (bench_stream_search --generate) makes the store FILE-<size> when it
is missing or of another generator version: 20,000 documents, with words in 0.1 %, 1 % and
10 % of them and filler words in nearly every one (with --engine-table it also prints its
own table: the stream search alone). The store becomes a database in a base folder beside
it (hard link, description, title positions from a first run) and every query runs as a
whole `qh-bench search` process: process start, title positions, snippets and result pages
included. ripgrep counts matching lines of the same file (`rg -c`) with the matching flags.

Per query kind: our hit count, and whether it equals the number of documents (records from
a line "#C:\\...") that this script finds holding the text itself, with ripgrep's meaning of
-i (simple case folding: k also matches the Kelvin sign, s the long s) and -w (no letter,
digit, mark or connector before or after); a blank of a phrase stands for a run of blanks
(U+0020, U+00A0). These counts are kept beside the store, tied to its inode, size and time.
Then, for us and ripgrep, the median of N hot-cache runs with the spread (fastest-slowest),
the ratio of the medians and the ratio of the median CPU times (user + system, steadier
than the wall clock on a busy machine). Every run is under GNU time, which reaps the
program, and is itself waited for without being reaped, so /proc/PID/io and the rusage of
time hold the program's final totals (CPU in microseconds where time prints hundredths;
what time alone costs is taken off). From them: the bytes our process read (rchar; pages
of a mapped file are not counted there) over the store's size, median and fewest-most, as
reading ahead on threads makes it vary. Then the peak resident set (GNU time's) and the
peak private memory (anonymous pages, sampled from /proc in two more runs; the read
buffers are in it). The load average is printed at the start, per table and at the end:
on a busy machine the times mean little. --rg-no-mmap also times ripgrep reading instead
of mapping (faster where page faults are dear, as in a virtual machine); "o/best" compares
with the faster of the two.

--docs FOLDER (e.g. /usr/share/doc) builds a database of the real HTML pages there with
`qh-bench index`: hard links to them under FILE-docs-N/pages, 500 to a folder, each page
once or, with --docs-pages N (e.g. 48000), repeated until there are N pages (hard links: a
large set costs no disk space beyond its store). The drive file list is written here, so
no Manifester is needed. Its queries are English words of that documentation.
The exit status is 1 when a hit count differs from the independent count.
"""
import argparse
import bisect
import json
import mmap
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

from real_pages import drive_form, link_real_pages, write_drive_list

# name, text, qh-bench options, ripgrep options[, ripgrep pattern]. qh-bench ignores case
# unless --case is given.
QUERIES = [
    ("0.1 %, case-sensitive", "Basaltbruch", ["--case"], []),
    ("0.1 %, ignore case", "basaltbruch", [], ["-i"]),
    ("1 %, case-sensitive", "Quellwasserleitung", ["--case"], []),
    ("1 %, ignore case", "quellwasserleitung", [], ["-i"]),
    ("1 %, ignore case, words", "quellwasserleitung", ["--words"], ["-i", "-w"]),
    ("10 % non-ASCII, case-sensitive", "Müllabfuhrgebühren", ["--case"], []),
    ("10 % non-ASCII, ignore case", "müllabfuhrgebühren", [], ["-i"]),
    ("10 % non-ASCII, ignore case, words", "müllabfuhrgebühren", ["--words"], ["-i", "-w"]),
    ("rare, ignore case", "quarzsandgrube", [], ["-i"]),
    ("absent, ignore case", "zebrastreifen", [], ["-i"]),
    ("all docs, case-sensitive", "Rathaus", ["--case"], []),
    ("all docs, ignore case", "rathaus", [], ["-i"]),
    ("all docs, ignore case, words", "rathaus", ["--words"], ["-i", "-w"]),
    ("all docs non-ASCII, ignore case", "bürger", [], ["-i"]),
    # A letter with a third form under ripgrep's -i: k (the Kelvin sign).
    ("all docs k-word, ignore case", "kirche", [], ["-i"]),
    ("all docs k-word, case-sensitive", "Kirche", ["--case"], []),
    # A blank of a phrase stands for a run of blanks (U+0020, U+00A0): ripgrep gets the
    # pattern that says so.
    ("phrase, ignore case", "rathaus und", [], ["-i"], "rathaus[ \\x{A0}]+und"),
    ("rare phrase, ignore case", "quarzsandgrube haus", [], ["-i"], "quarzsandgrube[ \\x{A0}]+haus"),
]

# The real documentation is English: its own words. Of the 243 pages of a Debian
# /usr/share/doc these hold them: Debian 5, valgrind 41, ’s 18, fn as a word 23, kernel 27,
# function 200, the 236 (in lower case 220); 48,000 pages hold each page about 200 times.
DOC_QUERIES = [
    ("absent, ignore case", "quarzsandgrube", [], ["-i"]),
    ("some pages, case-sensitive", "Debian", ["--case"], []),
    ("some pages, ignore case", "valgrind", [], ["-i"]),
    ("’s, ignore case", "’s", [], ["-i"]),
    ("short word, ignore case, words", "fn", ["--words"], ["-i", "-w"]),
    ("some pages k-word, ignore case", "kernel", [], ["-i"]),
    ("most pages, ignore case", "function", [], ["-i"]),
    ("nearly all, case-sensitive", "the", ["--case"], []),
    ("nearly all, ignore case", "the", [], ["-i"]),
    ("nearly all, ignore case, words", "the", ["--words"], ["-i", "-w"]),
]

GNU_TIME = "/usr/bin/time"
MARKER = b"#C:\\"


# ---- the independent count -------------------------------------------------------------

# Simple case folding pairs beyond str.lower()/str.upper() of one character each.
EXTRA_FOLDS = {"k": "\u212a", "s": "\u017f", "ß": "\u1e9e", "å": "\u212b"}


def char_forms(ch, ignore_case):
    forms = {ch}
    if ignore_case:
        for f in (ch.lower(), ch.upper()):
            if len(f) == 1:
                forms.add(f)
        low = ch.lower() if len(ch.lower()) == 1 else ch
        if low in EXTRA_FOLDS:
            forms.add(EXTRA_FOLDS[low])
    return sorted(forms)


def byte_pattern(text, ignore_case):
    parts = []
    for word_index, word in enumerate(text.split(" ")):
        if word_index:
            parts.append(b"(?: |\xc2\xa0)+")
        for ch in word:
            forms = [re.escape(f.encode("utf-8")) for f in char_forms(ch, ignore_case)]
            parts.append(forms[0] if len(forms) == 1 else b"(?:" + b"|".join(forms) + b")")
    return re.compile(b"".join(parts))


def is_word_char(ch):
    category = unicodedata.category(ch)
    return category[0] == "L" or category in ("Nd", "Nl", "Mn", "Mc", "Me", "Pc") or ch in "\u200c\u200d"


def char_before(data, at):
    start = at - 1
    while start > 0 and at - start < 4 and 0x80 <= data[start] < 0xC0:
        start -= 1
    return data[max(start, 0):at].decode("utf-8", "replace")[-1:] if at > 0 else ""


def char_after(data, at):
    if at >= len(data):
        return ""
    lead = data[at]
    length = 1 if lead < 0xC0 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
    return data[at:at + length].decode("utf-8", "replace")[:1]


def document_starts(data):
    starts = [0] if data[:len(MARKER)] == MARKER else []
    at = data.find(b"\n" + MARKER)
    while at >= 0:
        starts.append(at + 1)
        at = data.find(b"\n" + MARKER, at + 1 + len(MARKER))
    return starts


def count_documents(data, starts, text, ignore_case, words):
    """Documents (from one marker line to the next) holding the text."""
    pattern = byte_pattern(text, ignore_case)
    count = 0
    pos = starts[0] if starts else len(data)
    while True:
        m = pattern.search(data, pos)
        if not m:
            return count
        if words and (is_word_char(char_before(data, m.start()) or " ") or is_word_char(char_after(data, m.end()) or " ")):
            pos = m.start() + 1
            continue
        doc = bisect.bisect_right(starts, m.start()) - 1
        count += 1
        if doc + 1 >= len(starts):
            return count
        pos = starts[doc + 1]


class Counts:
    """The independent counts of one store, kept in a file while the store stays the same."""

    def __init__(self, store, cache):
        st = os.stat(store)
        self.store, self.cache = store, cache
        self.stamp = f"{st.st_ino} {st.st_size} {st.st_mtime_ns}"
        self.known = {}
        try:
            with open(cache) as f:
                saved = json.load(f)
            if saved.get("stamp") == self.stamp:
                self.known = saved["counts"]
        except (OSError, ValueError, KeyError):
            pass
        self.data = self.starts = None

    def _load(self):
        if self.data is None:
            with open(self.store, "rb") as f:
                self.data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            self.starts = document_starts(self.data)

    def _keep(self, key, value):
        self.known[key] = value
        with open(self.cache + ".new", "w") as f:
            json.dump({"stamp": self.stamp, "counts": self.known}, f, ensure_ascii=False, indent=0)
        os.replace(self.cache + ".new", self.cache)

    def documents(self):
        if "documents" not in self.known:
            self._load()
            self._keep("documents", len(self.starts))
        return self.known["documents"]

    def get(self, text, ignore_case, words):
        key = f"{int(ignore_case)}{int(words)} {text}"
        if key not in self.known:
            self._load()
            self._keep(key, count_documents(self.data, self.starts, text, ignore_case, words))
        return self.known[key]


# ---- the runs ----------------------------------------------------------------------------

def run_and_wait(cmd, env=None, sample_private=False):
    """Runs CMD with its output in files and waits for its end without reaping it, so /proc
    still holds its final counts: returns the seconds, its rchar and CPU seconds (user +
    system; both with those of a child it reaped), the peak private MB when sampled, the exit
    code, stdout and stderr."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdout=out, stderr=err)
        peak = 0
        if sample_private:
            status = f"/proc/{proc.pid}/status"
            while os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
                try:
                    with open(status) as f:
                        for line in f:
                            if line.startswith("RssAnon:"):
                                peak = max(peak, int(line.split()[1]))
                except OSError:
                    pass
                time.sleep(0.002)
        else:
            os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
        seconds = time.perf_counter() - start
        with open(f"/proc/{proc.pid}/io") as f:
            rchar = int(next(line for line in f if line.startswith("rchar:")).split()[1])
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (seconds, rchar, usage.ru_utime + usage.ru_stime, peak / 1024.0, code,
                out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"))


# What GNU time reads and spends itself: taken off the totals of a run under it.
TIME_READS = 0
TIME_CPU = 0.0


def measure_time_itself():
    global TIME_READS, TIME_CPU
    under = [run_and_wait([GNU_TIME, "-f", "", "-o", os.devnull, "true"]) for _ in range(5)]
    alone = [run_and_wait(["true"]) for _ in range(5)]
    TIME_READS = under[-1][1] - alone[-1][1]
    TIME_CPU = max(0.0, statistics.median(r[2] for r in under) - statistics.median(r[2] for r in alone))


def timed(cmd, env=None, ok_codes=()):
    """Seconds, peak resident MB, output, CPU seconds and bytes read of one run, under GNU
    time: the rusage of a child forked from this interpreter counts the interpreter's own
    pages from before the exec, time's peak resident set does not."""
    rss_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"qh-bench-rss-{os.getpid()}")
    full = [GNU_TIME, "-f", "%M", "-o", rss_file, *cmd]
    seconds, rchar, cpu, _, code, out, err = run_and_wait(full, env=env)
    if code != 0 and code not in ok_codes:
        sys.exit(f"failed: {' '.join(cmd)}\n{out}{err}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1]) / 1024.0
    os.remove(rss_file)
    return seconds, rss, out, cpu - TIME_CPU, rchar - TIME_READS


def median_run(cmd, runs, env=None, ok_codes=()):
    """Median seconds, fastest, slowest, peak resident MB, output, median CPU seconds and
    the bytes read (median, fewest, most)."""
    timed(cmd, env=env, ok_codes=ok_codes)  # hot cache
    results = [timed(cmd, env=env, ok_codes=ok_codes) for _ in range(runs)]
    times = [r[0] for r in results]
    reads = [r[4] for r in results]
    return (statistics.median(times), min(times), max(times), max(r[1] for r in results), results[-1][2],
            statistics.median(r[3] for r in results), (statistics.median(reads), min(reads), max(reads)))


def peak_private(cmd, env=None):
    """The peak private MB of two untimed runs (sampling costs time)."""
    return max(run_and_wait(cmd, env=env, sample_private=True)[3] for _ in range(2))


def load_average():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def make_base(store_file, base, description):
    db = os.path.join(base, "Datenbank")
    os.makedirs(os.path.join(db, "Temp"), exist_ok=True)
    store = os.path.join(db, "bench_UTF8Dokument.txt")
    if not os.path.exists(store) or os.stat(store).st_ino != os.stat(store_file).st_ino:
        for name in os.listdir(db):
            if name.startswith("bench"):
                os.remove(os.path.join(db, name))
        os.link(store_file, store)
    with open(os.path.join(db, "bench.dat"), "wb") as f:
        f.write(description)


def run_queries(args, base, store_file, counts, queries, env=None):
    qh_bench, runs = args.qh_bench, args.runs
    store_size = os.path.getsize(store_file)
    search = [qh_bench, "search", "--base", base, "--name", "bench"]
    timed([*search, "Quarzsandgrube"], env=env)  # title positions
    print(f"\n== whole runs over {store_size / 1e9:.3f} GB ({store_file}, {counts.documents()} documents),"
          f" median of {runs} (fastest-slowest); load average {load_average()}", flush=True)
    rg_read_head = f" {'rg -nm s':>8} {'o/best':>6}" if args.rg_no_mmap else ""
    print(f"{'query':<36} {'hits':>6} {'count':>6} {'same':>4} {'ours s':>7} {'spread':>13} {'rg s':>7} {'spread':>13}"
          f" {'ours/rg':>7}{rg_read_head} {'cpu o/r':>7} {'read/size (spread)':<19} {'RSS MB':>7} {'priv MB':>7}", flush=True)
    mismatches = []
    peak = private_peak = 0.0
    for name, text, options, rg_options, *rg_pattern in queries:
        pattern = rg_pattern[0] if rg_pattern else text
        expected = counts.get(text, "--case" not in options, "--words" in options)
        command = [*search, *options, text]
        ours, lo, hi, rss, out, ours_cpu, (read, read_lo, read_hi) = median_run(command, runs, env=env)
        private = peak_private(command, env=env)
        rg, rlo, rhi, _, _, rg_cpu, _ = median_run(["rg", "-c", *rg_options, "--", pattern, store_file], runs,
                                                   ok_codes=(1,))
        rg_read = ""
        if args.rg_no_mmap:
            rg_nm = median_run(["rg", "-c", "--no-mmap", *rg_options, "--", pattern, store_file], runs, ok_codes=(1,))[0]
            rg_read = f" {rg_nm:>8.3f} {ours / min(rg, rg_nm):>6.2f}"
        peak = max(peak, rss)
        private_peak = max(private_peak, private)
        hits = out.split()[0] if out.split() else "?"
        same = hits == str(expected)
        if not same:
            mismatches.append(name)
        print(f"{name:<36} {hits:>6} {expected:>6} {'yes' if same else 'NO':>4} {ours:>7.3f} {lo:>6.3f}-{hi:<6.3f}"
              f" {rg:>7.3f} {rlo:>6.3f}-{rhi:<6.3f} {ours / rg:>7.2f}{rg_read} {ours_cpu / max(rg_cpu, 0.005):>7.2f}"
              f" {read / store_size:>5.2f} {read_lo / store_size:>4.2f}-{read_hi / store_size:<4.2f} {rss:>7.1f} {private:>7.1f}", flush=True)
    print(f"peak resident set of a search run: {peak:.1f} MB; peak private memory: {private_peak:.1f} MB;"
          f" load average {load_average()}")
    if mismatches:
        print(f"hit counts differing from the independent count: {', '.join(mismatches)}")
    return mismatches


# ---- the real pages ----------------------------------------------------------------------

def docs_store(args):
    """The store of the real pages, built once per page count."""
    root = os.path.abspath(f"{args.store}-docs-{args.docs_pages or 'once'}")
    pages, base = os.path.join(root, "pages"), os.path.join(root, "base")
    store = os.path.join(base, "Datenbank", "bench_UTF8Dokument.txt")
    done = os.path.join(root, "built")
    if not os.path.exists(done):
        shutil.rmtree(root, ignore_errors=True)
        found = link_real_pages(args.docs, pages, args.docs_pages)
        os.makedirs(os.path.join(base, "Datenbank", "Temp"))
        write_drive_list(base, pages)
        print(f"indexing {args.docs_pages or found} pages ({found} different) from {args.docs} ...", flush=True)
        start = time.perf_counter()
        subprocess.run([args.qh_bench, "index", "--base", base, "--name", "bench", "--folder", drive_form(pages),
                        "--ext", "*.htm *.html"], check=True, stdout=subprocess.DEVNULL)
        print(f"indexed in {time.perf_counter() - start:.1f} s", flush=True)
        with open(done, "w"):
            pass
    return root, base, store


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qh-bench", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--store", default="/tmp/qh-bench-store.txt")
    ap.add_argument("--mb", default="100,1024")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--engine-table", action="store_true")
    ap.add_argument("--rg-no-mmap", action="store_true")
    ap.add_argument("--docs", default="")
    ap.add_argument("--docs-pages", type=int, default=0)
    ap.add_argument("--only-docs", action="store_true", help="skip the generated stores")
    args = ap.parse_args()
    if not shutil.which("rg"):
        sys.exit("ripgrep (rg) is not installed: apt-get install ripgrep")
    if not os.path.exists(GNU_TIME):
        sys.exit("GNU time is not installed: apt-get install time")

    measure_time_itself()
    print(f"load average at the start: {load_average()} ({os.cpu_count()} processors)", flush=True)
    mismatches = []
    for mb in [] if args.only_docs else [int(m) for m in args.mb.split(",") if m]:
        store_file = f"{args.store}-{mb}"
        if args.engine_table:
            print(f"\n== the stream search alone (bench_stream_search, {mb} MB)", flush=True)
            subprocess.run([args.engine, store_file, str(mb)], check=True)
        else:
            subprocess.run([args.engine, "--generate", store_file, str(mb)], check=True)
        base = store_file + ".base"
        make_base(store_file, base, b"PFAD_UND_ENDUNGEN= C:\\Daten\\Archiv *.htm    \r\n")
        counts = Counts(store_file, store_file + ".counts.json")
        for _, text, options, *_ in QUERIES:  # before the timing: it reads the whole store
            counts.get(text, "--case" not in options, "--words" in options)
        mismatches += run_queries(args, base, store_file, counts, QUERIES)

    if args.docs:
        root, base, store = docs_store(args)
        counts = Counts(store, os.path.join(root, "counts.json"))
        for _, text, options, *_ in DOC_QUERIES:
            counts.get(text, "--case" not in options, "--words" in options)
        mismatches += run_queries(args, base, store, counts, DOC_QUERIES)

    print(f"\nload average at the end: {load_average()}")
    if mismatches:
        sys.exit(1)


if __name__ == "__main__":
    main()
