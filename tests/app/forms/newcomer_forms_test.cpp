// What a newcomer meets in the main window and the new-database dialog: a sixth extension
// is refused with a word, and during a build the count line and the caption name the same
// file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/forms/main_form.h"
#include "forms_fixture.h"
#include "platform/pump.h"
#include "ui_main_form.h"
#include "ui_ok_bottom_dlg.h"

namespace formstest {
namespace {

TEST(ExtensionCount, CountsWhatTheBuildSplitsIntoSlots) {
  struct Case {
    std::u16string field;
    size_t count;
  };
  const Case cases[] = {
      {u"", 0},
      {u"*.htm *.html", 2},
      {u"*.HTM", 1},
      {u"*.a *.b *.c *.d *.e", 5},
      {u"  *.a *.b *.c *.d *.e *.f *.g ", 7},
      {u"*.tar.gz", 2},
      {u"htm;xhtml", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field.begin(), c.field.end()));
    EXPECT_EQ(app::ExtensionCount(c.field), c.count);
    // Up to five, every one of them has its slot and no slot is left over.
    if (c.count == 0 || c.count > app::kMaxExtensions) continue;
    const auto taken = app::ExtensionSlots(c.field);
    EXPECT_NE(taken[c.count - 1], u".");
    for (size_t i = c.count; i < taken.size(); ++i) EXPECT_EQ(taken[i], u".");
  }
}

class ExtensionLimit : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    w_ = Start();
    std::filesystem::create_directories(drive_.Posix("docs"));
    Ui().ComboBox1->clear();
    for (const char* choice : {"*.a", "*.b *.c", "*.d", "*.e", "*.f"}) Ui().ComboBox1->addItem(QString::fromLatin1(choice));
  }
  Ui::TOKBottomDlg& Ui() { return w_->dialog->Form(); }
  std::unique_ptr<Windows> w_;
};

TEST_F(ExtensionLimit, AChoiceBeyondFiveIsRefusedAndTheFieldKept) {
  Ui().Button1->click();
  for (int i = 0; i < 4; ++i) Ui().ComboBox1->activated(i);
  EXPECT_EQ(Ui().Edit3->text(), QStringLiteral("*.a *.b *.c *.d *.e"));
  EXPECT_TRUE(sink_->Boxes().empty());
  Ui().ComboBox1->activated(4);
  EXPECT_EQ(Ui().Edit3->text(), QStringLiteral("*.a *.b *.c *.d *.e"));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0],
            u"Es sind höchstens fünf Dateiendungen möglich! \"*.f\" wurde deshalb nicht hinzugefügt.\r\n"
            u"Mit \"X\" leeren Sie das Feld für eine neue Auswahl.");
  // A choice of two that would make six is refused whole, not cut.
  Ui().Button1->click();
  for (int i : {0, 2, 3, 4}) Ui().ComboBox1->activated(i);
  Ui().ComboBox1->activated(1);
  EXPECT_EQ(Ui().Edit3->text(), QStringLiteral("*.a *.d *.e *.f"));
  EXPECT_EQ(BoxTexts().size(), 2u);
}

TEST_F(ExtensionLimit, OkRefusesMoreThanFiveAndTakesFive) {
  struct Case {
    const char* extensions;
    bool accepted;
  };
  const Case cases[] = {
      {"*.a *.b *.c *.d *.e *.f", false},
      {"*.htm *.html *.xhtml *.shtml *.php *.asp *.aspx", false},
      {"*.a *.b *.c *.d *.e", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions);
    sink_->Clear();
    Ui().Edit1->setText(QStringLiteral("Neu"));
    Ui().Edit2->setText(QStringLiteral("T:\\docs"));
    Ui().Edit3->setText(QString::fromLatin1(c.extensions));
    w_->dialog->OKBtnClick();
    EXPECT_EQ(w_->dialog->result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
    if (c.accepted) {
      EXPECT_TRUE(sink_->Boxes().empty());
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{app::TooManyExtensionsText(
                                app::ExtensionCount(w_->dialog->ExtensionField()))});
      EXPECT_EQ(Ui().Edit3->text(), QString::fromLatin1(c.extensions)) << "kept for the user to shorten";
    }
  }
  EXPECT_EQ(app::TooManyExtensionsText(7),
            u"Es sind höchstens fünf Dateiendungen möglich! Sie haben 7 angegeben.\r\n"
            u"Leeren Sie das Feld mit \"X\" und wählen Sie höchstens fünf Endungen aus.");
}

