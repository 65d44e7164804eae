#!/usr/bin/env python3
"""The extractor's text of web archives against a real browser's text of the same archives.

Usage: bench_browser_text.py --qh-bench PROGRAM --out DIR [--chromium PROGRAM] [--limit N]
                             [--save] PAGE_OR_FOLDER...

With --save, every HTML page given (folders are walked for *.htm and *.html) is opened in
headless Chromium and saved as MHTML into DIR (Page.captureSnapshot over the DevTools pipe);
without it, the *.mht files already in DIR are used. Each archive is then opened in the same
browser, and the reference is the text a user sees: document.body.innerText of the page and,
in document order, of every frame of it (each frame read in its own isolated world, so no
origin rule hides one). Ours is `qh-bench mht2text` of the archive. Both are compared as
word sequences after collapsing white space (difflib's ratio); printed: per archive its
similarity when below 0.95, then the count at >= 0.95, the share and the median.
"""
import argparse
import difflib
import fcntl
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


class Browser:
    """Headless Chromium driven over --remote-debugging-pipe (fd 3 in, fd 4 out)."""

    def __init__(self, program):
        self.profile = tempfile.mkdtemp(prefix="qh-chromium-")
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        # Lifted above 4, so that placing one on 3 or 4 never overwrites the other.
        for fd in (to_child_r, from_child_w):
            os.set_inheritable(fd, False)
        lifted = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_child_r, from_child_w)]
        os.close(to_child_r)
        os.close(from_child_w)
        to_child_r, from_child_w = lifted

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.proc = subprocess.Popen(
            [program, "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
             "--allow-file-access-from-files", f"--user-data-dir={self.profile}", "about:blank"],
            pass_fds=(3, 4), preexec_fn=fds,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.next_id = 0
        self.buffer = b""
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def read_message(self):
        while b"\0" not in self.buffer:
            data = os.read(self.from_child, 1 << 20)
            if not data:
                raise RuntimeError("the browser ended")
            self.buffer += data
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url}, session=True)
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read_message())

    def save_mhtml(self):
        return self.call("Page.captureSnapshot", {"format": "mhtml"}, session=True)["data"]

    def shown_text(self):
        texts = []

        def walk(node):
            frame = node["frame"]
            world = self.call("Page.createIsolatedWorld", {"frameId": frame["id"]}, session=True)
            value = self.call("Runtime.evaluate", {
                "expression": "document.body ? document.body.innerText : ''",
                "contextId": world["executionContextId"], "returnByValue": True}, session=True)
            texts.append(value.get("result", {}).get("value") or "")
            for child in node.get("childFrames", []):
                walk(child)

        walk(self.call("Page.getFrameTree", session=True)["frameTree"])
        return "\n".join(texts)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        self.proc.wait(timeout=30)
        shutil.rmtree(self.profile, ignore_errors=True)


def pages_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.lower().endswith((".htm", ".html")):
                        yield os.path.join(folder, name)
        else:
            yield path


def similarity(ours, theirs):
    a, b = ours.split(), theirs.split()
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qh-bench", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--chromium", default="chromium")
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--save", action="store_true")
    ap.add_argument("pages", nargs="*")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    browser = Browser(args.chromium)
    try:
        if args.save:
            for i, page in enumerate(pages_of(args.pages)):
                if args.limit and i >= args.limit:
                    break
                browser.open("file://" + os.path.abspath(page))
                name = f"{i:04d}_{os.path.splitext(os.path.basename(page))[0]}.mht"
                with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="") as out:
                    out.write(browser.save_mhtml())
        archives = sorted(os.path.join(args.out, n) for n in os.listdir(args.out) if n.endswith(".mht"))
        scores = []
        for archive in archives:
            browser.open("file://" + os.path.abspath(archive))
            theirs = browser.shown_text()
            run = subprocess.run([args.qh_bench, "mht2text", archive], capture_output=True)
            ours = run.stdout.decode("utf-8", "replace") if run.returncode == 0 else ""
            score = similarity(ours, theirs)
            scores.append(score)
            if score < 0.95:
                print(f"{score:.3f}  {os.path.basename(archive)}", flush=True)
    finally:
        browser.close()
    if not scores:
        sys.exit("no archives")
    good = sum(1 for s in scores if s >= 0.95)
    print(f"{good} of {len(scores)} at >= 0.95 ({100.0 * good / len(scores):.1f} %), "
          f"median {statistics.median(scores):.3f}")


if __name__ == "__main__":
    main()
