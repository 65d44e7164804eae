/*
 * Installs Qt versions of the platform layer's message box, event pump hook and clipboard, and
 * sets the application name and Qt's German translation. The message box sink turns flag bits into
 * a QMessageBox with German button labels and returns the result of the button pressed. The
 * clipboard collects text between Open and Close and writes it to the desktop clipboard only at
 * Close. The pump hook serves events at most once every 5 milliseconds.
 */
#include "app/forms/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/settings/qt/qt_text.h"
#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"
#include "platform/pump.h"

namespace app {
namespace {

class QtMessageBoxSink : public platform::MessageBoxSink {
 public:
  platform::MsgResult Show(const std::u16string& text, const std::u16string& caption,
                           uint32_t flags) override {
    using platform::MsgResult;
    QMessageBox box(QApplication::activeWindow());
    box.setText(ToQ(text));
    box.setWindowTitle(ToQ(caption));
    // Bits 0xF0 pick the icon and bits 0xF pick the button set; any other value gives no icon or a
    // lone OK button.
    switch (flags & 0xF0) {
      case platform::mb::IconError: box.setIcon(QMessageBox::Critical); break;
      case platform::mb::IconQuestion: box.setIcon(QMessageBox::Question); break;
      case platform::mb::IconWarning: box.setIcon(QMessageBox::Warning); break;
      case platform::mb::IconInformation: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Choice {
      const char16_t* label;
      MsgResult result;
      QMessageBox::ButtonRole role;
    };
    std::vector<Choice> choices;
    switch (flags & 0xF) {
      case platform::mb::OkCancel:
        choices = {{u"OK", MsgResult::Ok, QMessageBox::AcceptRole},
                   {u"Abbrechen", MsgResult::Cancel, QMessageBox::RejectRole}};
        break;
      case platform::mb::YesNoCancel:
        choices = {{u"Ja", MsgResult::Yes, QMessageBox::YesRole},
                   {u"Nein", MsgResult::No, QMessageBox::NoRole},
                   {u"Abbrechen", MsgResult::Cancel, QMessageBox::RejectRole}};
        break;
      case platform::mb::YesNo:
        choices = {{u"Ja", MsgResult::Yes, QMessageBox::YesRole},
                   {u"Nein", MsgResult::No, QMessageBox::NoRole}};
        break;
      default: choices = {{u"OK", MsgResult::Ok, QMessageBox::AcceptRole}}; break;
    }
    // DefButton3 is tested before DefButton2, so it wins when both bits are set.
    size_t defaultIndex = (flags & platform::mb::DefButton3) ? 2 : (flags & platform::mb::DefButton2) ? 1 : 0;
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < choices.size(); ++i) {
      QPushButton* b = box.addButton(ToQ(choices[i].label), choices[i].role);
      buttons.push_back(b);
      if (i == defaultIndex) box.setDefaultButton(b);
    }
    // Escape always maps to the last choice (Abbrechen, Nein or a lone OK), which is also the
    // result returned below when no listed button was clicked.
    box.setEscapeButton(buttons.back());
    if (flags & platform::mb::UsualWidth) {
      // The box sizes itself to its layout: a strut across the whole grid keeps it as wide
      // as the caption beside a title bar's icon and buttons, and a usual message.
      if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QFontMetrics metrics(box.font());
        // Example: a title 200 px wide with an average character of 8 px gives max(200 + 96 + 96,
        // 240) = 392 px.
        const int width = std::max(metrics.horizontalAdvance(box.windowTitle()) + 12 * metrics.averageCharWidth() + 96,
                                   30 * metrics.averageCharWidth());
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
      }
    }
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (box.clickedButton() == buttons[i]) return choices[i].result;
    }
    // Reached when the box closes without a listed button being clicked.
    return choices.back().result;
  }
};

class QtClipboard : public platform::Clipboard {
 public:
  // Opening drops any text collected since the last Close.
  bool Open() override {
    pending_.clear();
    return true;
  }
  // Unlike the other calls, this clears the desktop clipboard at once.
  bool Empty() override {
    pending_.clear();
    QGuiApplication::clipboard()->clear();
    return true;
  }
  void SetBytes(platform::ClipFormat format, std::string bytes) override {
    // Only the text forms matter to the desktop; 8-bit text is taken as code page 1252
    // only when no Unicode text is given.
    if (format == platform::ClipFormat::Text && pending_.isEmpty()) pending_ = ToQ(platform::AnsiToWide(bytes));
  }
  // Replaces any 8-bit text given earlier, and blocks 8-bit text given later.
  void SetUnicodeText(std::u16string text) override {
    pending_ = ToQ(text);
    unicodeSet_ = true;
  }
  void Close() override {
    // An empty 8-bit text writes nothing, while an empty Unicode text still sets the clipboard to
    // empty.
    if (!pending_.isEmpty() || unicodeSet_) QGuiApplication::clipboard()->setText(pending_);
    pending_.clear();
    unicodeSet_ = false;
  }

 private:
  QString pending_;
  bool unicodeSet_ = false;
};

}  // namespace

void InstallGuiMessageBoxSink() { platform::SetMessageBoxSink(std::make_shared<QtMessageBoxSink>()); }

void InstallGuiPumpHook() {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  platform::SetPumpHook([clock] {
    // Calls less than 5 ms after the last served batch return at once; the timer lives in the
    // shared pointer the lambda holds.
    if (clock->elapsed() < 5) return;
    clock->restart();
    QCoreApplication::processEvents();
  });
}

void InstallGuiClipboard() { platform::SetClipboard(std::make_shared<QtClipboard>()); }

void SetApplicationNames() { QCoreApplication::setApplicationName(QStringLiteral("Quarry-HTML")); }

QTranslator* InstallQtGermanTranslation(const QString& folder) {
  // Parented to the application so it lives as long as it; on a failed load or install it is
  // deleted and nullptr is returned.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // An empty folder means Qt's own translations folder.
  const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  if (!translator->load(QStringLiteral("qtbase_de"), from) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace app
