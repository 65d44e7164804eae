/*
 * Formats numbers the German way by hand, from std::to_string digits, so no locale is involved.
 * Ascii widens each resulting ASCII byte into one char16_t.
 */
#include "textlib/german_numbers.h"

#include <cmath>
#include <string>

namespace textlib {
namespace {

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

std::u16string Decimal(int64_t value) { return Ascii(std::to_string(value)); }

std::u16string FormatThousands(int64_t value) {
  // Through unsigned so that the smallest value has a magnitude too.
  const bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit whose count of remaining digits is a multiple of three:
    // "1234567" gets one before its second and fifth digits, giving 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return Ascii(negative ? "-" + out : out);
}

std::u16string FormatUpToTwoDecimals(double value) {
  const bool negative = value < 0;
  const double hundredths = std::round(std::fabs(value) * 100.0);
  const auto all = static_cast<uint64_t>(hundredths);
  const uint64_t whole = all / 100;
  const auto fraction = static_cast<unsigned>(all % 100);
  std::string out = std::to_string(whole);
  if (fraction != 0) {
    out += ',';
    out += static_cast<char>('0' + fraction / 10);
    // The second decimal is dropped when it is zero: 5.7220 rounds to 572 hundredths and gives
    // "5,72", while 5.5 gives fraction 50 and "5,5".
    if (fraction % 10) out += static_cast<char>('0' + fraction % 10);
  }
  // A value that rounds to zero, such as -0.004, gets no minus sign.
  if (negative && (whole != 0 || fraction != 0)) out = "-" + out;
  return Ascii(out);
}

std::u16string ConvertBytes(int64_t bytes) {
  static const char16_t* const kUnits[] = {u"Bytes", u"KB", u"MB", u"GB", u"TB", u"PB", u"EB", u"ZB", u"YB"};
  // Long double holds 1024^8 exactly; a 64-bit count never gets past EB.
  int i = 0;
  long double power = 1024.0L;
  // The loop stops at the first power not below bytes. 1024 stays at Bytes because 1024 < 1024
  // fails; 1025 moves on to KB.
  while (i + 1 < static_cast<int>(std::size(kUnits)) && power < static_cast<long double>(bytes)) {
    ++i;
    power *= 1024.0L;
  }
  const long double unit = power / 1024.0L;
  return FormatUpToTwoDecimals(static_cast<double>(static_cast<long double>(bytes) / unit)) + u" " + kUnits[i];
}

std::u16string SecondsToHms(int64_t seconds) {
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds - hours * 3600) / 60;
  const int64_t rest = seconds - hours * 3600 - minutes * 60;
  return Ascii(std::to_string(hours) + ":" + std::to_string(minutes) + ":" + std::to_string(rest));
}

}  // namespace textlib
