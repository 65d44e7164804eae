#!/usr/bin/env python3
"""Every output of one build's programs over a fixed corpus, for comparing two builds byte
by byte (a change that must not change behaviour): the stores, title positions, logs and
word lists of four databases (pages in several encodings, real pages of this machine, web
archives through the real Gleaner, a path-list database), the result pages of 16 queries
on each, qh-bench find and view on the stores, html2text and mht2text.
Usage: outputs.py BUILD OUT [--corpus DIR]; then diff -rq OUT-of-one OUT-of-the-other.
The corpus (corpus.py, about 900 files) is written into DIR (default /tmp/qh-outputs-corpus)
when it is missing. Build times in the logs are masked; everything else is compared as is."""
import fcntl, os, re, shutil, subprocess, sys

args = sys.argv[1:]
corpus = "/tmp/qh-outputs-corpus"
if "--corpus" in args:
    k = args.index("--corpus")
    corpus = os.path.abspath(args[k + 1])
    del args[k:k + 2]
if len(args) != 2:
    sys.exit(__doc__)
build, out = os.path.abspath(args[0]), os.path.abspath(args[1])
if not os.path.isdir(corpus):
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus.py"), corpus], check=True)
work = "/tmp/qh-outputs-run"  # fixed: paths reach the outputs
qh = os.path.join(build, "bench/qh-bench")
lock = open("/tmp/qh-outputs.lock", "w")
fcntl.flock(lock, fcntl.LOCK_EX)
shutil.rmtree(work, ignore_errors=True)
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
base = os.path.join(work, "base")
os.makedirs(os.path.join(base, "Datenbank"))
shutil.copy(os.path.join(build, "extractor/Gleaner"), os.path.join(base, "Gleaner"))
env = dict(os.environ, QUARRY_DRIVES=f"T={corpus};B={work}", QUARRY_RUNTIME_DIR=os.path.join(work, "run"),
           QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", TZ="UTC")
os.makedirs(os.path.join(work, "run"), mode=0o700)

def drive_list():
    lines = []
    for d, subs, names in os.walk(corpus):
        subs.sort()
        names = sorted(names)
        for k, n in enumerate(names):
            rel = os.path.relpath(os.path.join(d, n), corpus)
            lines.append("T:\\" + rel.replace("/", "\\") if k == 0 else '" ' + n)
    with open(os.path.join(base, "Datenbank", "Haupt_Dateinamen_Liste_Laufwerk_T.txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))

step = 0
def run(name, args, keep_pages=False):
    global step
    step += 1
    r = subprocess.run([qh] + args, env=env, capture_output=True, cwd=work)
    with open(os.path.join(out, f"{step:03d}-{name}.txt"), "wb") as f:
        f.write(b"$ " + " ".join(args).encode() + b"\n" + r.stdout + b"\n--- stderr\n" + r.stderr + f"\n--- exit {r.returncode}\n".encode())
    if keep_pages:
        temp = os.path.join(base, "Datenbank", "Temp")
        if os.path.isdir(temp):
            shutil.copytree(temp, os.path.join(out, f"{step:03d}-{name}-pages"))
    return r

drive_list()
dbs = [("web", "T:\\", "*.htm *.html *.mht *.eml", []), ("gen", "T:\\gen", "*.htm *.html", []),
       ("real", "T:\\real", "*.html", []), ("liste", "T:\\gen\\teil1", "*.htm *.html", ["--path-list"])]
for name, folder, ext, extra in dbs:
    run(f"index-{name}", ["index", "--base", base, "--name", name, "--folder", folder, "--ext", ext] + extra)
for name in ("web", "gen", "real"):
    run(f"wordlists-{name}", ["wordlists", "--base", base, "--name", name, "--mode", "both"])
queries = [("Zitronenfalter", []), ("über", []), ("Straße", ["--case"]), ("strasse", []), ("the", ["--case"]),
           ("Debian", ["--words"]), ("fn", ["--words", "--case"]), ("Müllabfuhrgebühren", []), ("€", []),
           ("Verborgenwort", []), ("Rahmen", []), ("Attributgeheimnis", []), ("kelvin", []), ("Q", ["--case", "--words"]),
           ("haus straße", []), ("gibtsnicht", [])]
for name in ("web", "gen", "real", "liste"):
    for i, (text, opts) in enumerate(queries):
        run(f"search-{name}-{i}", ["search", "--base", base, "--name", name] + opts + ([text] if name != "liste" else ["--paths", text]), keep_pages=True)
stores = [(os.path.join(base, "Datenbank", "web_UTF8Dokument.txt"), "utf8"), (os.path.join(base, "Datenbank", "web_MHTtext.txt"), "unicode"),
          (os.path.join(corpus, "gen/teil0/w0001.html"), "ansi")]
for k, (store, kind) in enumerate(stores):
    for text, opts in [("über", []), ("Haus", ["--case"]), ("ß", []), ("q", [])]:
        run(f"find-{k}", ["find", "--kind", kind] + opts + [store, text])
    for mode in ("text", "binary", "hex", "unicode", "uhex"):
        for off in ("0", "1001", "77777"):
            run(f"view-{k}-{mode}", ["view", "--kind", kind, "--mode", mode, "--offset", off, "--lines", "30", "--width", "100", store])
        run(f"view-{k}-{mode}-wrap", ["view", "--kind", kind, "--mode", mode, "--wrap", "--lines", "30", "--width", "60", store])
htmls = sorted(os.path.join(d, n) for d, _, ns in os.walk(os.path.join(corpus, "gen")) for n in ns)[:200]
run("html2text", ["html2text"] + htmls)
archs = sorted(os.path.join(corpus, "arch", n) for n in os.listdir(os.path.join(corpus, "arch")))
run("mht2text", ["mht2text"] + archs)
shutil.copytree(os.path.join(base, "Datenbank"), os.path.join(out, "Datenbank"), ignore=shutil.ignore_patterns("Temp"))
# Build times are the clock's, not the build's.
for d, _, names in os.walk(out):
    for n in names:
        path = os.path.join(d, n)
        with open(path, "rb") as f:
            data = f.read()
        fixed = re.sub(rb"Zeit: [0-9:]+", b"Zeit: X", data)
        fixed = re.sub(rb"Z\x00e\x00i\x00t\x00:\x00 \x00(?:[0-9:]\x00)+", "Zeit: X".encode("utf-16-le"), fixed)
        if fixed != data:
            with open(path, "wb") as f:
                f.write(fixed)
print("outputs in", out, ":", sum(len(fs) for _, _, fs in os.walk(out)), "files")
