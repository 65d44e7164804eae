#include "platform/manifester/program/manifester_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {
namespace {

QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }

// A letter is named in upper case, as the drive is written everywhere else; the list keeps
// the letter as given.
char16_t Shown(char letter) {
  return static_cast<char16_t>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
}

}  // namespace

std::u16string ManifesterCaption(char letter) {
  return u"Manifester - von Laufwerk " + std::u16string(1, Shown(letter));
}

ManifesterWindow::ManifesterWindow(char letter, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ManifesterForm"));
  setWindowTitle(ToQ(ManifesterCaption(letter)));
  // No close box: the window goes when the list is written.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
  // The user goes on typing in the window that started the list.
  setAttribute(Qt::WA_ShowWithoutActivating);
  const std::u16string drive = std::u16string(1, Shown(letter)) + u":";
  text_ = new QLabel(ToQ(u"Die Liste aller Dateien von Laufwerk " + drive + u" wird erstellt.\n"
                         u"Quarry-HTML beginnt mit der Indizierung, sobald sie fertig ist."),
                     this);
  text_->setObjectName(QStringLiteral("Label1"));
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("ProgressBar1"));
  // How many files a drive holds is known only at the end: the bar shows work, no share.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  layout->addWidget(text_);
  layout->addWidget(busy_);
  setMinimumWidth(440);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void ManifesterWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace platform
