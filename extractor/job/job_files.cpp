/*
 * Derives every file name of an extraction job from the store path and reads and writes the job
 * list, restart state and totals files. It also shapes captured browser text for the store and
 * writes files through an exclusive temporary that is renamed over the target. JobPaths::From
 * comes first: its tempFolder and dbPrefix feed ChunkPath, ListChunkFiles and the other path
 * helpers. StoredText normalizes line breaks first, then either tidies a mail or repairs a web
 * archive's code page, and AppendStoreBlock frames the result. The writers share WriteThroughTemp,
 * and JoinFiles builds the joined store the same way from the chunks that ListChunkFiles finds.
 */
#include "extractor/job/job_files.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/job_chain.h"
#include "textlib/byte_lines.h"
#include "textlib/german_numbers.h"
#include "textlib/unicode.h"

namespace extractor {
namespace {

constexpr std::u16string_view kStoreSuffix = u"_MHTtext.txt";
constexpr std::u16string_view kChunkInfix = u"_UTF8Dokument";

// Each byte becomes one char16_t of the same value, which is correct UTF-16 for the ASCII digits
// that std::to_string gives it here.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

using textlib::Decimal;
using textlib::FormatThousands;

// A decimal number, optionally signed, and nothing else.
std::optional<int64_t> ParseInt64(std::string_view text) {
  // An empty text and a lone sign (checked next) are both rejected, so "+" or "-" never parses as
  // zero.
  if (text.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Checks before multiplying: value * 10 + digit fits in 64 bits exactly when value <=
    // (UINT64_MAX - digit) / 10 in integer division, so the loop never wraps.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negatives may reach one more than INT64_MAX, so "-9223372036854775808" parses: 0 - value then
  // wraps to 2^63 in unsigned arithmetic, and the cast yields INT64_MIN.
  if (value > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::string Trimmed(std::string_view text) {
  // Only space, tab, CR and LF count as blanks; a text made only of them yields an empty string.
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// Text of a file written as FF FE + UTF-16LE, or of UTF-8 (with or without its mark).
std::u16string DecodeFileText(std::string_view bytes) {
  // Behind the FF FE mark each byte pair is one little-endian code unit; an odd trailing byte is
  // dropped by the i + 1 < size bound.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }
  // Without that mark the bytes are read as UTF-8, and a leading EF BB BF is skipped first.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return textlib::DecodeUtf8(bytes);
}

bool IsAllDigits(std::u16string_view text) {
  // Empty text is not all digits, so a chunk name with nothing between the infix and ".txt" is
  // rejected.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------

std::u16string WideExtractFilePath(std::u16string_view path) {
  // Both "\" and ":" end the folder part, so "C:x.txt" gives "C:", and a bare name gives an empty
  // folder.
  const size_t i = path.find_last_of(u"\\:");
  return i == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, i + 1));
}

std::u16string WideExtractFileName(std::u16string_view path) {
  const size_t i = path.find_last_of(u"\\:");
  return std::u16string(i == std::u16string_view::npos ? path : path.substr(i + 1));
}

std::u16string WideExtractFileExt(std::u16string_view path) {
  // Dots are searched together with the separators, so a dot in a folder name is never taken: in
  // "a.b\c" the last hit is "\" and the result is empty, while "x.tar.gz" gives ".gz".
  const size_t i = path.find_last_of(u".\\:");
  if (i == std::u16string_view::npos || path[i] != u'.') return {};
  return std::u16string(path.substr(i));
}

JobPaths JobPaths::From(std::u16string_view listPath, std::u16string_view outputPath) {
  JobPaths p;
  // Both paths are trimmed before anything is derived, so blanks around the store path do not leak
  // into the folder or the prefix.
  p.listPath = textlib::UnicodeTrim(listPath);
  p.outputPath = textlib::UnicodeTrim(outputPath);
  // The folder keeps its trailing separator, so appending "Temp\" yields a proper subfolder; a
  // store path without a separator gives the relative "Temp\".
  p.folder = WideExtractFilePath(p.outputPath);
  p.tempFolder = p.folder + u"Temp\\";
  p.dbPrefix = WideExtractFileName(p.outputPath);
  // Only the first "_MHTtext.txt" is removed, and case-sensitively, wherever it sits:
  // "db_MHTtext.txt" gives "db", unlike LogPath, which matches any case.
  if (const size_t i = p.dbPrefix.find(kStoreSuffix); i != std::u16string::npos) p.dbPrefix.erase(i, kStoreSuffix.size());
  return p;
}

std::u16string JobPaths::ChunkPath(uint64_t number) const {
  // Example: tempFolder "D:\x\Temp\", prefix "db" and number 7 give
  // "D:\x\Temp\db_UTF8Dokument7.txt", the form that ListChunkFiles parses back.
  return tempFolder + dbPrefix + std::u16string(kChunkInfix) + Ascii(std::to_string(number)) + u".txt";
}
std::u16string JobPaths::StatePath() const { return tempFolder + u"TempMHTlist.dat"; }
std::u16string JobPaths::RestartListPath() const { return tempFolder + u"_mht_temp.dat"; }
std::u16string JobPaths::TotalsPath() const { return tempFolder + u"logtemp.log"; }
std::u16string JobPaths::NotIndexedPath() const { return tempFolder + u"NichtIndiziert.txt"; }
// Unlike RestartListPath, this lies in the store's own folder and carries the db prefix.
std::u16string JobPaths::ResumeListPath() const { return folder + dbPrefix + u"_mht_temp.dat"; }
std::u16string JobPaths::ResultPath() const { return platform::chain::ResultFile(tempFolder, dbPrefix); }
std::u16string JobPaths::CancelPath() const { return platform::chain::CancelFile(tempFolder, dbPrefix); }

std::u16string JobPaths::LogPath() const {
  const std::u16string lower = textlib::UnicodeLowerCase(outputPath);
  // The index is found in a lowered copy and then erased from the original, 12 being the length of
  // "_mhttext.txt": "D:\a\db_MHTTEXT.txt" becomes "D:\a\db_MHT.log".
  const size_t i = lower.find(u"_mhttext.txt");
  if (i == std::u16string::npos) return outputPath + u"_MHT.log";
  std::u16string log = outputPath;
  log.erase(i, 12);
  return log + u"_MHT.log";
}

// ---- The job list -------------------------------------------------------------------------

std::vector<std::string> SplitListLines(std::string_view bytes) {
  const std::vector<std::string_view> lines = textlib::SplitByteLines(bytes);
  // The views point into the caller's bytes, so each line is copied into an owned string.
  return {lines.begin(), lines.end()};
}

std::string JoinListLines(const std::vector<std::string>& lines) { return textlib::JoinCrLfLines(lines); }

std::u16string ItemPath(std::string_view item) { return textlib::DecodeUtf8(item); }

// ---- Restart state ------------------------------------------------------------------------

std::string StateFileBytes(const RestartState& state) {
  // Example: chunks present, counter 3, list "L" and store "S" give "J3 L\r\nS\r\n"; without
  // chunks the "J" is left out.
  return (state.haveChunks ? "J" : "") + std::to_string(state.chunkCounter) + " " +
         textlib::EncodeUtf8(state.listPath) + "\r\n" + textlib::EncodeUtf8(state.outputPath) + "\r\n";
}

std::optional<std::string> ClaimStateFile(std::u16string_view statePath) {
  const std::string posix = platform::PosixPath(statePath);
  if (posix.empty()) return std::nullopt;
  // Appending this process's id gives a name no other process uses, so of several processes
  // renaming the same file at most one succeeds, and the others find the original gone.
  const std::string claimed = posix + "." + std::to_string(::getpid());
  if (!platform::RenameFile(posix, claimed)) return std::nullopt;
  std::optional<std::string> bytes = platform::ReadWholeFile(claimed);
  // The claimed file is removed even when the read failed, so a failed claim leaves no state file
  // behind.
  platform::RemoveFile(claimed);
  return bytes;
}

std::optional<RestartState> ParseStateFile(std::string_view bytes, std::u16string* error) {
  const auto fail = [error](std::u16string why) -> std::optional<RestartState> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // A UTF-8 mark is dropped before the first line is checked for its "J".
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::vector<std::string> lines = SplitListLines(bytes);
  RestartState state;
  std::string_view first = lines.empty() ? std::string_view() : std::string_view(lines[0]);
  if (first.starts_with('J')) {
    state.haveChunks = true;
    first.remove_prefix(1);
  }
  // The number is the text up to the first blank, or the whole line without one, so a bad number
  // is reported before a missing path: "Jabc L" gives the message for 'abc'.
  const std::string_view number = first.substr(0, first.find(' '));
  const std::optional<int64_t> counter = ParseInt64(number);
  // A negative counter is rejected just like text that is no number.
  if (!counter || *counter < 0)
    return fail(u"'" + textlib::DecodeUtf8(number) + u"' ist kein gültiger Integerwert");
  const size_t blank = first.find(' ');
  if (lines.size() < 2 || blank == std::string_view::npos) return fail(u"Der Zustand nennt keine Liste und keinen Speicher");
  state.chunkCounter = *counter;
  // The list path is everything after the first blank and may itself hold blanks; it may end up
  // empty, since only the store path is required.
  state.listPath = textlib::UnicodeTrim(textlib::DecodeUtf8(first.substr(blank + 1)));
  state.outputPath = textlib::UnicodeTrim(textlib::DecodeUtf8(lines[1]));
  if (state.outputPath.empty()) return fail(u"Der Zustand nennt keinen Speicher");
  return state;
}

std::string TotalsFileBytes(Totals totals) {
  // The two numbers separated by one blank and ended by CR LF, encoded with the FF FE mark that
  // ParseTotalsFile recognizes.
  return Utf16LeWithMark(Decimal(totals.seconds) + u" " + Decimal(totals.bytes) + u"\r\n");
}

std::optional<Totals> ParseTotalsFile(std::string_view bytes) {
  // Accepts UTF-16LE with its mark or UTF-8. Each side of the first blank is trimmed again, so
  // "125  4096" with two blanks still gives 125 seconds and 4096 bytes.
  const std::string text = Trimmed(platform::WideToPosixUtf8(DecodeFileText(bytes)));
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const auto seconds = ParseInt64(Trimmed(std::string_view(text).substr(0, blank)));
  const auto total = ParseInt64(Trimmed(std::string_view(text).substr(blank + 1)));
  if (!seconds || !total) return std::nullopt;
  return Totals{*seconds, *total};
}

// ---- Texts ---------------------------------------------------------------------------------

std::string Utf16LeWithMark(std::u16string_view text) {
  std::string out;
  // Two bytes for the mark plus two per code unit, written low byte first.
  out.reserve(2 + 2 * text.size());
  out += "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::u16string ToCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A CR LF pair stays one break, while a lone CR or lone LF each become CR LF: "a\r\r\nb\n"
    // gives "a\r\n\r\nb\r\n".
    if (c == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string StoreBlock(std::u16string_view path, std::u16string_view text) {
  std::u16string block;
  AppendStoreBlock(block, path, text);
  return block;
}

void AppendStoreBlock(std::u16string& store, std::u16string_view path, std::u16string_view text) {
  // The 64 extra units cover the fixed framing: 4 + 2 + 50 + 5 + 2 = 63 units around the path and
  // the text.
  store.reserve(store.size() + path.size() + text.size() + 64);
  store += u" \r\n#";
  store += path;
  store += u"\r\n";
  store.append(50, u'=');
  store += u"\r\n \r\n";
  store += text;
  store += u"\r\n";
}

std::u16string TidyMailText(std::u16string_view text) {
  std::u16string lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(u"\r\n", start);
    // The piece after the last break is kept even when empty, so a trailing CR LF survives the
    // trimming pass.
    lines += textlib::UnicodeTrim(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (end == std::u16string_view::npos) break;
    lines += u"\r\n";
    start = end + 2;
  }
  constexpr std::u16string_view kFour = u"\r\n\r\n\r\n\r\n";
  std::u16string out;
  out.reserve(lines.size());
  size_t pos = 0;
  while (true) {
    // The search resumes after each replaced run, so runs do not overlap: eight CR LF pairs become
    // two, and five become two.
    const size_t hit = lines.find(kFour, pos);
    if (hit == std::u16string::npos) break;
    out.append(lines, pos, hit - pos);
    out += u"\r\n";
    pos = hit + kFour.size();
  }
  out.append(lines, pos);
  return out;
}

namespace {

bool IsCyrillic(char16_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool IsLatinLetter(char16_t c) {
  // Latin letters are ASCII letters plus U+00C0 to U+024F, without the multiplication and division
  // signs U+00D7 and U+00F7.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// Whether the code-page-1251 reading makes Cyrillic words: words of two or more Cyrillic
// letters, and hardly a word where Cyrillic and Latin letters mix. Latin text with a few
// accented letters (ê, å, î, ð) reads as Latin words with one Cyrillic letter inside.
bool ReadsAsCyrillic(std::u16string_view text) {
  int64_t cyrillicWords = 0, mixedWords = 0;
  for (size_t i = 0; i < text.size();) {
    if (!IsCyrillic(text[i]) && !IsLatinLetter(text[i])) {
      ++i;
      continue;
    }
    size_t cyrillic = 0, latin = 0;
    // A word is a maximal run of Cyrillic or Latin letters; any other character only separates
    // words.
    for (; i < text.size() && (IsCyrillic(text[i]) || IsLatinLetter(text[i])); ++i)
      (IsCyrillic(text[i]) ? cyrillic : latin) += 1;
    // A one-letter Cyrillic word counts as neither kind. With 10 Cyrillic words, up to 2 mixed
    // words still pass the one-fifth test below.
    if (cyrillic > 0 && latin > 0) ++mixedWords;
    else if (cyrillic >= 2) ++cyrillicWords;
  }
  return cyrillicWords > 0 && mixedWords * 5 <= cyrillicWords;
}

}  // namespace

namespace {

// The repair, with the text itself given back where nothing is repaired.
std::u16string RepairedCodePage(std::u16string text, bool charsetDeclared) {
  // A declared charset wins outright, and the text is handed back unchanged.
  if (charsetDeclared) return text;
  const bool utf8Marks = text.find_first_of(u"\u00C3\u0178") != std::u16string_view::npos;
  // The UTF-8 marks take precedence: text holding both kinds of mark is only ever tried as UTF-8.
  const bool cyrillicMarks = !utf8Marks && text.find_first_of(u"\u00E5\u00EA\u00EE\u00F0") != std::u16string_view::npos;
  if (!utf8Marks && !cyrillicMarks) return text;
  // Text with a character that code page 1252 cannot hold did not come from its bytes.
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) {
    const std::optional<unsigned char> b = platform::WideToCp1252(c);
    // Any character without a byte in code page 1252 ends the repair, returning the text
    // unchanged.
    if (!b) return text;
    bytes += static_cast<char>(*b);
  }
  if (utf8Marks) {
    std::optional<std::u16string> decoded = platform::PosixUtf8ToWide(bytes);
    // Bytes that are not valid UTF-8 leave the original text in place.
    return decoded ? std::move(*decoded) : text;
  }
  std::u16string decoded = DecodeCodePageText(bytes, 1251);
  // The code page 1251 reading is kept only when decoding produced text and that text passes
  // ReadsAsCyrillic.
  return decoded.empty() || !ReadsAsCyrillic(decoded) ? text : decoded;
}

// Whether every line break already is CR LF (the rendered text's own form).
bool AllCrLf(std::u16string_view text) {
  for (size_t i = text.find_first_of(u"\r\n"); i != std::u16string_view::npos; i = text.find_first_of(u"\r\n", i + 1)) {
    // Each CR must be followed directly by LF. A lone LF, a final CR, or a CR before any other
    // character fails, and the LF of a pair is stepped over so it is not seen as lone. Text
    // without breaks counts as all CR LF.
    if (text[i] == u'\n' || i + 1 == text.size() || text[i + 1] != u'\n') return false;
    ++i;  // past the LF
  }
  return true;
}

}  // namespace

std::u16string RepairCodePage(std::u16string_view text, bool charsetDeclared) {
  return RepairedCodePage(std::u16string(text), charsetDeclared);
}

std::u16string StoredText(std::u16string captured, bool mail, bool charsetDeclared) {
  // Skipping ToCrLf when every break is already CR LF avoids a second full copy of a large page.
  if (!AllCrLf(captured)) captured = ToCrLf(captured);
  // Mail text is only tidied, so charsetDeclared matters only for web archives.
  if (!mail) return RepairedCodePage(std::move(captured), charsetDeclared);
  std::u16string tidy = TidyMailText(captured);
  std::u16string().swap(captured);
  return tidy;
}

std::u16string DecodeCodePageText(std::string_view bytes, uint32_t codePage) {
  if (bytes.empty()) return {};
  // UTF-8 goes to the lenient textlib decoder. A failed conversion in any other code page gives an
  // empty text, just like empty input, so callers cannot tell the two apart.
  if (codePage == platform::kCpUtf8) return textlib::DecodeUtf8(bytes);
  std::optional<std::u16string> text = platform::MultiByteToWide(codePage, bytes);
  return text ? std::move(*text) : std::u16string();
}

std::u16string FormatFileSize(int64_t bytes) {
  static constexpr std::u16string_view kUnits[] = {u"Bytes", u"KB", u"MB", u"GB", u"TB", u"PB", u"EB", u"ZB", u"YB"};
  // bytes <= 1024^(i+1) compared as bytes / 1024^i <= 1024 with exact integer steps, so
  // no power of 1024 beyond 2^63 is ever formed.
  size_t unit = 0;
  long double value = static_cast<long double>(bytes);
  // Example: 1536 gives a scaled value of 1536 > 1024 at unit 0, then ceil(1536 / 1024) = 2 at KB,
  // so value 1.5 and "1,5 KB". 1025 reaches KB as 1.0009…, which rounds to "1 KB". Exactly 1024
  // stays "1024 Bytes".
  if (bytes > 1024) {
    uint64_t rest = static_cast<uint64_t>(bytes);
    uint64_t divisor = 1;
    // The loop stops at the last unit. For INT64_MAX the divisor reaches only 2^60 (EB), where the
    // scaled value is 8, so it never overflows.
    while (unit + 1 < std::size(kUnits)) {
      // rest <= 1024^(unit+1) <=> ceil(bytes / 1024^unit) <= 1024
      const uint64_t scaled = rest / divisor + (rest % divisor != 0 ? 1 : 0);
      if (scaled <= 1024) break;
      ++unit;
      divisor *= 1024;
    }
    value = static_cast<long double>(bytes) / static_cast<long double>(divisor);
  }
  // "###0.##": rounded to two decimals, trailing zeros dropped, German comma.
  const long double rounded = std::round(std::fabs(value) * 100.0L);
  const uint64_t hundredths = static_cast<uint64_t>(rounded);
  // The minus sign is written only when nonzero hundredths remain, so a value that rounds to zero
  // never prints "-0". Negative inputs skip the loop and stay in Bytes.
  std::u16string text = (value < 0 && hundredths != 0) ? u"-" : u"";
  text += Ascii(std::to_string(hundredths / 100));
  const uint64_t fraction = hundredths % 100;
  if (fraction != 0) {
    text += u',';
    text += static_cast<char16_t>(u'0' + fraction / 10);
    // Two decimals with trailing zeros dropped: 50 hundredths print ",5" and 5 print ",05".
    if (fraction % 10 != 0) text += static_cast<char16_t>(u'0' + fraction % 10);
  }
  return text + u" " + std::u16string(kUnits[unit]);
}

std::u16string SecondsToTimeText(int64_t seconds) { return textlib::SecondsToHms(seconds); }

std::u16string SummaryLogText(int64_t fileCounter, int64_t elapsedSeconds, int64_t totalBytes,
                              const std::vector<std::u16string>& notIndexed) {
  // Floored at zero when more archives are listed as not indexed than files were counted.
  const int64_t indexed = std::max<int64_t>(0, fileCounter - static_cast<int64_t>(notIndexed.size()));
  std::u16string text = u" \r\nAnzahl Dateien: " + FormatThousands(fileCounter) + u"\r\n" + Decimal(indexed) +
                        u" MHT-Dateien wurden indiziert. Zeit: " + SecondsToTimeText(elapsedSeconds + 2) +
                        u" Gesamtgröße der Datei(en) : " + FormatFileSize(totalBytes) + u"\r\n";
  if (!notIndexed.empty())
    text += std::u16string(platform::chain::kNotIndexedCountLine) + Decimal(static_cast<int64_t>(notIndexed.size())) + u"\r\n";
  for (const std::u16string& line : notIndexed) text += u"Nicht indiziert: " + line + u"\r\n";
  return text;
}

// ---- Files -------------------------------------------------------------------------------------

int64_t GetFileSizeByName(std::u16string_view path) {
  const std::optional<platform::FileStat> st = platform::Stat(platform::PosixPath(path));
  // A failed stat and a path that is no regular file both give -1, so callers cannot tell them
  // apart.
  return st && st->isRegular ? st->size : -1;
}

bool WideFileExists(std::u16string_view path) {
  const std::optional<platform::FileStat> st = platform::Stat(platform::PosixPath(path));
  // Any entry that is not a directory counts, including ones that are not regular files.
  return st && !st->isDirectory;
}

namespace {

// An exclusive temporary beside the target, filled by `fill` (false: a write failed) and
// renamed over the target.
template <typename Fill>
bool WriteThroughTemp(std::u16string_view path, bool durable, const Fill& fill) {
  const std::string posix = platform::PosixPath(path);
  // A path that gives no POSIX form is reported as ENOENT, since no system call was made.
  if (posix.empty()) {
    platform::SetLastError(ENOENT);
    return false;
  }
  std::string temp;
  platform::NativeFile file = platform::CreateExclusiveTemp(posix, &temp);
  if (!file.Valid()) return false;
  if (!fill(file)) {
    // The error is saved before Close and RemoveFile, which may overwrite it, and restored so the
    // caller sees the failed write's reason.
    const int error = platform::LastError();
    file.Close();
    platform::RemoveFile(temp);
    platform::SetLastError(error);
    return false;
  }
  return platform::CommitTempFile(file, temp, posix,
                                  durable ? platform::Durability::Synced : platform::Durability::Unsynced);
}

}  // namespace

bool WriteFileBytes(std::u16string_view path, std::string_view bytes, bool durable) {
  return WriteThroughTemp(path, durable, [bytes](platform::NativeFile& file) {
    return file.Write(bytes.data(), static_cast<int64_t>(bytes.size())) >= 0;
  });
}

bool WriteUtf16LeFile(std::u16string_view path, std::u16string_view text, bool durable) {
  return WriteThroughTemp(path, durable, [text](platform::NativeFile& file) {
    // Slices of 65536 code units keep the byte buffer near 128 KiB whatever the text's size. The
    // do-while writes the mark even for an empty text.
    constexpr size_t kSlice = 1 << 16;
    std::string bytes = "\xFF\xFE";
    size_t at = 0;
    do {
      const size_t end = std::min(text.size(), at + kSlice);
      for (; at < end; ++at) {
        bytes += static_cast<char>(text[at] & 0xFF);
        bytes += static_cast<char>(text[at] >> 8);
      }
      if (file.Write(bytes.data(), static_cast<int64_t>(bytes.size())) < 0) return false;
      bytes.clear();
    } while (at < text.size());
    return true;
  });
}

bool SaveTextToFileInCodePage(std::u16string_view text, std::u16string_view path, uint32_t codePage) {
  // UTF-8 is written without a mark; 1200 gets FF FE and UTF-16LE.
  if (codePage == platform::kCpUtf8) return WriteFileBytes(path, textlib::EncodeUtf8(text));
  if (codePage == platform::kCpUtf16LE) return WriteFileBytes(path, Utf16LeWithMark(text));
  const std::optional<std::string> bytes = platform::WideToMultiByte(codePage, text);
  if (!bytes) {
    // A failed conversion sets EINVAL itself, because no system call failed that could have set
    // the reason.
    platform::SetLastError(EINVAL);
    return false;
  }
  return WriteFileBytes(path, *bytes);
}

std::vector<ChunkFile> ListChunkFiles(const JobPaths& paths) {
  std::vector<ChunkFile> chunks;
  const auto entries = platform::ListDirectory(platform::PosixPath(paths.tempFolder));
  if (!entries) return chunks;
  const std::u16string head = paths.dbPrefix + std::u16string(kChunkInfix);
  for (const platform::DirEntry& entry : *entries) {
    if (entry.type == platform::DirEntry::Type::Directory) continue;
    const std::optional<std::u16string> name = platform::PosixUtf8ToWide(entry.name);
    if (!name || !name->starts_with(head) || !name->ends_with(u".txt")) continue;
    const std::u16string_view digits = std::u16string_view(*name).substr(head.size(), name->size() - head.size() - 4);
    // More digits than a 64-bit number holds are no chunk of ours.
    if (!IsAllDigits(digits) || digits.size() > 19) continue;
    const std::optional<int64_t> number = ParseInt64(platform::WideToPosixUtf8(digits));
    if (!number) continue;
    chunks.push_back({static_cast<uint64_t>(*number), paths.tempFolder + *name});
  }
  std::sort(chunks.begin(), chunks.end(), [](const ChunkFile& a, const ChunkFile& b) {
    // The path breaks ties between equal numbers such as "7" and "007", so the order is always the
    // same.
    return a.number != b.number ? a.number < b.number : a.path < b.path;
  });
  return chunks;
}

bool JoinFiles(const std::vector<std::u16string>& parts, std::u16string_view target,
               const std::function<void(const std::u16string&)>& status, std::u16string* failedPath) {
  const std::string posix = platform::PosixPath(target);
  std::string temp;
  platform::NativeFile out = platform::CreateExclusiveTemp(posix, &temp);
  auto fail = [&](std::u16string_view path) {
    const int error = platform::LastError();
    if (out.Valid()) out.Close();
    if (!temp.empty()) platform::RemoveFile(temp);
    if (failedPath) *failedPath = path;
    platform::SetLastError(error);
    return false;
  };
  // A temporary that cannot be created is reported with the target as the failing path.
  if (!out.Valid()) return fail(target);
  // One 1 MiB buffer is reused for every part.
  std::string buffer(1 << 20, '\0');
  for (const std::u16string& part : parts) {
    if (status) status(part);
    platform::NativeFile in = platform::NativeFile::Open(platform::PosixPath(part), platform::FileAccess::Read);
    if (!in.Valid()) return fail(part);
    while (true) {
      const int64_t n = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n < 0) return fail(part);
      if (n == 0) break;
      if (out.Write(buffer.data(), n) < 0) return fail(target);
    }
  }
  // An empty parts list still commits, replacing the target with an empty file.
  if (!platform::CommitTempFile(out, temp, posix)) {
    temp.clear();  // removed by the commit
    return fail(target);
  }
  return true;
}

}  // namespace extractor
