"""The real pages of this machine as a folder of hard links and the drive file list over
it, shared by the search benchmarks."""
import os
import sys


def link_real_pages(source, folder, count):
    """Hard links to the HTML pages under SOURCE, 500 to a folder: each once (COUNT 0) or
    repeated until there are COUNT."""
    pages = sorted(os.path.join(d, n) for d, _, ns in os.walk(source) for n in ns
                   if n.lower().endswith((".htm", ".html")) and os.path.isfile(os.path.join(d, n))
                   and not os.path.islink(os.path.join(d, n)))
    if not pages:
        sys.exit(f"no HTML pages under {source}")
    count = count or len(pages)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        sub = os.path.join(folder, f"teil{i // 500:03d}")
        if i % 500 == 0:
            os.makedirs(sub, exist_ok=True)
        os.link(pages[i % len(pages)], os.path.join(sub, f"d{i:05d}.htm"))
    return len(pages)


def drive_form(path):
    return "C:" + path.replace("/", "\\")


def write_drive_list(base, folder):
    """The drive file list as the file-list builder writes it: a folder's first file with
    its whole path, the others as '" name'."""
    lines = []
    for sub in sorted(os.listdir(folder)):
        names = sorted(os.listdir(os.path.join(folder, sub)))
        for k, name in enumerate(names):
            lines.append(drive_form(os.path.join(folder, sub, name)) if k == 0 else '" ' + name)
    with open(os.path.join(base, "Datenbank", "Haupt_Dateinamen_Liste_Laufwerk_C.txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))
