/*
 * Converts UTF-16 text to and from UTF-8, UTF-7 and code pages, and maps keyboard character codes.
 * The UTF-8 pair works on caller buffers and has a counting mode when no target is given; the
 * string forms size a large enough buffer and call them. UTF-7 uses base64 tables built once on
 * first use. StringToWideCP and WideToStringCP send UTF-7 and UTF-8 to these routines, and every
 * other code page to the platform after mapping the numbers 0 to 3 to the process's code pages.
 */
#include "textlib/wide/utf.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/collate.h"
#include "platform/utf8.h"
#include "textlib/wide/wide.h"

namespace textlib {

namespace {

// True when s[i] is a high surrogate followed, within n units, by a low one.
bool PairAt(const char16_t* s, size_t i, size_t n) {
  return s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000;
}

}  // namespace

// A surrogate pair is one four-byte sequence, as in every UTF-8 the program writes; a
// lone half keeps its three-byte form so that any text comes back as it was.
size_t WideCharsToUtf8(char* target, size_t targetBytes, const char16_t* source, size_t sourceLength) {
  // Without a target the sizes are only counted, and targetBytes is ignored. "a€" gives 1 + 3
  // bytes plus the terminator, 5.
  if (!source) return 0;
  size_t count = 0;
  if (!target) {
    for (size_t i = 0; i < sourceLength; ++i) {
      const char16_t u = source[i];
      if (PairAt(source, i, sourceLength)) {
        count += 4;
        ++i;
      } else {
        count += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
      }
    }
    return count + 1;
  }
  // A zero-sized target gets no terminator and returns 0, the same as a null source.
  if (targetBytes == 0) return 0;
  // Keeps the last byte for the terminator, so a full target never ends in a sequence
  // cut short by it.
  const size_t room = targetBytes - 1;
  for (size_t i = 0; i < sourceLength; ++i) {
    const char16_t u = source[i];
    unsigned char bytes[4];
    size_t n;
    const bool pair = PairAt(source, i, sourceLength);
    if (pair) {
      const char32_t v = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      bytes[0] = static_cast<unsigned char>(0xF0 | (v >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (v & 0x3F));
      n = 4;
    } else if (u < 0x80) {
      bytes[0] = static_cast<unsigned char>(u);
      n = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 3;
    }
    // Only whole sequences are written. With a 4-byte target, "a€" writes "a", finds 1 + 3 > 3 and
    // returns 2. The break comes before the low half is skipped, so a pair is written entirely or
    // not at all.
    if (count + n > room) break;
    for (size_t k = 0; k < n; ++k) target[count++] = static_cast<char>(bytes[k]);
    if (pair) ++i;
  }
  target[count] = '\0';
  // The number of bytes written, terminator included. Comparing it with the counting mode's result
  // shows whether the text was cut.
  return count + 1;
}

std::string WideToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  // Three bytes per unit (four per pair) and the terminator: every text fits.
  std::string out(text.size() * 3 + 1, '\0');
  size_t written = WideCharsToUtf8(out.data(), out.size(), text.data(), text.size());
  // written is at least 1 because the target is never empty here; minus the terminator, it is the
  // text's byte length.
  out.resize(written - 1);
  return out;
}

// Returns the unit count plus one for the terminator. It returns 0 for a null source or a
// zero-sized target, and -1 when decoding under the structural policy fails. With a target,
// targetUnits - 1 keeps room for the terminator, which is written only on success.
ptrdiff_t Utf8ToWideChars(char16_t* target, size_t targetUnits, const char* source, size_t sourceBytes) {
  using platform::utf8::Policy;
  if (!source) return 0;
  if (target && targetUnits == 0) return 0;
  const std::string_view bytes(source, sourceBytes);
  std::optional<size_t> count;
  if (target) {
    count = platform::utf8::DecodeTo<Policy::kStructuralOrFail>(target, targetUnits - 1, bytes);
    if (count) target[*count] = 0;
  } else if (const auto text = platform::utf8::Decode<Policy::kStructuralOrFail>(bytes)) {
    count = text->size();
  }
  return count ? static_cast<ptrdiff_t>(*count + 1) : -1;
}

std::u16string Utf8ToWide(std::string_view bytes) {
  if (bytes.empty()) return {};
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes (four bytes give two units).
  // So one unit per byte, plus the terminator, always suffices.
  std::u16string out(bytes.size() + 1, u'\0');
  ptrdiff_t written = Utf8ToWideChars(out.data(), out.size(), bytes.data(), bytes.size());
  // A failed decode returns an empty text, the same as empty input.
  if (written < 1) return {};
  out.resize(static_cast<size_t>(written - 1));
  return out;
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Tables cover ASCII only, so every caller checks c < 0x80 before indexing; value is -1 for every
// byte outside the alphabet.
struct Utf7Tables {
  std::array<bool, 128> direct{};  // Set D, Set O and white space
  std::array<bool, 128> base64{};
  std::array<int8_t, 128> value{};
  Utf7Tables() {
    value.fill(-1);
    for (int i = 0; i < 64; ++i) {
      base64[static_cast<unsigned char>(kBase64[i])] = true;
      value[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
    }
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?"))
      direct[static_cast<unsigned char>(c)] = true;
    for (char c : std::string_view("!\"#$%&*;<=>@[]^_`{|}")) direct[static_cast<unsigned char>(c)] = true;
    for (char c : std::string_view("\t\r\n ")) direct[static_cast<unsigned char>(c)] = true;
  }
};

const Utf7Tables& Tables() {
  // Initialised once, by the language's thread-safe rule for function-local statics.
  static const Utf7Tables tables;  // built once, on first use
  return tables;
}

}  // namespace

// Example: "£1" gives "+", then the 16 bits of 0x00A3 as digits A and K with 4 bits left over.
// flush pads 0011 to 001100, which is M. A '-' comes before the base64 digit '1', giving "+AKM-1".
std::string WideToUtf7(std::u16string_view text) {
  const Utf7Tables& t = Tables();
  std::string out;
  bool shifted = false;
  uint32_t bits = 0;
  int bitCount = 0;
  auto flush = [&] {
    // Pads the remaining bits with zeros on the right to form one last digit.
    if (bitCount > 0) out.push_back(kBase64[(bits << (6 - bitCount)) & 0x3F]);
    bits = 0;
    bitCount = 0;
  };
  for (char16_t c : text) {
    if (c < 0x80 && t.direct[c]) {
      if (shifted) {
        flush();
        // A '-' is written only when the next direct character would otherwise be read as a base64
        // digit, or taken as the run's closing mark and dropped.
        if (t.base64[c] || c == u'-') out.push_back('-');
        shifted = false;
      }
      out.push_back(static_cast<char>(c));
    } else if (c == u'+' && !shifted) {
      out += "+-";
    } else {
      if (!shifted) {
        out.push_back('+');
        shifted = true;
      }
      bits = bits << 16 | c;
      bitCount += 16;
      while (bitCount >= 6) {
        bitCount -= 6;
        out.push_back(kBase64[(bits >> bitCount) & 0x3F]);
      }
      // Keeps only the fewer than six bits not yet written, so bits never holds more than 21 bits
      // before the next shift.
      bits &= (1u << bitCount) - 1;
    }
  }
  if (shifted) flush();
  return out;
}

// Bytes outside a run become units of the same value. Errors are collected and raised only after
// the whole input is read, as one EUniGeneralError.
std::u16string Utf7ToWide(std::string_view bytes) {
  const Utf7Tables& t = Tables();
  std::u16string out;
  out.reserve(bytes.size());
  bool invalid = false;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i++]);
    if (b != '+') {
      if (b >= 0x80) invalid = true;  // still copied
      out.push_back(b);
      continue;
    }
    if (i < bytes.size() && bytes[i] == '-') {
      out.push_back(u'+');
      ++i;
      continue;
    }
    uint32_t bits = 0;
    int bitCount = 0;
    bool produced = false;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c >= 0x80 || !t.base64[c]) break;
      // Example: in "+AKM-" the digits 0, 10 and 12 give 18 bits with the value 652. 652 >> 2 is
      // 0xA3, and the 2 leftover bits are zero, so the run is valid.
      bits = (bits << 6 | static_cast<uint32_t>(t.value[c])) & 0xFFFFFF;
      bitCount += 6;
      if (bitCount >= 16) {
        bitCount -= 16;
        out.push_back(static_cast<char16_t>(bits >> bitCount));
        produced = true;
      }
      ++i;
    }
    // A run that yields no whole unit, such as "+" before a non-base64 byte, makes the input
    // invalid, and so do nonzero leftover bits.
    if (!produced) invalid = true;
    if (bitCount > 0 && (bits & ((1u << bitCount) - 1)) != 0) invalid = true;
    if (i < bytes.size() && bytes[i] == '-') ++i;  // the run's closing "-" is dropped
  }
  if (invalid) throw EUniGeneralError(u"Invalid UTF7");
  return out;
}

