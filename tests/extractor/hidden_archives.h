/*
 * Builds web archives in memory for the extractor tests, with the text and the words each one
 * should yield. SavedArchive wraps header and body pairs in one multipart/related message.
 * HiddenArchives returns the archives in a fixed order, and HiddenArchiveTexts gives the expected
 * text at the same index, so the end-to-end test pairs archive i with text i. ShownWords and
 * HiddenWords list search terms that the end-to-end test expects to find in exactly one archive
 * and in none, in that order.
 */
#pragma once
// Web archives shaped as a browser saves pages from local files (root and frames located by
// file:///, frames and style sheets named by Content-ID), with text the page hides (by its
// attributes, its styles and their cascade, closed dialogs, media fallbacks, noframes) and
// frames of every kind of address; and the words a user sees in them and those never seen.
#include <string>
#include <vector>

namespace testsupport {

// One archive to write under docs/, paired with its expected text by its position in
// HiddenArchives.
struct HiddenArchive {
  // The file name under docs/ that the drive list names. The test widens it byte by byte into a
  // UTF-16 path, so only ASCII names come through unchanged.
  std::string name;
  // The whole MIME message as it is written to disk.
  std::string bytes;
};

// Each pair is the header lines of a part, without a final line break, and its body. Example:
// {"Content-Type: text/css", ".a{}"} adds "------Teil----\r\nContent-Type:
// text/css\r\n\r\n.a{}\r\n" after the message header, and "------Teil------\r\n" closes the
// message.
inline std::string SavedArchive(const std::vector<std::pair<std::string, std::string>>& parts) {
  // The root document is declared text/html, and every part is separated by the boundary declared
  // here. Each delimiter is "--" followed by this boundary.
  std::string out =
      "From: <Saved by a browser>\r\nSubject: Seite\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"----Teil----\"\r\n\r\n";
  // Adding "\r\n\r\n" ends the last header line and gives the blank line before the body. The CRLF
  // after the body keeps the next delimiter at the start of a line.
  for (const auto& [headers, body] : parts) out += "------Teil----\r\n" + headers + "\r\n\r\n" + body + "\r\n";
  // The closing delimiter is the boundary with "--" after it as well as before it. Without it the
  // last part would not be terminated.
  return out + "------Teil------\r\n";
}

// A new vector is built on each call. Callers that write the files and compute the store take the
// archives in this order.
inline std::vector<HiddenArchive> HiddenArchives() {
  // The first part of each archive is its root document. Reordering or inserting an archive here
  // means making the same change in HiddenArchiveTexts, or the texts no longer match by index.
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
      // A noframes that holds elements, beside frames the archive holds.
      {"rahmenmitbody.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/rahmenmitbody.html",
            "<html><frameset cols=\"50%,50%\"><frame src=\"flunder.html\"><frame src=\"rochen.html\">"
            "<noframes><body><p>Noframesgeheimnis</p><table><tr><td>Zellgeheimnis</td></tr></table></body></noframes>"
            "</frameset></html>"},
           {"Content-Type: text/html\r\nContent-Location: file:///d/flunder.html", "<p>Flunder</p>"},
           {"Content-Type: text/html\r\nContent-Location: file:///d/rochen.html", "<p>Rochen</p>"},
       })},
      // visibility is inherited, and a descendant's own visible shows it again.
      {"sichtbarkeit.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/sichtbarkeit.html",
            "<html><head><style>.tarn { visibility: hidden } .zeigen { visibility: visible }</style></head><body>"
            "<div style=\"visibility:hidden\">Tarnkappe <span style=\"visibility:visible\">Gluehwuermchen "
            "<b style=\"visibility:hidden\">Nebelwand</b></span><p>Tarnmantel</p></div>\n"
            "<div class=\"tarn\"><p class=\"zeigen\">Leuchtkaefer</p><p>Tarnnetz</p></div>\n"
            "<p>Sonnenschein</p></body></html>"},
       })},
      // !important over specificity, order and the inline style; the inline !important over all.
      {"wichtig.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/wichtig.html",
            "<html><head><style>p.x { display:none !important } p.x { display:block }\n"
            ".y { display: none ! important } .w { display: block !important }</style></head><body>"
            "<p class=\"x\">Wichtiggeheimnis</p><p class=\"y\" style=\"display:block\">Stilgeheimnis</p>"
            "<p class=\"w\" style=\"display:none !important\">Inlinewichtiggeheimnis</p>"
            "<p class=\"w\" style=\"display:none\">Regelwichtig</p></body></html>"},
       })},
      {"dialog.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/dialog.html",
            "<html><body><dialog><p>Dialoggeheimnis</p></dialog><dialog open><p>Offenerdialog</p></dialog>"
            "</body></html>"},
       })},
      {"inhalt.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/inhalt.html",
            "<html><head><style>.zu { content-visibility: hidden }</style></head><body>"
            "<div class=\"zu\">Inhaltsgeheimnis <p style=\"visibility:visible\">Absatzgeheimnis</p></div>"
            "<div style=\"content-visibility:auto\">Inhaltsichtbar</div></body></html>"},
       })},
      // The fallback of video and audio, which a browser plays.
      {"medien.mht",
       SavedArchive({
           {"Content-Type: text/html\r\nContent-Location: file:///d/medien.html",
            "<html><body><video src=\"film.mp4\" controls><p>Videoersatz <a href=\"film.mp4\">laden</a></p></video>"
            "<AUDIO src=\"ton.mp3\"><source src=\"ton.ogg\">Audioersatz</AUDIO><p>Mediathek</p></body></html>"},
       })},
  };
}

