#pragma once
// Our programs that do their work behind a window (Gleaner, Manifester) also run where no
// display is: a build started over SSH or by the headless driver. Qt aborts when its
// platform has no display, so such a program then runs on Qt's offscreen platform, where
// its window exists but is shown nowhere.

namespace platform {

// True when a program started with these environment values (nullptr: not set) has no
// display to show a window on and no platform chosen by the user.
bool LacksDisplay(const char* display, const char* waylandDisplay, const char* qpaPlatform);

// Sets QT_QPA_PLATFORM=offscreen when the process's environment LacksDisplay; before the
// QApplication is made. true when it did.
bool UseOffscreenWithoutDisplay();

}  // namespace platform