namespace {

CodePage ResolveCodePage(CodePage cp) {
  switch (cp) {
    // 0 and 3 mean the process's ANSI code page, 1 the OEM one and 2 the Mac one. Any other number
    // is passed on as a code page.
    case 0: case 3: return platform::GetACP();
    case 1: return platform::GetOEMCP();
    case 2: return platform::GetMacCP();
    default: return cp;
  }
}

}  // namespace

std::u16string StringToWideCP(std::string_view bytes, CodePage cp) {
  if (cp == platform::kCpUtf7) return Utf7ToWide(bytes);
  if (cp == platform::kCpUtf8) return Utf8ToWide(bytes);
  // A conversion the platform cannot make gives an empty text, the same as empty input, whereas
  // Utf7ToWide raises instead.
  return platform::MultiByteToWide(ResolveCodePage(cp), bytes).value_or(std::u16string());
}

std::string WideToStringCP(std::u16string_view text, CodePage cp) {
  if (cp == platform::kCpUtf7) return WideToUtf7(text);
  if (cp == platform::kCpUtf8) return WideToUtf8(text);
  return platform::WideToMultiByte(ResolveCodePage(cp), text).value_or(std::string());
}

CodePage LocaleCodePage(uint32_t locale) {
  CodePage cp = platform::LocaleDefaultAnsiCodePage(locale);
  // 0 means the locale has no ANSI code page of its own, so the process's is used.
  return cp != 0 ? cp : platform::GetACP();
}

CodePage KeyboardCodePage() { return LocaleCodePage(platform::GetUserDefaultLcid()); }

// Codes of 256 and above are cast to the unit directly. A byte is decoded through the keyboard's
// code page. A failed conversion, or one giving other than exactly one unit, returns the code
// unchanged.
char16_t KeyCharToWide(uint32_t code) {
  if (code >= 256) return static_cast<char16_t>(code);
  const char byte = static_cast<char>(code);
  auto wide = platform::MultiByteToWide(KeyboardCodePage(), std::string_view(&byte, 1));
  return wide && wide->size() == 1 ? (*wide)[0] : static_cast<char16_t>(code);
}

// Swaps the bytes of each unit in place up to the terminator, which reads zero in either order and
// is left as it is. A null buffer is ignored.
void SwapWideBytes(char16_t* buffer) {
  if (!buffer) return;
  for (; *buffer; ++buffer) *buffer = static_cast<char16_t>((*buffer >> 8) | (*buffer << 8));
}

}  // namespace textlib