// The text each archive above shows, as the store gets it.
inline const std::vector<std::u16string>& HiddenArchiveTexts() {
  // Built once on first use, and the returned reference stays valid. Each paragraph the page shows
  // ends in "\r\n\r\n". These strings must equal, byte for byte, both the store block written
  // through AppendStoreBlock and the UTF-8 that qh-bench mht2text prints.
  static const std::vector<std::u16string> texts = {
      u"Sichtbar Leuchtturm.\r\n\r\nExternsichtbar\r\n\r\nSeestern\r\n\r\nQualle im Rahmen.\r\n\r\n"
      u"Tintenfisch\r\n\r\nSeeigel\r\n\r\nFehlersatz\r\n\r\n",
      u"Seepferdchen links.\r\n\r\nKrake rechts.\r\n\r\nHummer unten.\r\n\r\n",
      u"Rahmenlostext\r\n\r\n",
      u"Flunder\r\n\r\nRochen\r\n\r\n",
      u"Gluehwuermchen\r\n\r\nLeuchtkaefer\r\n\r\nSonnenschein\r\n\r\n",
      u"Regelwichtig\r\n\r\n",
      u"Offenerdialog\r\n\r\n",
      u"Inhaltsichtbar\r\n\r\n",
      u"Mediathek\r\n\r\n",
  };
  // The reference is shared by every caller, so nobody may change the vector.
  return texts;
}

// Words the archives show, and words they hold but never show.
inline const std::vector<std::string>& ShownWords() {
  // The end-to-end test expects exactly one hit for each of these words. A word therefore has to
  // appear in the shown text of only one archive, and must not appear in any other archive's text.
  static const std::vector<std::string> words = {"Leuchtturm", "Externsichtbar", "Seestern", "Qualle",
                                                 "Tintenfisch", "Seeigel", "Fehlersatz", "Seepferdchen",
                                                 "Krake", "Hummer", "Rahmenlostext", "Flunder", "Rochen",
                                                 "Gluehwuermchen", "Leuchtkaefer", "Sonnenschein", "Regelwichtig",
                                                 "Offenerdialog", "Inhaltsichtbar", "Mediathek"};
  // The vector is function-local static, so the reference outlives every call.
  return words;
}
// Words present in the archive bytes but not in any expected text. The test expects a search for
// each one to return zero hits.
inline const std::vector<std::string>& HiddenWords() {
  // None of these words may occur in HiddenArchiveTexts, not even as part of a longer shown word.
  // If one did, a search would find it and the test would report a hit.
  static const std::vector<std::string> words = {
      "Inlinegeheimnis", "Klassengeheimnis", "Attributgeheimnis", "Detailgeheimnis", "Rahmenersatz",
      "Ohnerahmen",      "Noframesgeheimnis", "Zellgeheimnis",   "Tarnkappe",       "Nebelwand",
      "Tarnmantel",      "Tarnnetz",        "Wichtiggeheimnis",  "Stilgeheimnis",   "Inlinewichtiggeheimnis",
      "Dialoggeheimnis", "Inhaltsgeheimnis", "Absatzgeheimnis",  "Videoersatz",     "Audioersatz"};
  // The vector is initialized once, like the other lists, and is shared read-only.
  return words;
}

}  // namespace testsupport
