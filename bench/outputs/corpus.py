"""The fixed corpus of outputs.py: generated pages in several encodings (odd and broken
ones among them), up to 400 real pages of this machine, web archives with hidden text and
frames, and mails. Usage: corpus.py DIR (replaced if it exists)."""
import os, random, shutil, base64, quopri, sys

root = sys.argv[1]
rnd = random.Random(4711)
if os.path.exists(root):
    shutil.rmtree(root)
os.makedirs(root)

words = ("Haus Straße über Müllabfuhrgebühren Zitronenfalter Quellwasserleitung Rathaus Äpfel Öl Übermut "
         "naïve café Œuvre € Euro the and of Debian valgrind fn ß Größe GROSS gross Fußgänger "
         "Kelvin \u212a Kraft 𝄞 Note résumé Ångström Überlänge x y q X Y Q").split()

def sentence(n):
    return " ".join(rnd.choice(words) for _ in range(n))

def page(title, body, charset=None, extra=""):
    meta = f'<meta http-equiv="Content-Type" content="text/html; charset={charset}">' if charset else ""
    return (f"<!DOCTYPE html>\n<html><head>{meta}<title>{title}</title>\n<style>p{{color:red}} .x{{}}</style>\n"
            f"<script>var s='<p>kein Text</p>';</script></head>\n<body>{extra}\n{body}\n</body></html>\n")

def body():
    parts = []
    for _ in range(rnd.randint(1, 30)):
        k = rnd.random()
        if k < 0.3:
            parts.append(f"<p>{sentence(rnd.randint(1, 40))}</p>")
        elif k < 0.4:
            parts.append(f"<h2>{sentence(3)}</h2><br>{sentence(5)}")
        elif k < 0.5:
            parts.append("<ul>" + "".join(f"<li>{sentence(4)}</li>" for _ in range(rnd.randint(1, 6))) + "</ul>")
        elif k < 0.6:
            parts.append(f"<table><tr><td>{sentence(2)}</td><td>{sentence(3)}</td></tr></table>")
        elif k < 0.7:
            parts.append("<p>&auml;&ouml;&uuml;&szlig; &#x20AC; &#8364; &amp; &lt;tag&gt; &nbsp;x&nbsp;y &copy; &#228;</p>")
        elif k < 0.75:
            parts.append(f"<!-- Kommentar {sentence(3)} --><p>{sentence(6)}</p>")
        elif k < 0.8:
            parts.append(f"<pre>  {sentence(8)}\n\n\t{sentence(3)}   </pre>")
        elif k < 0.85:
            parts.append("<p>" + sentence(400) + "</p>")  # a long line
        elif k < 0.9:
            parts.append(f'<a href="x.htm">{sentence(2)}</a> <img alt="{sentence(2)}" src="a.png"> <b>fett</b><i>kursiv</i>')
        else:
            parts.append(f"<div>{sentence(10)}<span>{sentence(2)}</span></div>\r\n")
    return "\n".join(parts)

def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)

for i in range(600):
    sub = f"gen/teil{i // 100}"
    kind = i % 6
    title = sentence(rnd.randint(0, 5)) if i % 13 else ""
    if kind == 0:
        write(f"{sub}/u{i:04d}.htm", page(title, body(), "utf-8").encode("utf-8"))
    elif kind == 1:
        write(f"{sub}/w{i:04d}.html", page(title, body(), "windows-1252").encode("cp1252", "replace"))
    elif kind == 2:
        write(f"{sub}/n{i:04d}.htm", page(title, body()).encode("utf-8"))  # no charset given
    elif kind == 3:
        write(f"{sub}/a{i:04d}.html", page(title, body()).encode("cp1252", "replace"))  # no charset, ANSI
    elif kind == 4:
        write(f"{sub}/x{i:04d}.htm", b"\xef\xbb\xbf" + page(title, body()).encode("utf-8"))  # BOM
    else:
        write(f"{sub}/v{i:04d}.HTM", b"\xff\xfe" + page(title, body()).encode("utf-16-le"))
