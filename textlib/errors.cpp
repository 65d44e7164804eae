/*
 * Builds the library's exceptions, each with its wide message and a UTF-8 copy for what().
 * MakeWin32Error turns a platform error code into the fixed German text.
 */
#include "textlib/errors.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "textlib/german_numbers.h"

namespace textlib {

Exception::Exception(std::u16string message)
    : message_(std::move(message)), utf8_(platform::WideToPosixUtf8(message_)) {}

std::u16string NumberText(long long value) { return Decimal(value); }

EWin32Error MakeWin32Error(int code) {
  if (code == 0) return EWin32Error(0, u"Eine Systemfunktion ist fehlgeschlagen");
  auto text = platform::PosixUtf8ToWide(platform::SystemErrorText(code));
  return EWin32Error(code, u"Systemfehler. Code: " + NumberText(code) + u".\n" +
                               text.value_or(u""));
}

}  // namespace textlib
