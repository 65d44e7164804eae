/*
 * Copies text to the clipboard in the viewer's forms and writes bytes as hex; each copy that opens
 * the clipboard empties it first and closes it on every return, and empty text counts as done.
 */
#include "search/engine/viewer_clipboard.h"

#include "platform/clipboard.h"
#include "platform/codepage.h"

namespace search {

std::string StrToHexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    // Blanks go only between bytes, so "AB" becomes "41 42" without a trailing blank.
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool CopyToClipboardW(const std::u16string& text, bool open) {
  if (text.empty()) return true;
  platform::Clipboard& clipboard = platform::TheClipboard();
  // With open false nothing is opened, emptied or closed, so the text joins what the clipboard
  // already holds.
  if (open) {
    if (!clipboard.Open()) return false;
    if (!clipboard.Empty()) {
      clipboard.Close();
      return false;
    }
  }
  clipboard.SetUnicodeText(text);
  if (open) clipboard.Close();
  return true;
}

bool CopyToClipboardEncoded(std::string_view text, TViewerEncoding encoding) {
  if (text.empty()) return true;
  platform::Clipboard& clipboard = platform::TheClipboard();
  if (!clipboard.Open()) return false;
  if (!clipboard.Empty()) {
    clipboard.Close();
    return false;
  }
  if (encoding == vEncANSI) {
    clipboard.SetBytes(platform::ClipFormat::Text, std::string(text));
  } else if (encoding == vEncOEM) {
    clipboard.SetBytes(platform::ClipFormat::OemText, std::string(text));
  } else {
    // Other code pages go to wide text and then to ANSI, so the plain text format carries them
    // next to the Unicode form set below.
    clipboard.SetBytes(platform::ClipFormat::Text, platform::WideToAnsi(CodepageStringToWide(text, encoding)));
  }
  clipboard.SetUnicodeText(CodepageStringToWide(text, encoding));
  clipboard.Close();
  return true;
}

bool CopyWideTextToClipboard(const std::u16string& text) { return CopyToClipboardW(text, true); }

}  // namespace search
