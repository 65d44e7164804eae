/*
 * Tests number and time formatting with German conventions: a comma before decimals, dots between
 * thousands, and byte sizes given in the largest unit they exceed. Each table test checks every
 * case and reports the failing input.
 */
#include "textlib/german_numbers.h"

#include <gtest/gtest.h>

namespace textlib {
namespace {

// A unit is used only once the value exceeds 1024 of the next smaller one, so 1024 stays "1024
// Bytes" and 1025 becomes "1 KB". For example, 6000000 / 1048576 = 5.722 gives "5,72 MB".
// INT64_MAX / 2^60 is just under 8 and rounds to "8 EB".
TEST(ConvertBytes, LargestUnitExceededWithTwoDecimals) {
  const struct {
    int64_t bytes;
    std::u16string text;
  } cases[] = {
      {0, u"0 Bytes"},
      {1, u"1 Bytes"},
      {1024, u"1024 Bytes"},
      {1025, u"1 KB"},
      {1536, u"1,5 KB"},
      {1048576, u"1024 KB"},
      {6000000, u"5,72 MB"},
      {1073741823, u"1024 MB"},  // rounds up without changing the unit
      {5368709120, u"5 GB"},
      {int64_t{1} << 50, u"1024 TB"},
      {(int64_t{1} << 50) + (int64_t{1} << 48), u"1,25 PB"},
      {INT64_MAX, u"8 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertBytes(c.bytes), c.text) << c.bytes;
}

// INT64_MIN is included because its magnitude cannot be held as a positive int64_t.
TEST(FormatThousands, DotsBetweenThousands) {
  const struct {
    int64_t value;
    std::u16string text;
  } cases[] = {
      {0, u"0"}, {999, u"999"}, {1000, u"1.000"}, {1234567, u"1.234.567"},
      {-1234, u"-1.234"}, {6000000000, u"6.000.000.000"}, {INT64_MIN, u"-9.223.372.036.854.775.808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(Decimal, DigitsWithoutGrouping) {
  const struct {
    int64_t value;
    std::u16string text;
  } cases[] = {{0, u"0"}, {7, u"7"}, {1234567, u"1234567"}, {-42, u"-42"}, {INT64_MIN, u"-9223372036854775808"}};
  for (const auto& c : cases) EXPECT_EQ(Decimal(c.value), c.text) << c.value;
}

// 3725 = 1·3600 + 2·60 + 5, which gives "1:2:5" with no zero padding.
TEST(SecondsToHms, NoLeadingZeros) {
  EXPECT_EQ(SecondsToHms(3725), u"1:2:5");
  EXPECT_EQ(SecondsToHms(59), u"0:0:59");
  EXPECT_EQ(SecondsToHms(0), u"0:0:0");
}

// 1.004 rounds to 1,00 and 2.999 to 3,00, and trailing zeros are then dropped down to the whole
// number.
TEST(FormatUpToTwoDecimals, RoundsAndDropsTrailingZeros) {
  EXPECT_EQ(FormatUpToTwoDecimals(5.7220458984375), u"5,72");
  EXPECT_EQ(FormatUpToTwoDecimals(1.004), u"1");
  EXPECT_EQ(FormatUpToTwoDecimals(2.999), u"3");
  EXPECT_EQ(FormatUpToTwoDecimals(0.1), u"0,1");
}

}  // namespace
}  // namespace textlib