// The count line during a build: the files done so far out of those listed, the same
// number as the caption's, at every moment the window's timers can run (each pump).
TEST_F(FormsTest, DuringABuildTheCountLineAndTheCaptionNameTheSameFile) {
  constexpr int kFiles = 12;
  std::string list;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "seite" + std::to_string(i) + ".htm";
    drive_.WriteFile("docs/" + name, "<p>Seite " + std::to_string(i) + "</p>");
    list += (i == 0 ? "T:\\docs\\" : "\" ") + name + "\r\n";
  }
  drive_.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", list);
  auto w = Start();
  w->main->FormPaint();
  w->main->ShowNewDatabaseDialog = [&w](app::TOKBottomDlg& d) {
    d.SetNameField(u"web");
    d.SetFolderField(u"T:\\docs");
    d.SetExtensionField(u"*.htm");
    w->state.BuildMasterList = false;
    return true;
  };
  // A clock that moves 1 ms a reading: most captions are held back by their interval.
  int64_t now = 0;
  w->main->Ticks = [&now] { return now += 1; };
  struct Seen {
    QString label, caption;
  };
  std::vector<Seen> seen;
  bool inside = false;
  platform::SetPumpHook([&] {
    if (inside || !w->state.IndexRunning) return;
    inside = true;
    w->main->Timer1Timer();
    seen.push_back({w->main->Form().Label2->text(), w->main->windowTitle()});
    const char* folder = std::getenv("QUARRY_GRAB_DIR");
    if (folder && seen.back().label.contains(QStringLiteral("     6 von "))) {
      w->main->show();
      w->main->grab().save(QString::fromUtf8(folder) + QStringLiteral("/main-building.png"));
    }
    inside = false;
  });
  w->main->NeuErstellenBtnClick();
  platform::SetPumpHook(nullptr);

  const QRegularExpression line(QStringLiteral("^Anzahl Dateien:     (\\d+)(?: von (\\d+))?     Zeit: "));
  const QRegularExpression caption(QStringLiteral("^(\\d+)  Datei:  "));
  std::set<int> counts;
  for (const Seen& s : seen) {
    const QRegularExpressionMatch l = line.match(s.label);
    ASSERT_TRUE(l.hasMatch()) << s.label.toStdString();
    // Before the list is read there is no total yet.
    if (l.captured(1).toInt() > 0 || l.hasCaptured(2)) {
      EXPECT_EQ(l.captured(2).toInt(), kFiles) << s.label.toStdString();
    }
    const QRegularExpressionMatch c = caption.match(s.caption);
    if (!c.hasMatch()) {
      // Before the first file and after the last there is no file to name.
      EXPECT_TRUE(l.captured(1).toInt() == 0 || l.captured(1).toInt() == kFiles) << s.caption.toStdString();
      continue;
    }
    EXPECT_EQ(c.captured(1), l.captured(1)) << s.label.toStdString() << " | " << s.caption.toStdString();
    counts.insert(l.captured(1).toInt());
  }
  EXPECT_GE(counts.size(), size_t{kFiles / 2}) << "the count goes up with the files";
  // Done: how many were indexed, without a total that would say some are missing.
  EXPECT_TRUE(w->main->Form().Label2->text().startsWith(QStringLiteral("Anzahl Dateien:     12     Zeit: ")))
      << w->main->Form().Label2->text().toStdString();
  // The longest line a build writes fits the window.
  w->main->show();
  w->main->Form().Label2->setText(QStringLiteral("Anzahl Dateien:     1.234.567 von 1.234.567     Zeit: 123:59:59"));
  QCoreApplication::processEvents();
  ExpectEveryTextFits(*w->main, "count of a large build");
  w->main->hide();
}

// The manual opens through the desktop's opener; where there is none, the user is told
// what is missing instead of waiting for a window that never comes.
TEST_F(FormsTest, TheManualButtonSaysWhenNoOpenerIsInstalled) {
  drive_.WriteFile("base/Quarry_HTML.pdf", "%PDF-1.4\n");
  std::filesystem::create_directories(drive_.Posix("leer"));
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  // A search path without xdg-open.
  setenv("PATH", drive_.Posix("leer").c_str(), 1);
  auto w = Start();
  w->main->SpeedButton1Click();
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find(u"kann nicht geöffnet werden: Das Programm \"xdg-open\" (Paket xdg-utils) ist "
                               u"nicht installiert."),
            std::u16string::npos);
  EXPECT_NE(BoxTexts()[0].find(u"Quarry_HTML.pdf"), std::u16string::npos);
}

}  // namespace
}  // namespace formstest
