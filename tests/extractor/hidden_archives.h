#pragma once
// Web archives shaped as a browser saves pages from local files (root and frames located by
// file:///, frames and style sheets named by Content-ID), with text the page hides and
// frames of every kind of address; and the words a user sees in them and those never seen.
#include <string>
#include <vector>

namespace testsupport {

struct HiddenArchive {
  std::string name;
  std::string bytes;
};

inline std::string SavedArchive(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out =
      "From: <Saved by a browser>\r\nSubject: Seite\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"----Teil----\"\r\n\r\n";
  for (const auto& [headers, body] : parts) out += "------Teil----\r\n" + headers + "\r\n\r\n" + body + "\r\n";
  return out + "------Teil------\r\n";
}

inline std::vector<HiddenArchive> HiddenArchives() {
  return {
      {"versteckt.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-ID: <frame-0@mhtml.blink>\r\nContent-Location: file:///d/versteckt.html",
            "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"cid:css-1@mhtml.blink\" />"
            "<link rel=\"stylesheet\" href=\"file:///d/extern.css\"><title>Versteckt</title></head><body>\n"
            "<p>Sichtbar Leuchtturm.</p>\n"
            "<p style=\"display:none\">Inlinegeheimnis</p>\n"
            "<p class=\"weg\">Klassengeheimnis</p>\n"
            "<p class=\"extern\">Externsichtbar</p>\n"
            "<p hidden>Attributgeheimnis</p>\n"
            "<details><summary>Seestern</summary>Detailgeheimnis</details>\n"
            "<iframe src=\"cid:frame-1@mhtml.blink\">Rahmenersatz</iframe>\n"
            "<iframe src=\"zwei%20teil.html\">Rahmenersatz</iframe>\n"
            "<iframe src=\"https://example.org/drei.html\">Rahmenersatz</iframe>\n"
            "<iframe src=\"https://example.org/fehlt.html\">Fehlersatz</iframe>\n"
            "</body></html>"},
           {"Content-Type: text/css\r\nContent-Location: cid:css-1@mhtml.blink", ".weg { display: none; }"},
           // A browser showing an archive loads nothing from a local file's address.
           {"Content-Type: text/css\r\nContent-Location: file:///d/extern.css", ".extern { display: none; }"},
           {"Content-Type: text/html\r\nContent-ID: <frame-1@mhtml.blink>\r\nContent-Location: file:///d/rahmen.html",
            "<html><body><p>Qualle im Rahmen.</p></body></html>"},
           {"Content-Type: text/html\r\nContent-Location: file:///d/zwei teil.html", "<p>Tintenfisch</p>"},
           {"Content-Type: text/html\r\nContent-Location: https://example.org/drei.html", "<p>Seeigel</p>"},
       })},
      {"rahmenset.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-ID: <frame-0@mhtml.blink>\r\nContent-Location: file:///d/rahmenset.html",
            "<html><head><title>Rahmen</title></head><frameset cols=\"30%,30%,40%\">"
            "<frame src=\"cid:frame-2@mhtml.blink\"><frame src=\"rechts.html\"><frame src=\"file:///d/unten.html\">"
            "<noframes>Ohnerahmen</noframes></frameset></html>"},
           {"Content-Type: text/html\r\nContent-ID: <frame-2@mhtml.blink>\r\nContent-Location: file:///d/links.html",
            "<p>Seepferdchen links.</p>"},
           {"Content-Type: text/html\r\nContent-Location: file:///d/rechts.html", "<p>Krake rechts.</p>"},
           {"Content-Type: text/html\r\nContent-Location: file:///d/unten.html", "<p>Hummer unten.</p>"},
       })},
      {"rahmenlos.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/rahmenlos.html",
            "<html><frameset rows=\"*\"><frame src=\"nirgends.html\"><noframes><p>Rahmenlostext</p></noframes>"
            "</frameset></html>"},
       })},
  };
}

// The text each archive above shows, as the store gets it.
inline const std::vector<std::u16string>& HiddenArchiveTexts() {
  static const std::vector<std::u16string> texts = {
      u"Sichtbar Leuchtturm.\r\n\r\nExternsichtbar\r\n\r\nSeestern\r\n\r\nQualle im Rahmen.\r\n\r\n"
      u"Tintenfisch\r\n\r\nSeeigel\r\n\r\nFehlersatz\r\n\r\n",
      u"Seepferdchen links.\r\n\r\nKrake rechts.\r\n\r\nHummer unten.\r\n\r\n",
      u"Rahmenlostext\r\n\r\n",
  };
  return texts;
}

// Words the archives show, and words they hold but never show.
inline const std::vector<std::string>& ShownWords() {
  static const std::vector<std::string> words = {"Leuchtturm", "Externsichtbar", "Seestern", "Qualle",
                                                 "Tintenfisch", "Seeigel", "Fehlersatz", "Seepferdchen",
                                                 "Krake", "Hummer", "Rahmenlostext"};
  return words;
}
inline const std::vector<std::string>& HiddenWords() {
  static const std::vector<std::string> words = {"Inlinegeheimnis", "Klassengeheimnis", "Attributgeheimnis",
                                                 "Detailgeheimnis", "Rahmenersatz", "Ohnerahmen"};
  return words;
}

}  // namespace testsupport
