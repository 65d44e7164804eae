// The viewer's encoding menu in three columns: every encoding an item of its column, the
// columns side by side inside the menu, chosen by mouse or keys through the menu's own
// actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "tests/search/viewer/viewer_fixture.h"

namespace search {
namespace {

class EncodingMenuTest : public ViewerTest {
 protected:
  TColumnMenu& Menu() {
    auto* menu = qobject_cast<TColumnMenu*>(&viewer.EncodingMenu());
    EXPECT_TRUE(menu);
    return *menu;
  }
  // The encoding's action; looked up without EncodingMenu(), which marks the installed
  // encodings anew each time it is asked.
  QAction* ActionOf(TViewerEncoding encoding) {
    if (!menu_) menu_ = &viewer.EncodingMenu();
    for (QAction* action : menu_->actions())
      if (!action->isSeparator() && action->data().toInt() == encoding) return action;
    return nullptr;
  }
  QMenu* menu_ = nullptr;
  // Opens the menu as the pop-up item does and runs `inside` while it is open.
  void WhileOpen(const std::function<void(TColumnMenu&)>& inside) {
    bool ran = false;
    QTimer::singleShot(0, &viewer, [&] {
      auto* open = qobject_cast<TColumnMenu*>(QApplication::activePopupWidget());
      ASSERT_TRUE(open);
      ran = true;
      inside(*open);
      // Whatever the steps left open goes, so the test never waits on the menu.
      if (open->isVisible()) open->close();
    });
    viewer.ShowEncodingMenu();
    EXPECT_TRUE(ran);
  }
};

TEST_F(EncodingMenuTest, ThreeColumnsHoldEveryEncodingSideBySide) {
  OpenFile("abc\r\n");
  TColumnMenu& menu = Menu();
  ASSERT_EQ(menu.ColumnCount(), 3);
  // Room on a desktop of 1024 x 768.
  EXPECT_LE(menu.sizeHint().width(), 1000);
  EXPECT_LE(menu.sizeHint().height(), 700);
  menu.popup(viewer.mapToGlobal(QPoint(10, 10)));
  Settle();
  ASSERT_TRUE(menu.isVisible());
  // The offscreen screen is only 800 pixels wide.
  if (menu.size() != menu.sizeHint()) {
    menu.resize(menu.sizeHint());
    Settle();
  }
  // The columns start with ANSI, Greek and IBM EBCDIC, as the column breaks say.
  const TViewerEncoding firsts[] = {vEncANSI, vEncGreekDOS, vEncEBUSCanada};
  std::vector<QRect> taken;
  int column = -1, columnLeft = -1, rowBottom = -1, rows = 0, tallest = 0;
  for (const TEncodingMenuEntry& e : EightBitEncodingMenu()) {
    if (e.kind == TEncodingMenuEntry::ColumnBreak || column < 0) {
      ++column;
      rowBottom = -1;
      rows = 0;
    }
    if (e.kind != TEncodingMenuEntry::Item) continue;
    QWidget* item = menu.ItemOf(ActionOf(e.encoding));
    ASSERT_TRUE(item) << EncodingDisplayName(e.encoding);
    ASSERT_TRUE(item->isVisible()) << EncodingDisplayName(e.encoding);
    const QRect r(item->mapTo(&menu, QPoint(0, 0)), item->size());
    EXPECT_TRUE(menu.rect().contains(r)) << EncodingDisplayName(e.encoding);
    // The whole name fits.
    EXPECT_GE(r.width(), item->fontMetrics().horizontalAdvance(QString::fromStdString(EncodingDisplayName(e.encoding))))
        << EncodingDisplayName(e.encoding);
    for (const QRect& other : taken) EXPECT_FALSE(r.intersects(other)) << EncodingDisplayName(e.encoding);
    taken.push_back(r);
    if (rows == 0) {
      EXPECT_EQ(e.encoding, firsts[column]);
      EXPECT_GT(r.left(), columnLeft) << "column " << column;
      columnLeft = r.left();
    }
    EXPECT_EQ(r.left(), columnLeft) << EncodingDisplayName(e.encoding);
    EXPECT_GT(r.top(), rowBottom) << EncodingDisplayName(e.encoding);
    rowBottom = r.bottom();
    tallest = std::max(tallest, ++rows);
  }
  EXPECT_EQ(taken.size(), 71u);
  // As high as the longest column, not as 71 rows.
  EXPECT_LT(menu.height(), taken.front().height() * (tallest + 12));
  if (const char* folder = std::getenv("QUARRY_VIEWER_SHOTS"))
    menu.grab().save(QString::fromUtf8(folder) + QStringLiteral("/encoding-menu.png"));
  menu.close();
}

TEST_F(EncodingMenuTest, AClickOnAnItemChoosesItsEncodingAndClosesTheMenu) {
  OpenFile("abc\r\n");
  QSignalSpy options(&viewer, &TFileViewer::OnOptionsChange);
  const TViewerEncoding chosen[] = {vEncCyrKOI8R, vEncGreekWin, vEncEBGermany};
  for (const TViewerEncoding encoding : chosen) {
    WhileOpen([&](TColumnMenu& menu) {
      QWidget* item = menu.ItemOf(ActionOf(encoding));
      ASSERT_TRUE(item);
      QTest::mouseMove(item);
      QTest::mouseClick(item, Qt::LeftButton);
      EXPECT_FALSE(menu.isVisible());
    });
    EXPECT_EQ(viewer.TextEncoding(), encoding) << EncodingDisplayName(encoding);
    EXPECT_TRUE(ActionOf(encoding)->isChecked());
  }
  EXPECT_EQ(options.count(), 3);
  // Only the chosen one is checked when the menu opens again.
  int checked = 0;
  for (QAction* action : viewer.EncodingMenu().actions()) checked += action->isChecked();
  EXPECT_EQ(checked, 1);
}

TEST_F(EncodingMenuTest, KeysMoveThroughTheColumnsAndEnterChooses) {
  OpenFile("abc\r\n");
  // The rows of each column, as the menu's entries give them.
  std::vector<std::vector<TViewerEncoding>> columns(1);
  for (const TEncodingMenuEntry& e : EightBitEncodingMenu()) {
    if (e.kind == TEncodingMenuEntry::ColumnBreak) columns.emplace_back();
    if (e.kind == TEncodingMenuEntry::Item) columns.back().push_back(e.encoding);
  }
  ASSERT_EQ(columns.size(), 3u);
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    TViewerEncoding chosen;
  };
  // Each case starts at the checked encoding: ANSI, then what the case before chose.
  const Case cases[] = {
      {"down", {Qt::Key_Down, Qt::Key_Return}, columns[0][1]},
      {"right into the same row of the middle column", {Qt::Key_Right, Qt::Key_Enter}, columns[1][1]},
      {"right again", {Qt::Key_Right, Qt::Key_Space}, columns[2][1]},
      {"right round to the first column", {Qt::Key_Right, Qt::Key_Up, Qt::Key_Return}, columns[0][0]},
      {"up round to the column's end", {Qt::Key_Up, Qt::Key_Return}, columns[0].back()},
      {"left round to the last column, at its last row", {Qt::Key_Left, Qt::Key_Return}, columns[2].back()},
      {"Esc keeps the encoding", {Qt::Key_Down, Qt::Key_Escape}, columns[2].back()},
  };
  QSignalSpy options(&viewer, &TFileViewer::OnOptionsChange);
  int changes = 0;
  for (const Case& c : cases) {
    const TViewerEncoding before = viewer.TextEncoding();
    WhileOpen([&](TColumnMenu& menu) {
      EXPECT_EQ(menu.CurrentAction(), ActionOf(before)) << c.name;
      for (const Qt::Key key : c.keys) QTest::keyClick(&menu, key);
      EXPECT_FALSE(menu.isVisible()) << c.name;
    });
    EXPECT_EQ(viewer.TextEncoding(), c.chosen) << c.name;
    if (c.keys.back() != Qt::Key_Escape) ++changes;
    EXPECT_EQ(options.count(), changes) << c.name;
  }
  EXPECT_TRUE(boxes->Boxes().empty());
}

// An encoding that is not installed is shown greyed and cannot be chosen; the keys pass it.
TEST_F(EncodingMenuTest, AnItemThatCannotBeChosenIsPassedOver) {
  OpenFile("abc\r\n");
  const std::vector<TEncodingMenuEntry> entries = EightBitEncodingMenu();
  ASSERT_EQ(entries[0].encoding, vEncANSI);
  ASSERT_EQ(entries[1].encoding, vEncOEM);
  ASSERT_EQ(entries[2].kind, TEncodingMenuEntry::Item);
  WhileOpen([&](TColumnMenu& menu) {
    QAction* oem = ActionOf(vEncOEM);
    menu.SetItemEnabled(oem, false);
    EXPECT_FALSE(menu.ItemEnabled(oem));
    // The mouse moves the highlight, but not onto it.
    QTest::mouseMove(menu.ItemOf(ActionOf(vEncANSI)));
    EXPECT_EQ(menu.CurrentAction(), ActionOf(vEncANSI));
    QTest::mouseMove(menu.ItemOf(oem));
    QTest::mouseClick(menu.ItemOf(oem), Qt::LeftButton);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.CurrentAction(), ActionOf(vEncANSI));
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.CurrentAction(), ActionOf(entries[2].encoding));
    QTest::keyClick(&menu, Qt::Key_Up);
    EXPECT_EQ(menu.CurrentAction(), ActionOf(vEncANSI));
    QTest::mouseMove(menu.ItemOf(ActionOf(vEncGreekWin)));
    EXPECT_EQ(menu.CurrentAction(), ActionOf(vEncGreekWin));
    QTest::keyClick(&menu, Qt::Key_Escape);
  });
  EXPECT_EQ(viewer.TextEncoding(), vEncANSI);
  // Opened again, the menu marks what is installed anew.
  EXPECT_EQ(Menu().ItemEnabled(ActionOf(vEncOEM)), EncodingInstalled(vEncOEM));
}

}  // namespace
}  // namespace search
