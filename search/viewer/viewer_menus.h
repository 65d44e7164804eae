#pragma once
// The viewer's pop-up menu and its encoding chooser. The encoding menu lists every 8-bit
// encoding grouped as the encoding table groups them (71 items, in three columns), or the
// two UTF-16 byte orders in the Unicode modes.
#include <QMenu>
#include <QString>
#include <vector>

#include "search/engine/viewer_encoding.h"

class QAction;

namespace search {

inline constexpr char16_t kMenuCopyToSearchBox[] = u"Text in Suchleiste links übertragen";
inline constexpr char16_t kMenuEncoding[] = u"Encoding...";
inline constexpr char16_t kMenuUtf16LE[] = u"UTF-16 LE";
inline constexpr char16_t kMenuUtf16BE[] = u"UTF-16 BE";

// One entry of the encoding menu.
struct TEncodingMenuEntry {
  enum Kind { Item, Separator, ColumnBreak } kind = Item;
  TViewerEncoding encoding = vEncANSI;
};

// The 8-bit menu: a separator before each new group, a column break before Greek and
// IBM EBCDIC (three columns), no UTF-16 rows.
std::vector<TEncodingMenuEntry> EightBitEncodingMenu();

// Qt has no column break in a menu: a column start is a separator action that carries the
// property "columnBreak" (true).
inline constexpr char kColumnBreakProperty[] = "columnBreak";
// The action's data is the encoding (8-bit menu) or 0 / 1 for little / big endian.
void FillEightBitEncodingMenu(QMenu& menu);
void FillUnicodeEncodingMenu(QMenu& menu);

// A menu that shows its actions in columns, a new one at each separator carrying
// kColumnBreakProperty, drawn as the style draws menu items. The actions stay the menu's
// own (actions(), triggered(), checks), only hidden from QMenu's single column, so the
// menu is used like any other. The highlighted item follows the mouse and the arrow keys
// (through the columns); Enter or a click chooses it.
class TColumnMenu : public QMenu {
  Q_OBJECT
 public:
  explicit TColumnMenu(QWidget* parent = nullptr);
  // Lays out the actions added so far; called once they are all there.
  void ArrangeInColumns();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // The item that shows the action, nullptr when none.
  QWidget* ItemOf(const QAction* action) const;
  // Hidden from QMenu's column, every action reports itself disabled: whether its item
  // can be chosen is set here (and on the action, which then keeps it for its trigger).
  void SetItemEnabled(QAction* action, bool on);
  bool ItemEnabled(const QAction* action) const;
  // The highlighted item's action; on opening the checked one.
  QAction* CurrentAction() const;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TColumnMenuItem;
  void SetCurrent(QWidget* item);
  // The choosable item next to the current one in the direction of the arrow key, round
  // at the ends; nullptr when none.
  QWidget* Neighbour(int key) const;
  int Margin() const;

  QWidget* grid_ = nullptr;
  std::vector<std::vector<QWidget*>> columns_;  // the items of each column, separators left out
  QWidget* current_ = nullptr;
};

}  // namespace search
