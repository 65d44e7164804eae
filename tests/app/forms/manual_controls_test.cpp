// The manual names only controls the windows show: every <b class="control"> of
// manual/Quarry_HTML.html is the text of a button, check box, label or menu item that is
// visible in the program's windows, at their start or once the sorted-list builder is open.
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "forms_fixture.h"

namespace formstest {
namespace {

QString Normalized(QString text) {
  text.remove(QLatin1Char('&'));
  text = text.simplified();
  while (text.endsWith(QLatin1Char(':'))) text = text.chopped(1).simplified();
  return text;
}

void CollectShown(QWidget& window, std::set<QString>& texts) {
  texts.insert(Normalized(window.windowTitle()));
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (button->isVisibleTo(&window)) texts.insert(Normalized(button->text()));
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisibleTo(&window)) texts.insert(Normalized(label->text()));
  // Menu items are shown when their menu is opened.
  for (QAction* action : window.findChildren<QAction*>())
    if (action->isVisible()) texts.insert(Normalized(action->text()));
}

TEST_F(FormsTest, TheManualNamesOnlyControlsTheWindowsShow) {
  // Found beside the tests' data folder that ctest names: __FILE__ may be relative to the build
  // folder (a compiler cache rewrites it so), while the test runs in another one.
  const char* data = std::getenv("QUARRY_TEST_DATA");
  const std::filesystem::path manual =
      data ? std::filesystem::path(data).parent_path().parent_path() / "manual/Quarry_HTML.html"
           : std::filesystem::path(__FILE__).parent_path() / "../../../manual/Quarry_HTML.html";
  QFile file(QString::fromStdString(manual.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << manual;
  const QString html = QString::fromUtf8(file.readAll());

  auto w = Start();
  w->main->show();
  w->main->FormPaint();
  w->dialog->show();
  w->settings->show();
  w->search->show();
  std::set<QString> shown;
  for (QWidget* window : std::initializer_list<QWidget*>{w->main.get(), w->dialog.get(), w->settings.get(),
                                                          w->search.get()})
    CollectShown(*window, shown);
  // The builder's controls appear when the settings window opens it.
  w->search->ShowSortControls();
  CollectShown(*w->search, shown);
  for (QWidget* window : std::initializer_list<QWidget*>{w->main.get(), w->dialog.get(), w->settings.get(),
                                                          w->search.get()})
    window->hide();

  const QRegularExpression control(QStringLiteral("<b class=\"control\">(.*?)</b>"),
                                   QRegularExpression::DotMatchesEverythingOption);
  int named = 0;
  for (auto it = control.globalMatch(html); it.hasNext(); ++named) {
    const QString text = Normalized(QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText());
    EXPECT_TRUE(shown.count(text)) << "the manual names \"" << text.toStdString() << "\", which no window shows";
  }
  EXPECT_GE(named, 25) << "the manual marks the controls it names";
  // A control that exists but is hidden is not offered to the user: the manual must not name it.
  EXPECT_FALSE(shown.count(QStringLiteral("Suche als Phrase (Satz)")));
  EXPECT_FALSE(shown.count(QStringLiteral("ANSI-Text")));
}

}  // namespace
}  // namespace formstest
