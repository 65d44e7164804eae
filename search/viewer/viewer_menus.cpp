/*
 * Builds the viewer's encoding menus and a QMenu subclass that draws its actions in side-by-side
 * columns. EightBitEncodingMenu turns the encoding table into a flat list of items, separators and
 * column breaks. FillEightBitEncodingMenu turns that list into actions, marking column breaks with
 * kColumnBreakProperty. TColumnMenu::ArrangeInColumns then reads those actions back, hides them
 * from QMenu's own list and puts one TColumnMenuItem widget per action into a grid. The menu keeps
 * the highlighted item in current_, which the items read when painting and which mouse, arrow keys
 * and showEvent move through SetCurrent.
 */
#include "search/viewer/viewer_menus.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace search {

namespace {
// Group numbers from the encoding table before which a new column starts rather than a plain
// separator.
constexpr int kGroupGreek = 5;
constexpr int kGroupEbcdic = 12;
}  // namespace

// Only one-byte encodings are listed, in table order, so the group changes are where table order
// changes group.
std::vector<TEncodingMenuEntry> EightBitEncodingMenu() {
  std::vector<TEncodingMenuEntry> entries;
  // Starts below any real group so that no separator is put before the very first item; e.g.
  // groups 1, 1, 2 give Item, Item, Separator, Item.
  int group = -1;
  for (int i = 0; i < kViewerEncodingCount; ++i) {
    const auto encoding = static_cast<TViewerEncoding>(i);
    if (EncodingCharSize(encoding) != 1) continue;
    const int g = kViewerEncodings[i].group;
    // A group change to kGroupGreek or kGroupEbcdic gives a column break, and any other change
    // gives a separator, placed before the first item of the new group.
    if (group >= 0 && g != group) {
      const bool column = g == kGroupGreek || g == kGroupEbcdic;
      entries.push_back({column ? TEncodingMenuEntry::ColumnBreak : TEncodingMenuEntry::Separator, encoding});
    }
    group = g;
    entries.push_back({TEncodingMenuEntry::Item, encoding});
  }
  return entries;
}

// The action data holds the encoding's enum value, which the caller reads back to know which
// encoding was chosen.
void FillEightBitEncodingMenu(QMenu& menu) {
  for (const TEncodingMenuEntry& e : EightBitEncodingMenu()) {
    if (e.kind != TEncodingMenuEntry::Item) {
      QAction* separator = menu.addSeparator();
      // Both kinds become separator actions; only the property tells TColumnMenu::ArrangeInColumns
      // which ones start a new column.
      separator->setProperty(kColumnBreakProperty, e.kind == TEncodingMenuEntry::ColumnBreak);
      continue;
    }
    QAction* item = menu.addAction(QString::fromStdString(EncodingDisplayName(e.encoding)));
    item->setData(static_cast<int>(e.encoding));
    item->setCheckable(true);
  }
}

// Two checkable actions with data 0 and 1, in the order of the list: little endian first, then big
// endian.
void FillUnicodeEncodingMenu(QMenu& menu) {
  int order = 0;
  for (const char16_t* text : {kMenuUtf16LE, kMenuUtf16BE}) {
    QAction* item = menu.addAction(QString::fromUtf16(text));
    item->setData(order++);
    item->setCheckable(true);
  }
}

// ---- The menu in columns

