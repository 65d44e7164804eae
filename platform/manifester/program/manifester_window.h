#pragma once
// Manifester's window while it writes a drive's file list: it tells the user which drive
// is being listed and that the build waits for it. It closes with the program; the list
// is made by the walk, never by the window.
#include <QWidget>
#include <string>

class QLabel;
class QProgressBar;

namespace platform {

// "Manifester - von Laufwerk X"
std::u16string ManifesterCaption(char letter);

class ManifesterWindow : public QWidget {
 public:
  explicit ManifesterWindow(char letter, QWidget* parent = nullptr);
  QLabel* Text() const { return text_; }
  QProgressBar* Busy() const { return busy_; }

 protected:
  // The list is finished or abandoned by the program alone: a closed window would only
  // hide that it still runs.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* text_ = nullptr;
  QProgressBar* busy_ = nullptr;
};

}  // namespace platform
