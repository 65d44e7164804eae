// Manifester open X: writes the drive file list of drive X into "Datenbank" below the
// current folder, where the build run that started it looks for it. While it works it
// shows the window "Manifester - von Laufwerk X"; without a display it works the same
// with the window on the offscreen platform.
#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/manifester/manifester.h"
#include "platform/manifester/program/manifester_window.h"

namespace {

// Standard error carries the list's failure, which the build shows the user; the remarks
// of Qt's platform about the window (no runtime folder, an offscreen screen) are no failure.
void OnlyQtFailures(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int Run(const std::vector<std::string>& args, std::string* message) {
  try {
    return platform::RunManifester(args, ".", message);
  } catch (const std::exception& e) {  // out of memory or threads
    *message = std::string("Manifester: ") + e.what();
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the application object, which takes its own options out of argv.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  int status = 1;
  const bool wellFormed = args.size() == 2 && args[0] == "open" && args[1].size() == 1;
  if (!wellFormed) {
    // Only the usage to tell: no window for it.
    status = Run(args, &message);
  } else {
    qInstallMessageHandler(OnlyQtFailures);
    platform::UseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    platform::ManifesterWindow window(args[1][0]);
    window.show();
    std::thread walk([&] {
      status = Run(args, &message);
      // exit, not quit: quit asks the window to close first, which it refuses.
      QMetaObject::invokeMethod(&application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    application.exec();
    walk.join();
  }
  if (status != 0) std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}