// One row of a column: an action drawn as a menu item, or a separator. The menu holds the
// keyboard and the highlight, as QMenu does for its own rows.
class TColumnMenuItem : public QWidget {
 public:
  // The item keeps a reference to its menu, so it must not outlive it; ArrangeInColumns parents it
  // to the menu's grid widget for that reason.
  TColumnMenuItem(TColumnMenu& menu, QAction* action, QWidget* parent)
      : QWidget(parent), menu_(menu), action_(action) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Repaints when the action's text, check state or enabled state changes, so the drawn row
    // follows the action.
    if (!action_->isSeparator()) connect(action_, &QAction::changed, this, [this] { update(); });
  }

  QAction* Action() const { return action_; }
  // Separators and disabled items are skipped by the highlight, the keys and Choose.
  bool Choosable() const { return !action_->isSeparator() && enabled_; }
  void SetEnabled(bool on) {
    enabled_ = on;
    update();
  }

  QSize sizeHint() const override {
    const QStyleOptionMenuItem option = Option();
    // The text size is measured here and the style adds its own padding, check column and frame
    // through sizeFromContents; a separator gets width zero and the style's separator height.
    const QSize text(action_->isSeparator() ? 0 : fontMetrics().horizontalAdvance(option.text), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, this);
  }

  // Called from a mouse release on the item or from Enter, Return or Space in the menu.
  void Choose() {
    if (!Choosable()) return;
    // As a menu does: it closes first, then the action runs.
    menu_.hide();
    action_->trigger();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QStyleOptionMenuItem option = Option();
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
  }
  // Hovering moves the highlight, as in a normal menu, but never onto a separator or disabled row.
  void enterEvent(QEnterEvent* event) override {
    if (Choosable()) menu_.SetCurrent(this);
    QWidget::enterEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Also when the pointer rests on an item the keys have just left.
    if (Choosable() && menu_.current_ != this) menu_.SetCurrent(this);
    event->accept();
  }
  // Accepting the press keeps it from reaching the menu underneath.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  // Only a left release still inside the row chooses it, so dragging off a row and releasing does
  // nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Choose();
    event->accept();
  }

 private:
  // Builds the style option from the action each time, so painting and sizing always use its
  // current text and check state.
  QStyleOptionMenuItem Option() const {
    QStyleOptionMenuItem option;
    option.initFrom(this);
    option.state = QStyle::State_None;
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = 0;
    option.menuRect = rect();
    if (action_->isSeparator()) {
      option.menuItemType = QStyleOptionMenuItem::Separator;
      return option;
    }
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = action_->text();
    // Set for every row so that all texts leave room for a check column and line up, checkable or
    // not.
    option.menuHasCheckableItems = true;
    option.checkType = action_->isCheckable() ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
    option.checked = action_->isChecked();
    if (enabled_) option.state |= QStyle::State_Enabled;
    else option.palette.setCurrentColorGroup(QPalette::Disabled);
    // The highlight is drawn only while the item is enabled and is the menu's current item.
    if (enabled_ && menu_.current_ == this) option.state |= QStyle::State_Selected;
    return option;
  }

  TColumnMenu& menu_;
  QAction* action_;
  bool enabled_ = true;
};

namespace {
// Valid because columns_ and current_ hold only TColumnMenuItem widgets; ArrangeInColumns is the
// only place that fills them.
TColumnMenuItem* AsItem(QWidget* w) { return static_cast<TColumnMenuItem*>(w); }
}  // namespace

TColumnMenu::TColumnMenu(QWidget* parent) : QMenu(parent) {}

// The menu frame width plus the vertical margin, used on all four sides by sizeHint and
// resizeEvent alike so the grid fits exactly.
int TColumnMenu::Margin() const {
  return style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
}

// Can be called again after actions are added: the old grid and all its items are deleted, and the
// column lists and highlight are cleared so no pointer to a deleted item remains.
void TColumnMenu::ArrangeInColumns() {
  delete grid_;
  columns_.clear();
  current_ = nullptr;
  grid_ = new QWidget(this);
  auto* row = new QHBoxLayout(grid_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  QVBoxLayout* column = nullptr;
  // Finishes the column being filled with a stretch, so its items stay at the top, and a sunken
  // vertical line, then opens an empty column and its matching entry in columns_.
  const auto startColumn = [&] {
    if (column) {
      column->addStretch(1);
      auto* bar = new QFrame(grid_);
      bar->setFrameShape(QFrame::VLine);
      bar->setFrameShadow(QFrame::Sunken);
      row->addWidget(bar);
    }
    column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column);
    columns_.emplace_back();
  };
  startColumn();
  for (QAction* action : actions()) {
    // A plain separator still gets a drawn row in the column, but is kept out of columns_, so the
    // highlight and the arrow keys pass over it.
    if (action->isSeparator() && action->property(kColumnBreakProperty).toBool()) {
      startColumn();
    } else {
      auto* item = new TColumnMenuItem(*this, action, grid_);
      column->addWidget(item);
      if (!action->isSeparator()) columns_.back().push_back(item);
    }
    // QMenu's own single column shows none of them.
    action->setVisible(false);
  }
  // Closes the last column the same way startColumn closes the others, without a line after it.
  column->addStretch(1);
  grid_->show();
  // Makes the layout ask sizeHint again, which now measures the grid instead of QMenu's rows.
  updateGeometry();
}

// Searches column by column, so the cost grows with the number of items; separators are never
// found, because columns_ leaves them out.
QWidget* TColumnMenu::ItemOf(const QAction* action) const {
  for (const auto& column : columns_)
    for (QWidget* item : column)
      if (AsItem(item)->Action() == action) return item;
  return nullptr;
}

void TColumnMenu::SetItemEnabled(QAction* action, bool on) {
  action->setEnabled(on);
  if (QWidget* item = ItemOf(action)) AsItem(item)->SetEnabled(on);
  // A highlight on an item that has just been disabled is removed, so Enter cannot choose it.
  if (!on && current_ && AsItem(current_)->Action() == action) SetCurrent(nullptr);
}

