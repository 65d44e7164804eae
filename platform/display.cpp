#include "platform/display.h"

#include <stdlib.h>

namespace platform {

bool LacksDisplay(const char* display, const char* waylandDisplay, const char* qpaPlatform) {
  // An empty variable names no display (Qt takes it so, too).
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  return !set(display) && !set(waylandDisplay) && !set(qpaPlatform);
}

bool UseOffscreenWithoutDisplay() {
  if (!LacksDisplay(::getenv("DISPLAY"), ::getenv("WAYLAND_DISPLAY"), ::getenv("QT_QPA_PLATFORM"))) return false;
  return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}

}  // namespace platform
