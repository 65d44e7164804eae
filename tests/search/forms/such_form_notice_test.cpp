// The search in the document tells "Nicht gefunden!" and "Dies ist die letzte Fundstelle."
// in boxes of a usual message width whose caption shows whole, not in slivers as narrow as
// their few words; the program's other boxes keep the width their text gives them.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "app/forms/qt_services.h"
#include "platform/messagebox.h"
#include "search/engine/in_document_search.h"
#include "search/viewer/file_viewer.h"
#include "tests/app/forms/forms_fixture.h"
#include "widgets/uni_edit.h"

namespace {

class InDocumentNotices : public formstest::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    std::filesystem::create_directories(drive_.Posix("base/Datenbank"));
    state_.BaseFolder = drive_.Drive(u"base\\");
    state_.CurrentDbName = u"db";
    drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", "Ein Haus am See\r\n");
    form_ = std::make_unique<search::TSuchForm>(state_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->DocKind = search::TSuchForm::StoreKind::Utf8;
    ASSERT_TRUE(form_->findChild<search::TFileViewer*>(QStringLiteral("Viewer"))
                    ->Open(drive_.Drive(u"base\\Datenbank\\db_UTF8Dokument.txt")));
  }
  void TearDown() override {
    form_.reset();
    FormsTest::TearDown();
  }
  // Presses "Suchen" for the text.
  void Find(const char16_t* text) {
    form_->findChild<widgets::TUniEdit*>(QStringLiteral("UniEdit1"))->SetText(text);
    QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("WeiterSuche")), Qt::LeftButton);
  }

  struct Shown {
    QSize size;
    int captionWidth = 0, textWidth = 0, textRoom = 0;
  };
  // Runs `show` with the program's own message boxes, and what the box looked like.
  Shown WithProgramBoxes(const std::function<void()>& show, const QString& picture) {
    const std::shared_ptr<platform::MessageBoxSink> recording = platform::SetMessageBoxSink(nullptr);
    app::InstallGuiMessageBoxSink();
    Shown shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown.size = box->size();
      shown.captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown.textWidth = label->sizeHint().width();
        shown.textRoom = label->width();
      }
      if (const char* folder = std::getenv("QUARRY_FORM_SHOTS"))
        box->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + picture);
      QTest::keyClick(box, Qt::Key_Return);
    });
    show();
    platform::SetMessageBoxSink(recording);
    return shown;
  }

  app::ProgramState state_;
  std::unique_ptr<search::TSuchForm> form_;
};

TEST_F(InDocumentNotices, TheSearchInTheDocumentAsksForUsualWidthBoxes) {
  Find(u"Garten");
  Find(u"Haus");
  ASSERT_EQ(sink_->Boxes().size(), 2u);
  EXPECT_EQ(sink_->Boxes()[0].text, search::kMsgNichtGefunden);
  EXPECT_EQ(sink_->Boxes()[1].text, search::kMsgLetzteFundstelle);
  for (const auto& box : sink_->Boxes()) {
    EXPECT_EQ(box.caption, u"Quarry-HTML");
    EXPECT_EQ(box.flags, platform::mb::Ok | platform::mb::UsualWidth);
  }
}

TEST_F(InDocumentNotices, TheBoxesShowTheirWholeCaptionBesideATitleBarsButtons) {
  const Shown notFound = WithProgramBoxes([&] { Find(u"Garten"); }, QStringLiteral("notice-nicht-gefunden.png"));
  const Shown last = WithProgramBoxes([&] { Find(u"Haus"); }, QStringLiteral("notice-letzte-fundstelle.png"));
  // The same box without the flag, as every other box of the program.
  const Shown plain = WithProgramBoxes(
      [] { platform::ShowMessageBox(search::kMsgNichtGefunden, u"Quarry-HTML", platform::mb::Ok); },
      QStringLiteral("notice-plain.png"));
  ASSERT_FALSE(notFound.size.isEmpty());
  ASSERT_FALSE(last.size.isEmpty());
  ASSERT_FALSE(plain.size.isEmpty());
  for (const Shown& s : {notFound, last}) {
    // A title bar's icon and three buttons take about 150 pixels beside the caption.
    EXPECT_GE(s.size.width(), s.captionWidth + 150);
    EXPECT_GE(s.size.width(), 250);
    EXPECT_LE(s.textWidth, s.textRoom);
    // Still a message, not a window.
    EXPECT_LE(s.size.width(), 500);
    EXPECT_LE(s.size.height(), 160);
  }
  EXPECT_LT(plain.size.width(), notFound.size.width()) << "other boxes keep their own width";
}

}  // namespace
