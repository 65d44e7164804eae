#pragma once
// The viewer family's copies to the clipboard, and the hex text of bytes.
#include <string>
#include <string_view>

#include "search/engine/viewer_encoding.h"

namespace search {

// "41 42 43" for "ABC".
std::string StrToHexBytes(std::string_view bytes);

bool CopyToClipboardW(const std::u16string& text, bool open);
bool CopyToClipboardEncoded(std::string_view text, TViewerEncoding encoding);
bool CopyWideTextToClipboard(const std::u16string& text);

}  // namespace search