bool TColumnMenu::ItemEnabled(const QAction* action) const {
  QWidget* item = ItemOf(action);
  return item && AsItem(item)->Choosable();
}

QAction* TColumnMenu::CurrentAction() const { return current_ ? AsItem(current_)->Action() : nullptr; }

void TColumnMenu::SetCurrent(QWidget* item) {
  if (item == current_) return;
  if (current_) current_->update();
  current_ = item;
  if (current_) current_->update();
}

// Before ArrangeInColumns has run, the menu sizes itself as a plain QMenu.
QSize TColumnMenu::sizeHint() const {
  if (!grid_) return QMenu::sizeHint();
  const int margin = Margin();
  return grid_->sizeHint() + QSize(2 * margin, 2 * margin);
}

void TColumnMenu::resizeEvent(QResizeEvent* event) {
  QMenu::resizeEvent(event);
  // Keeps the grid inset by the same margin that sizeHint added on each side.
  if (grid_) grid_->setGeometry(rect().adjusted(Margin(), Margin(), -Margin(), -Margin()));
}

void TColumnMenu::showEvent(QShowEvent* event) {
  QMenu::showEvent(event);
  // The keys start at the checked item, the one most likely changed from.
  QWidget *first = nullptr, *checked = nullptr;
  for (const auto& column : columns_) {
    for (QWidget* item : column) {
      if (!AsItem(item)->Choosable()) continue;
      if (!first) first = item;
      if (!checked && AsItem(item)->Action()->isChecked()) checked = item;
    }
  }
  // When nothing is checked the first choosable item is highlighted, and when nothing is choosable
  // the highlight is cleared.
  SetCurrent(checked ? checked : first);
}

void TColumnMenu::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Arrow keys never reach QMenu, whose own hidden rows would otherwise take the highlight;
      // when Neighbour finds nothing, the highlight stays where it is.
      if (QWidget* next = Neighbour(event->key())) SetCurrent(next);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_) AsItem(current_)->Choose();
      return;
    default:
      // Esc and the rest as in any menu; its own rows are all hidden.
      QMenu::keyPressEvent(event);
  }
}

// Finds the current item's column c and row r first; row numbers count only the non-separator
// items of a column.
QWidget* TColumnMenu::Neighbour(int key) const {
  int c = -1, r = -1;
  for (size_t i = 0; i < columns_.size() && c < 0; ++i) {
    const auto at = std::find(columns_[i].begin(), columns_[i].end(), current_);
    if (at != columns_[i].end()) {
      c = static_cast<int>(i);
      r = static_cast<int>(at - columns_[i].begin());
    }
  }
  const auto choosable = [](QWidget* w) { return AsItem(w)->Choosable(); };
  if (c < 0) {
    // Nothing highlighted yet: the first item that can be chosen.
    for (const auto& column : columns_)
      for (QWidget* item : column)
        if (choosable(item)) return item;
    return nullptr;
  }
  // Up and Down stay in the column and wrap round; e.g. with 4 items and r = 0, Up tries ((0 - 1)
  // % 4 + 4) % 4 = 3, the last item, then 2 and 1.
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    const std::vector<QWidget*>& column = columns_[static_cast<size_t>(c)];
    const int n = static_cast<int>(column.size());
    for (int step = 1; step < n; ++step) {
      // Adding n before the second modulo keeps the index non-negative when r - step is negative.
      QWidget* w = column[static_cast<size_t>(((r + (key == Qt::Key_Down ? step : -step)) % n + n) % n)];
      if (choosable(w)) return w;
    }
    return nullptr;
  }
  // The next column left or right, at the nearest row that can be chosen.
  const int columns = ColumnCount();
  // Left and Right wrap round the columns the same way; e.g. with 3 columns, Left from column 0
  // tries column 2, then column 1.
  for (int step = 1; step < columns; ++step) {
    const auto& column =
        columns_[static_cast<size_t>(((c + (key == Qt::Key_Right ? step : -step)) % columns + columns) % columns)];
    QWidget* best = nullptr;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < column.size(); ++i) {
      // Rows are compared by index within the column, not by pixel position, so two columns with
      // different separators may not line up exactly on screen.
      const int distance = std::abs(static_cast<int>(i) - r);
      if (choosable(column[i]) && distance < bestDistance) {
        best = column[i];
        bestDistance = distance;
      }
    }
    // A column with no choosable item is skipped and the next one in that direction is tried.
    if (best) return best;
  }
  return nullptr;
}

}  // namespace search
