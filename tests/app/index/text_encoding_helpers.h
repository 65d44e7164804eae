#pragma once
// Helpers only the tests of the indexer's reading rules use, kept here rather than in
// app/index/text_encoding.h.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/index/text_encoding.h"
#include "platform/codepage.h"
#include "textlib/wide/widefile.h"

namespace app {

// Opens the file (drive form) and tests its first four bytes; a file that cannot be read
// is kind 6.
inline EncodingKind DetectTextEncoding(std::u16string_view path) {
  platform::NativeFile file = OpenFileProbe(path, textlib::fmOpenRead | textlib::fmShareDenyNone);
  char buffer[4];
  const int64_t got = file.Valid() ? file.Read(buffer, 4) : 0;
  return DetectTextEncodingBytes(std::string_view(buffer, static_cast<size_t>(std::max<int64_t>(got, 0))));
}

inline std::u16string EncodingKindName(int kind) {
  static const char16_t* const kNames[] = {u"UTF8",          u"UTF16 - BigEndian",    u"UTF16 - LittleEndian",
                                           u"UTF32 - BigEndian", u"UTF32 - LittleEndian", u"RTF",
                                           u"kein Unicode"};
  if (kind < 0 || kind >= static_cast<int>(std::size(kNames))) return {};
  return kNames[kind];
}

// The bytes in a code page; empty when the code page is missing or nothing converts.
inline std::u16string CodePageToWide(std::string_view bytes, uint32_t codePage) {
  if (bytes.empty()) return {};
  return platform::MultiByteToWide(codePage, bytes).value_or(std::u16string());
}

// True when the 8-bit text holds "?": a wide path narrowed to the ANSI code page shows
// characters outside it as "?" (a real "?" counts too).
inline bool EnthaeltPfadDateinameAsiaZeichen(std::string_view ansiText) {
  return ansiText.find('?') != std::string_view::npos;
}

// Utf8ToWideLenient of the text narrowed to code page 1252 unit by unit (unmapped
// characters as "?").
inline std::u16string AnsiUtf8ToWideLenient(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) bytes += static_cast<char>(c);
    else bytes += static_cast<char>(platform::WideToCp1252(c).value_or('?'));
  }
  return Utf8ToWideLenient(bytes);
}

}  // namespace app
