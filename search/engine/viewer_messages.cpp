/*
 * Fills file names into the viewer's error texts and shows its boxes, always brought to the
 * foreground. MsgError shows one only while no ViewerErrorsHeld lives on the calling thread;
 * otherwise the innermost guard's count rises, and nested guards must end in reverse order.
 */
#include "search/engine/viewer_messages.h"

namespace search {

std::u16string SubstituteFileName(std::u16string_view message, std::u16string_view fileName) {
  std::u16string out(message);
  const size_t at = out.find(u"%s");
  // Only the first "%s" is replaced; a message without one comes back unchanged.
  if (at != std::u16string::npos) out.replace(at, 2, fileName);
  return out;
}

platform::MsgResult MsgBox(const std::u16string& text, const std::u16string& caption, uint32_t flags) {
  if (!MessageBoxesEnabled) return platform::MsgResult::Cancel;
  return platform::ShowMessageBox(text, caption, flags | kMbSetForeground);
}

namespace {
thread_local int* heldErrors = nullptr;
}  // namespace

ViewerErrorsHeld::ViewerErrorsHeld(bool hold) : hold_(hold) {
  if (!hold_) return;
  outer_ = heldErrors;
  heldErrors = &count_;
}

ViewerErrorsHeld::~ViewerErrorsHeld() {
  if (hold_) heldErrors = outer_;
}

void MsgError(const std::u16string& text) {
  if (heldErrors) {
    ++*heldErrors;
    return;
  }
  MsgBox(text, u"Viewer", platform::mb::IconError);
}

}  // namespace search