# Broken and odd files.
write("gen/odd/leer.htm", b"")
write("gen/odd/kaputt.htm", b"<html><body><p>Stra\xc3e \xff\xfe halb \xe2\x82 Ende</p>" + bytes(range(256)))
write("gen/odd/nul.htm", b"<p>vor\x00nach</p>" * 50)
write("gen/odd/nur text.html", "Nur Text ohne Tags, Größe über alles".encode("utf-8"))
write("gen/odd/Ümläut ß.htm", page("Ümläut", "<p>Dateiname mit Umlaut</p>", "utf-8").encode("utf-8"))
write("gen/odd/tief/tiefer/am tiefsten.html", page("tief", "<p>Quellwasserleitung</p>").encode("utf-8"))
write("gen/odd/lang.htm", ("<p>" + "Zeile über Zeile " * 20000 + "</p>").encode("utf-8"))
write("gen/odd/utf8-overlong.htm", b"<p>\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 ok \xc3\xa4</p>")

# Real pages of this machine, each once.
real = sorted(os.path.join(d, n) for d, _, ns in os.walk("/usr/share/doc") for n in ns
              if n.lower().endswith((".htm", ".html")) and os.path.isfile(os.path.join(d, n))
              and not os.path.islink(os.path.join(d, n)))
for i, p in enumerate(real[:400]):
    with open(p, "rb") as f:
        write(f"real/teil{i // 100}/r{i:04d}.html", f.read())

# Web archives and mails.
def mht(html, charset="utf-8", enc="quoted-printable", extra_parts=()):
    payload = html.encode(charset, "replace")
    data = quopri.encodestring(payload) if enc == "quoted-printable" else base64.encodebytes(payload)
    parts = [f'Content-Type: text/html; charset="{charset}"\r\nContent-Transfer-Encoding: {enc}\r\nContent-Location: http://x/\r\n\r\n'.encode() + data]
    for loc, h in extra_parts:
        parts.append(f'Content-Type: text/html; charset="utf-8"\r\nContent-Transfer-Encoding: 8bit\r\nContent-Location: {loc}\r\n\r\n'.encode() + h.encode("utf-8"))
    out = b'From: <Saved by Test>\r\nSubject: Seite\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary="----=_NextPart_01"\r\n\r\n'
    for p in parts:
        out += b"------=_NextPart_01\r\n" + p + b"\r\n"
    return out + b"------=_NextPart_01--\r\n"

for i in range(40):
    k = i % 5
    if k == 0:
        write(f"arch/s{i:02d}.mht", mht(page(sentence(3), body(), "utf-8")))
    elif k == 1:
        write(f"arch/s{i:02d}.mht", mht(page(sentence(3), body(), "windows-1252"), "windows-1252", "base64"))
    elif k == 2:
        hidden = '<p style="display:none">Verborgenwort</p><div hidden>Attributgeheimnis</div>'
        write(f"arch/s{i:02d}.mht", mht(page(sentence(2), hidden + body(), "utf-8")))
    elif k == 3:
        frames = '<frameset cols="50%,50%"><frame src="http://x/a.htm"><frame src="http://x/b.htm"></frameset>'
        write(f"arch/s{i:02d}.mht", mht(f"<html><head><title>Rahmen</title></head>{frames}</html>", extra_parts=[
            ("http://x/a.htm", page("A", f"<p>Rahmen eins {sentence(5)}</p>")), ("http://x/b.htm", page("B", f"<p>Rahmen zwei {sentence(5)}</p>"))]))
    else:
        write(f"arch/m{i:02d}.eml", (f"From: a@b\r\nSubject: {sentence(2)}\r\nMIME-Version: 1.0\r\n"
                                     f"Content-Type: text/plain; charset=utf-8\r\n\r\n{sentence(50)}\r\n").encode("utf-8"))
write("arch/kaputt.mht", b"MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"zz\"\r\n\r\n--zz\r\nContent-Type: text/html\r\n\r\n<p>abgeschnitten")
print("corpus written:", sum(len(fs) for _, _, fs in os.walk(root)), "files")
