#!/usr/bin/env python3
"""What the user is told, the exit status and what the next search sees, through qh-bench:
two searches of one base folder at once (one database or two, started 0 to 200 ms apart,
ROUNDS times each), a database that may not be written (faults, and a read-only mount where
this machine allows one), and a pipe, a device and a folder in place of the store (search
and word lists).
Usage: search_refusals.py BUILD [--rounds N] [--docs N]
Prints one line per row; the two searches' rows count the rounds in which the folder held
the pages of one search whole (the last to write), in which the later one waited, and in
which pages of the first were gone when it ended (allowed: the later search empties them)."""
import os, shutil, subprocess, sys, time

args = sys.argv[1:]
rounds, docs = 10, 3000
for flag in ("--rounds", "--docs"):
    if flag in args:
        k = args.index(flag)
        value = int(args[k + 1])
        del args[k:k + 2]
        if flag == "--rounds":
            rounds = value
        else:
            docs = value
if len(args) != 1:
    sys.exit(__doc__)
qh = os.path.join(os.path.abspath(args[0]), "bench/qh-bench")
work = "/tmp/qh-search-refusals"
shutil.rmtree(work, ignore_errors=True)
base = os.path.join(work, "base")
dbfolder = os.path.join(base, "Datenbank")
temp = os.path.join(dbfolder, "Temp")
os.makedirs(dbfolder)
env = dict(os.environ, QUARRY_DRIVES=f"T={work}", QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
WAIT = "Eine andere Suche schreibt gerade ihre Ergebnisseiten"


def run(cmd, fault=None):
    e = dict(env)
    if fault:
        e["QUARRY_FAULT"] = fault
    started = time.monotonic()
    try:
        p = subprocess.run([qh] + cmd, env=e, capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        return "none (hung, killed after 30 s)", "", "", time.monotonic() - started
    return p.returncode, p.stdout, p.stderr, time.monotonic() - started


def build(db, word, count):
    lines = []
    for i in range(2 * count):
        path = os.path.join(work, "docs", db, f"p{i}.htm")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"<p>{word if i < count else 'Nichts'} Seite {i} " + "Fülltext " * 40 + "</p>")
        lines.append(f"T:\\docs\\{db}\\p{i}.htm")
    with open(os.path.join(dbfolder, "Haupt_Dateinamen_Liste_Laufwerk_T.txt"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    rc, out, err, _ = run(["index", "--base", base, "--name", db, "--folder", f"T:\\docs\\{db}", "--ext", "*.htm"])
    assert rc == 0, err


def search(db, word, fault=None):
    return run(["search", "--base", base, "--name", db, word], fault)


def pages_of(out):
    return {line for line in out.splitlines() if line.endswith(".htm")}


def told(err):
    return " | ".join(line for line in err.splitlines() if line) or "-"


def hits(out):
    return next((line for line in out.splitlines() if line.endswith(" hits")), "no count")


build("eins", "Rathaus", docs)
build("zwei", "Kirche", docs // 2)

print("two searches at once: rows of", rounds, "rounds")
for two in (False, True):
    for spacing in (0, 50, 100, 150, 200):
        searches = [("eins", "Rathaus"), ("zwei", "Kirche") if two else ("eins", "Seite 1")]
        whole = waited = lost_early = failed = 0
        for _ in range(rounds):
            procs = []
            for k, (db, word) in enumerate(searches):
                if k:
                    time.sleep(spacing / 1000)
                procs.append(subprocess.Popen([qh, "search", "--base", base, "--name", db, word], env=env,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            # The first to end: are its pages there as it ends?
            outs = [None, None]
            pending = set(range(2))
            while pending:
                for k in list(pending):
                    if procs[k].poll() is not None:
                        out, err = procs[k].communicate()
                        if len(pending) == 2 and not all(os.path.exists(p) for p in pages_of(out)):
                            lost_early += 1
                        outs[k] = (procs[k].returncode, out, err)
                        pending.discard(k)
                time.sleep(0.001)
            failed += sum(1 for rc, _, _ in outs if rc != 0)
            waited += sum(1 for _, _, err in outs if WAIT in err)
            there = {os.path.join(temp, n) for n in os.listdir(temp)}
            first = open(os.path.join(temp, "QY_Ergebnis.htm"), encoding="utf-8").read()
            owner = 0 if f"<u>{searches[0][1]}\"</u>" in first else 1
            term = f"<u>{searches[owner][1]}\"</u>"
            if there == pages_of(outs[owner][1]) and all(term in open(p, encoding="utf-8").read() for p in there):
                whole += 1
        print(f"  {'two databases' if two else 'one database '}, {spacing:3d} ms: exit non-zero {failed}, "
              f"folder whole of one search {whole}/{rounds}, later one waited {waited}, "
              f"first's pages gone at its end {lost_early}")


def row(what, result, after=None):
    rc, out, err, seconds = result
    line = f"  {what}: exit {rc}, {seconds:.2f} s, {hits(out)}, told: {told(err)}"
    if after:
        nrc, nout, _, _ = after
        line += f"; next search: exit {nrc}, {hits(nout)}"
    print(line)


print("a database that may not be written")
row("lock file cannot be made (EROFS), pages can", search("eins", "Rathaus", "open:1:EROFS"), search("eins", "Rathaus"))
row("nothing can be made (EROFS)", search("eins", "Rathaus", "open:1+:EROFS"), search("eins", "Rathaus"))
row("no right to make anything (EACCES)", search("eins", "Rathaus", "open:1+:EACCES"), search("eins", "Rathaus"))
mounted = []
try:
    subprocess.run(["mount", "--bind", dbfolder, dbfolder], check=True, capture_output=True)
    mounted.append(dbfolder)
    subprocess.run(["mount", "-o", "remount,bind,ro", dbfolder], check=True, capture_output=True)
    row("read-only mount", search("eins", "Rathaus"))
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", temp], check=True, capture_output=True)
    mounted.append(temp)
    row("read-only mount, Temp a tmpfs of its own", search("eins", "Rathaus"))
except subprocess.CalledProcessError as e:
    print("  read-only mount: not possible here:", e.stderr.decode().strip())
finally:
    for point in reversed(mounted):
        subprocess.run(["umount", "-l", point])
row("after the mount", search("eins", "Rathaus"))

print("a store that is no file")
store = os.path.join(dbfolder, "eins_UTF8Dokument.txt")
lists = ["wordlists", "--base", base, "--name", "eins"]
run(lists)
listfile = os.path.join(dbfolder, "eins_Phrasen_Woerter_Utf8Liste.txt")
before = open(listfile, "rb").read()
os.rename(store, store + ".kept")
for what, make in (("a pipe", lambda: os.mkfifo(store)), ("a link to /dev/zero", lambda: os.symlink("/dev/zero", store)),
                   ("a link to /dev/null", lambda: os.symlink("/dev/null", store)), ("a folder", lambda: os.mkdir(store))):
    make()
    row(f"search, {what}", search("eins", "Rathaus"))
    rc, out, err, seconds = run(lists)
    kept = os.path.exists(listfile) and open(listfile, "rb").read() == before
    said = told(err) if rc == 0 or err.strip() else told(out)
    print(f"  word lists, {what}: exit {rc}, {seconds:.2f} s, told: {said}, old lists kept: {kept}")
    if os.path.isdir(store) and not os.path.islink(store):
        os.rmdir(store)
    else:
        os.remove(store)
os.rename(store + ".kept", store)
row("the store back", search("eins", "Rathaus"))
