#!/usr/bin/env python3
"""The sorted word and phrase lists of a generated store, against `LC_ALL=C.UTF-8 sort -u -f`.

Usage: bench_wordlists.py --qh-bench PROGRAM [--mb SIZE] [--mode words|phrases|both]
                          [--keep DIR] [--runs N] [--in-memory] [--baseline PROGRAM]
                          [--shape pages|long-line|large-stores] [--separators prose|blanks]
                          [--mht-mb SIZE]

A UTF-8 document store of about SIZE MB (default 1024) is written directly in the store's
record format (" ", " ", "#Q:\\path", a run of "=", the text, CR LF line ends) together with
its description, in a base folder below a temporary folder (or DIR with --keep, where an
existing store of the right size is reused). The text is German-like: a vocabulary of a few
hundred thousand generated words with umlauts and "ß" in a Zipf distribution, capitalised
variants, numbers, and ", . ; :" between words, so that the lists hold a realistic number of
distinct entries. Measured (best of N runs, hot cache): `qh-bench wordlists --mode MODE`
(the lists of the store as the search window's button builds them; "both" measures words
and phrases one after the other) and `LC_ALL=C.UTF-8 sort -u -f` over the same lines (the
store cut at the list's delimiters beforehand), each with its wall time and peak resident
memory. --in-memory also builds each list with a budget large enough for one sort in memory
(no runs on disk) and checks that both lists are the same bytes. --baseline builds the same
lists with another qh-bench (an earlier build) and tells whether they are the same bytes;
--mht-mb adds an MHT store of generated archives, whose list is built and compared as well.

--shape picks what is generated instead of the store of many documents ("pages"):
  long-line     a UTF-8 store of a few ordinary pages and one page whose text is a single
                line of SIZE MB (default 100)
  large-stores  a database with a UTF-8 page store and an MHT store (UTF-16LE with its mark,
                "#" + path lines and 50 "="), each of SIZE MB (default 250) and each one
                page whose text is a single line; both lists are built in one run
For these only qh-bench is measured (peak memory is the point); --separators blanks leaves
out ", . ; :" so that a line is one phrase from end to end.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SYLLABLES = ("ber ge hau gar ten stra ße grö über müh schu le kin der ar beit stadt land was ser "
             "mit tag a bend früh ling bü cher ä pfel öl tür mäd chen bröt zu stän dig keit prü fung "
             "ma ß nah me ge bäu de ö ffent lich ka pi tel be richt schön hei ßen na tür wei süß "
             "fuß ball ver an stal tung ein lei ").split()
SHORT = "die der das und oder aber nicht mit von zu im am ist sind wird wurde haben sein ein eine".split()
PUNCT = [" ", " ", " ", " ", " ", " ", " ", " ", ", ", ". ", "; ", ": "]


def vocabulary(rng, size):
    words = set()
    while len(words) < size:
        w = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
        words.add(w)
    words = sorted(words)
    rng.shuffle(words)
    out = []
    for i, w in enumerate(words):
        out.append(w.capitalize() if i % 3 == 0 else w)
    return SHORT + out


def generate(store, dat, mb, seed=4711):
    rng = random.Random(seed)
    vocab = vocabulary(rng, 300000)
    # Zipf weights: a few words very often, most rarely.
    weights = [1.0 / (r + 1) ** 1.07 for r in range(len(vocab))]
    cum = []
    total = 0.0
    for w in weights:
        total += w
        cum.append(total)
    target = int(mb * 1024 * 1024)
    written = 0
    doc = 0
    with open(store, "wb") as f, open(dat, "wb") as d:
        d.write(b"PFAD_UND_ENDUNGEN= Q:\\docs\\ *.htm\r\n")
        while written < target:
            parts = []
            size = 0
            while size < 8 * 1024 * 1024 and written + size < target:
                doc += 1
                path = f"Q:\\docs\\Ordner {doc // 200:03d}\\Seite {doc:07d}.htm"
                d.write(path.encode("utf-8") + b"\r\n")
                lines = [" ", " ", "#" + path, "=" * (len(path) // 2)]
                for _ in range(rng.randint(5, 40)):
                    words = rng.choices(vocab, cum_weights=cum, k=rng.randint(20, 70))
                    if rng.random() < 0.3:
                        words[rng.randrange(len(words))] = str(rng.randint(0, 10 ** 6))
                    seps = rng.choices(PUNCT, k=len(words))
                    lines.append("".join(w + s for w, s in zip(words, seps)).rstrip())
                chunk = "\r\n".join(lines) + "\r\n"
                parts.append(chunk)
                size += len(chunk.encode("utf-8"))
            data = "".join(parts).encode("utf-8")
            f.write(data)
            written += len(data)
    return written, doc


def generate_mht(mht, mb, seed=815):
    """An MHT store of about `mb` MB in the extractor's form: FF FE, then per archive " ",
    "#" + path, 50 "=", " " and its lines, UTF-16LE with CR LF."""
    rng = random.Random(seed)
    vocab = vocabulary(rng, 200000)
    cum = zipf(vocab)
    target = int(mb * 1024 * 1024)
    written = 2
    doc = 0
    with open(mht, "wb") as f:
        f.write(b"\xff\xfe")
        while written < target:
            doc += 1
            lines = [" ", f"#Q:\\mht\\Archiv {doc:06d}.mht", "=" * 50, " "]
            for _ in range(rng.randint(5, 40)):
                words = rng.choices(vocab, cum_weights=cum, k=rng.randint(20, 70))
                seps = rng.choices(PUNCT, k=len(words))
                lines.append("".join(w + s for w, s in zip(words, seps)).rstrip())
            data = ("\r\n".join(lines) + "\r\n").encode("utf-16-le")
            f.write(data)
            written += len(data)
    return written, doc


def line_text(rng, vocab, cum, units, separators):
    """Yields pieces of one line of about `units` characters, no line break in it."""
    seps = PUNCT if separators == "prose" else [" "]
    made = 0
    while made < units:
        words = rng.choices(vocab, cum_weights=cum, k=20000)
        chosen = rng.choices(seps, k=len(words))
        piece = "".join(w + s for w, s in zip(words, chosen))
        piece = piece[:units - made]
        made += len(piece)
        yield piece


def zipf(vocab):
    cum = []
    total = 0.0
    for r in range(len(vocab)):
        total += 1.0 / (r + 1) ** 1.07
        cum.append(total)
    return cum


def generate_long_line(store, dat, mb, separators, seed=4711):
    """A few ordinary pages, then one page of one line of `mb` MB (UTF-8)."""
    rng = random.Random(seed)
    vocab = vocabulary(rng, 300000)
    cum = zipf(vocab)
    with open(store, "wb") as f, open(dat, "wb") as d:
        d.write(b"PFAD_UND_ENDUNGEN= Q:\\docs\\ *.htm\r\n")
        for doc in range(1, 6):
            path = f"Q:\\docs\\Seite {doc}.htm"
            d.write(path.encode("utf-8") + b"\r\n")
            lines = [" ", " ", "#" + path, "=" * (len(path) // 2)]
            for _ in range(20):
                lines.append(" ".join(rng.choices(vocab, cum_weights=cum, k=30)) + ".")
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))
        path = "Q:\\docs\\Eine Zeile.htm"
        d.write(path.encode("utf-8") + b"\r\n")
        f.write(("\r\n".join([" ", " ", "#" + path, "=" * (len(path) // 2)]) + "\r\n").encode("utf-8"))
        # About mb MB of bytes: the umlauts take two bytes, so count characters a little low.
        for piece in line_text(rng, vocab, cum, int(mb * 1024 * 1024 * 0.97), separators):
            f.write(piece.encode("utf-8"))
        f.write(b"\r\n")
    return os.path.getsize(store)


def generate_large_stores(store, mht, dat, mb, separators, seed=4711):
    """A page store and an MHT store of `mb` MB each, each one page of one line."""
    rng = random.Random(seed)
    vocab = vocabulary(rng, 300000)
    cum = zipf(vocab)
    page = "Q:\\docs\\Riesenseite.htm"
    archive = "Q:\\docs\\Riesenarchiv.mht"
    with open(dat, "wb") as d:
        d.write(b"PFAD_UND_ENDUNGEN= Q:\\docs\\ *.htm *.mht\r\n" + page.encode("utf-8") + b"\r\n")
    with open(store, "wb") as f:
        f.write(("\r\n".join([" ", " ", "#" + page, "=" * (len(page) // 2)]) + "\r\n").encode("utf-8"))
        for piece in line_text(rng, vocab, cum, int(mb * 1024 * 1024 * 0.97), separators):
            f.write(piece.encode("utf-8"))
        f.write(b"\r\n")
    with open(mht, "wb") as f:
        f.write(b"\xff\xfe")
        f.write(("\r\n".join([" ", "#" + archive, "=" * 50, " "]) + "\r\n").encode("utf-16-le"))
        for piece in line_text(rng, vocab, cum, int(mb * 1024 * 1024 / 2), separators):
            f.write(piece.encode("utf-16-le"))
        f.write("\r\n".encode("utf-16-le"))
    return os.path.getsize(store) + os.path.getsize(mht)


# A small launcher of its own: a process forked from this script would start with the
# generator's memory as its high-water mark.
LAUNCHER = """import os, resource, sys
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, _ = os.wait4(pid, 0)
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
"""


def measured(cmd, env=None):
    """Runs cmd: (seconds, peak RSS in MB of its largest process, exit status, stdout). For a
    shell the peak is that of the largest process of its pipeline (the children's usage
    includes the processes they waited for)."""
    with tempfile.NamedTemporaryFile(prefix="qh-rss-") as rss_file:
        start = time.perf_counter()
        proc = subprocess.run([sys.executable, "-c", LAUNCHER, rss_file.name] + cmd, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            sys.stderr.write(proc.stdout.decode("utf-8", "replace") + proc.stderr.decode("utf-8", "replace"))
            return seconds, 0.0, proc.returncode, ""
        with open(rss_file.name) as f:
            rss = int(f.read() or 0) / 1024.0
    return seconds, rss, proc.returncode, proc.stdout.decode("utf-8", "replace")


def best(runs, cmd, env=None):
    results = []
    for _ in range(runs):
        r = measured(cmd, env)
        if r[2] != 0:
            sys.exit(f"failed: {cmd}")
        results.append(r)
    return min(results, key=lambda r: r[0])


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def same_lists(folder, other_folder):
    """Whether both folders hold the same list files, byte for byte: (same, names compared)."""
    names = sorted(n for n in os.listdir(folder) if "_Phrasen_Woerter_" in n and n.endswith("Liste.txt"))
    same = True
    for n in names:
        other = os.path.join(other_folder, n)
        if not os.path.exists(other) or subprocess.run(["cmp", "-s", os.path.join(folder, n), other]).returncode:
            same = False
    return same, names


def against_baseline(args, base, folder, name, mode):
    """Moves this build's lists aside, builds them with the baseline and compares."""
    aside = os.path.join(os.path.dirname(base), "lists-of-this-build")
    shutil.rmtree(aside, ignore_errors=True)
    os.makedirs(aside)
    for n in os.listdir(folder):
        if "_Phrasen_Woerter_" in n:
            os.replace(os.path.join(folder, n), os.path.join(aside, n))
    cmd = [args.baseline, "wordlists", "--base", base, "--name", name, "--mode", mode]
    secs, rss, _, _ = best(args.runs, cmd)
    same, names = same_lists(aside, folder)
    print(f"  the baseline {args.baseline}: {secs:.2f} s, peak {rss:.1f} MB; {', '.join(names)}: "
          f"{'the same bytes' if same else 'DIFFERENT BYTES'}")
    shutil.rmtree(aside, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qh-bench", required=True)
    ap.add_argument("--mb", type=float, help="store size in MB (default 1024; 100 for long-line, "
                    "250 for large-stores)")
    ap.add_argument("--mode", default="words", choices=["words", "phrases", "both"])
    ap.add_argument("--keep", help="use (or make) the store in this folder and keep it")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--in-memory", action="store_true")
    ap.add_argument("--baseline", help="another qh-bench whose lists must be the same bytes")
    ap.add_argument("--shape", default="pages", choices=["pages", "long-line", "large-stores"])
    ap.add_argument("--separators", default="prose", choices=["prose", "blanks"])
    ap.add_argument("--mht-mb", type=float, default=0.0, help="pages: an MHT store of this size too")
    args = ap.parse_args()
    if args.mb is None:
        args.mb = {"pages": 1024.0, "long-line": 100.0, "large-stores": 250.0}[args.shape]

    root = args.keep or tempfile.mkdtemp(prefix="qh-wordlists-bench-")
    base = os.path.join(root, "base")
    folder = os.path.join(base, "Datenbank")
    store = os.path.join(folder, "bench_UTF8Dokument.txt")
    mht = os.path.join(folder, "bench_MHTtext.txt")
    dat = os.path.join(folder, "bench.dat")
    try:
        os.makedirs(os.path.join(folder, "Temp"), exist_ok=True)
        if args.shape != "pages":
            stamp = os.path.join(root, "made-as")
            made_as = f"{args.shape} {args.mb} {args.separators}"
            if not (args.keep and os.path.exists(stamp) and open(stamp).read() == made_as):
                for f in (store, mht):
                    if os.path.exists(f):
                        os.remove(f)
                t = time.perf_counter()
                if args.shape == "long-line":
                    size = generate_long_line(store, dat, args.mb, args.separators)
                else:
                    size = generate_large_stores(store, mht, dat, args.mb, args.separators)
                open(stamp, "w").write(made_as)
                print(f"{args.shape}: {size / 1e6:.1f} MB of stores (made in {time.perf_counter() - t:.1f} s)")
            else:
                print(f"{args.shape}: reused")
            # Nothing but qh-bench is measured here: its peak memory on lines of any length.
            cmd = [args.qh_bench, "wordlists", "--base", base, "--name", "bench", "--mode", args.mode]
            secs, rss, _, _ = best(args.runs, cmd)
            lists = sorted(n for n in os.listdir(folder) if n.endswith("Liste.txt"))
            sizes = ", ".join(f"{n} {os.path.getsize(os.path.join(folder, n)) / 1e6:.1f} MB" for n in lists)
            print(f"qh-bench wordlists --mode {args.mode}: {secs:.2f} s, peak {rss:.1f} MB; {sizes}")
            if args.baseline:
                against_baseline(args, base, folder, "bench", args.mode)
            return

        want = int(args.mb * 1024 * 1024)
        if not (args.keep and os.path.exists(store) and abs(os.path.getsize(store) - want) < 16 * 1024 * 1024):
            t = time.perf_counter()
            size, docs = generate(store, dat, args.mb)
            print(f"store: {size / 1e6:.1f} MB, {docs} documents (made in {time.perf_counter() - t:.1f} s)")
        else:
            print(f"store: {os.path.getsize(store) / 1e6:.1f} MB (reused)")
        if args.mht_mb > 0 and not (args.keep and os.path.exists(mht)):
            msize, mdocs = generate_mht(mht, args.mht_mb)
            print(f"MHT store: {msize / 1e6:.1f} MB, {mdocs} archives")
        elif not args.mht_mb and os.path.exists(mht):
            os.remove(mht)
        size = os.path.getsize(store)
        # Hot cache for both sides.
        with open(store, "rb") as f:
            while f.read(64 * 1024 * 1024):
                pass

        modes = ["words", "phrases"] if args.mode == "both" else [args.mode]
        lst = os.path.join(folder, "bench_Phrasen_Woerter_Utf8Liste.txt")
        for mode in modes:
            cmd = [args.qh_bench, "wordlists", "--base", base, "--name", "bench", "--mode", mode]
            secs, rss, _, out = best(args.runs, cmd)
            entries = count_lines(lst)
            print(f"qh-bench wordlists --mode {mode}: {secs:.2f} s, {size / 1e6 / secs:.1f} MB/s, "
                  f"peak {rss:.1f} MB, {entries} list lines")
            if args.baseline:
                against_baseline(args, base, folder, "bench", mode)
                secs, rss, _, out = best(1, cmd)  # this build's list again, for what follows
            if args.in_memory:
                bounded = lst + ".bounded"
                os.replace(lst, bounded)
                msecs, mrss, _, _ = best(args.runs, cmd + ["--budget-mb", str(1 << 20)])
                same = subprocess.run(["cmp", "-s", lst, bounded]).returncode == 0
                print(f"  the same list sorted in memory: {msecs:.2f} s, peak {mrss:.1f} MB, "
                      f"{'the same bytes' if same else 'DIFFERENT BYTES'}")
                os.remove(bounded)

            # The same lines for sort: the store cut at the list's delimiters (not timed).
            delimiters = "' ,;:\\t'" if mode == "words" else "',.'"
            lines = os.path.join(root, f"lines-{mode}.txt")
            subprocess.run(["/bin/bash", "-c", f"tr -s {delimiters} '\\n' < '{store}' > '{lines}'"], check=True)
            out_file = os.path.join(root, "sort-u-f.txt")
            env = dict(os.environ, LC_ALL="C.UTF-8")
            psecs, prss, _, _ = best(args.runs, ["/bin/bash", "-c", f"sort -u -f '{lines}' > '{out_file}'"], env)
            print(f"LC_ALL=C.UTF-8 sort -u -f over the {mode} lines ({os.path.getsize(lines) / 1e6:.0f} MB): "
                  f"{psecs:.2f} s, peak {prss:.1f} MB, {count_lines(out_file)} lines; "
                  f"qh-bench takes {100.0 * secs / psecs:.0f}% of its time")
            os.remove(lines)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
