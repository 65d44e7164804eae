/*
 * Runs the program's main window: the list of databases, the buttons that search, build and
 * rebuild, and the status lines of a build. FormCreate settles the folders and stored sizes, and
 * the first paint applies the stored colours and fills the list. SetForms links the dialog,
 * settings and search forms, any of which may be null. A build goes from NeuErstellenBtnClick
 * through the dialog to StartIndexRun. It then runs at once, or first waits for an external
 * drive-list builder watched by UeberwachTimerTimer; both ways end in RunBuild and FinishBuild,
 * while Timer1Timer shows the count.
 */
#include "app/forms/main_form.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QShortcut>
#include <QTimer>
#include <chrono>
#include <optional>

#include "app/forms/database_list.h"
#include "app/forms/delete_silently.h"
#include "app/forms/ok_bottom_dlg.h"
#include "app/forms/other_forms.h"
#include "app/settings/default_files.h"
#include "app/settings/qt/qt_text.h"
#include "search/forms/such_form.h"
#include "textlib/german_numbers.h"
#include "app/settings/colors.h"
#include "app/settings/registry.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "textlib/unicode.h"
#include "textlib/widestrings.h"
#include "textlib/wide/pause/machpause.h"
#include "widgets/palette.h"
#include "widgets/wide_control.h"
#include "ui_main_form.h"
// The engine's settings have a member named like Qt's keyword macro, which nothing below
// uses.
#undef slots
#include "app/index/index_run.h"

namespace app {
namespace {

// Single values under kRegistryKey; the result of a write is not checked here.
std::u16string Reg(std::u16string_view name) { return LeseRegKey(kRegistryKey, name); }
void WriteReg(std::u16string_view name, std::u16string_view value) { SchreibeRegKey(kRegistryKey, name, value); }

using textlib::Decimal;
using textlib::FormatThousands;
using textlib::SecondsToHms;

// A text that is no colour falls back to the fallback's colour, and then to a default-constructed
// RgbColor.
QColor ColorOr(std::u16string_view text, std::u16string_view fallback) {
  auto c = ColorFromText(text);
  if (!c) c = ColorFromText(fallback);
  return ToQColor(c.value_or(RgbColor{}));
}

// Adds one backslash unless the text already ends with one, so an empty folder becomes a lone
// backslash.
std::u16string WithTrailingBackslash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

// A path with no drive form falls back to C:\.
std::u16string DriveFormOf(const QString& posixPath) {
  return platform::DrivePath(QDir::cleanPath(posixPath).toStdString()).value_or(u"C:\\");
}

// The size is set in pixels, not points, and an empty family keeps the widget's own.
void SetPixelFont(QWidget* w, int pixels, bool bold, const QString& family = {}) {
  QFont f = w->font();
  if (!family.isEmpty()) f.setFamily(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  w->setFont(f);
}

// Brings the caption of a build to the file its count has reached.
void FlushBuildCaption(IndexStatus& status);

}  // namespace

// Entries are drawn as the list's own items are not: the glyph left of the text and the
// selection in a shade of the window's colour.
class ListGlyphDelegate : public QStyledItemDelegate {
 public:
  // Parented to the list, so Qt deletes it with the list. It keeps references to the form and the
  // list.
  ListGlyphDelegate(TMainForm_QY_HTML& owner, QListWidget& list)
      : QStyledItemDelegate(&list), owner_(owner), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QColor fill = selected ? owner_.SelectedEntryColor() : list_.palette().color(QPalette::Base);
    painter->fillRect(option.rect, fill);
    int textLeft = option.rect.left() + 2;
    const QPixmap& glyph = owner_.ListGlyph();
    if (!glyph.isNull()) {
      QPixmap shown = glyph;
      shown.setMask(glyph.createMaskFromColor(QColor(0xFF, 0, 0)));  // pure red is transparent
      painter->drawPixmap(option.rect.left() + 1, option.rect.top() + 1, shown);
      // With a glyph the text starts 4 pixels right of it, so a 16-pixel glyph puts it at left
      // plus 20. Without a glyph the text starts 2 pixels from the edge.
      textLeft = option.rect.left() + glyph.width() + 4;
    }
    painter->setFont(option.font);
    // A selection in a dark window colour takes white text.
    painter->setPen(selected ? widgets::ContrastingText(fill) : list_.palette().color(QPalette::Text));
    const QRect textRect(textLeft, option.rect.top() + 2, option.rect.right() - textLeft, option.rect.height() - 2);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
  }

 private:
  TMainForm_QY_HTML& owner_;
  QListWidget& list_;
};

// Sets sizes, fonts and the list glyph, creates six timers and the pause helper, builds the list's
// pop-up menu and its handlers, opens the message listener, and ends with FormCreate. The other
// forms are known only after SetForms.
TMainForm_QY_HTML::TMainForm_QY_HTML(ProgramState& state, const QStringList& arguments, QWidget* parent)
    : QWidget(parent), state_(state), ui(std::make_unique<Ui::TMainForm_QY_HTML>()) {
  ui->setupUi(this);
  // 900 by 504 is also the least size that resizeEvent enforces.
  setMinimumSize(900, 504);
  resize(906, 506);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  SetWidgetBackground(this, ColorOr(u"clActiveBorder", u"clSilver"));
  SetPixelFont(ui->ListBox1, 16, true, QStringLiteral("Arial Unicode MS"));
  SetPixelFont(ui->Label1, 15, true);
  SetPixelFont(ui->Label2, 15, true);
  // A pixel size from the form file is kept; a point-sized font reports -1 and gets 15 pixels.
  SetPixelFont(ui->GeduldLabel, ui->GeduldLabel->font().pixelSize() > 0 ? ui->GeduldLabel->font().pixelSize() : 15,
               true);
  SetWidgetBackground(ui->Panel1, QColor(0x80, 0x80, 0x80));
  SetWidgetTextColor(ui->SpeedButton1, Qt::white);
  SetPixelFont(ui->SpeedButton1, 20, true);
  SetPixelFont(ui->SpeedButton2, 20, true);
  ui->ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 23px; }"));
  // A placeholder picture of the list glyph until the forms carry their own pictures.
  QPixmap glyph(16, 16);
  glyph.fill(Qt::red);  // pure red is the transparent colour of the glyph
  {
    QPainter p(&glyph);
    p.fillRect(2, 3, 12, 10, QColor(0xF0, 0xC0, 0x40));
    p.setPen(QColor(0x80, 0x60, 0x10));
    p.drawRect(2, 3, 11, 9);
  }
  ui->Image2->setPixmap(glyph);

  // Intervals: busy dots every second, the count line every 0.2 seconds, the scanner check every
  // second, the builder watch every half second and the archive report every second. Timer2 gets
  // no interval and is not started here.
  gedultTimer_ = new QTimer(this);
  gedultTimer_->setObjectName(QStringLiteral("GedultTimer"));
  gedultTimer_->setInterval(1000);
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(200);
  checkDefenderTimer_ = new QTimer(this);
  checkDefenderTimer_->setObjectName(QStringLiteral("checkDefenderTimer"));
  checkDefenderTimer_->setInterval(1000);
  auto* timer2 = new QTimer(this);
  timer2->setObjectName(QStringLiteral("Timer2"));
  ueberwachTimer_ = new QTimer(this);
  ueberwachTimer_->setObjectName(QStringLiteral("UeberwachTimer"));
  ueberwachTimer_->setInterval(500);
  checkMHTAbbruchTimer_ = new QTimer(this);
  checkMHTAbbruchTimer_->setObjectName(QStringLiteral("CheckMHTAbbruchTimer"));
  checkMHTAbbruchTimer_->setInterval(1000);
  // Its Pause is handed to the dialog in SetForms and to each build's status in StartIndexRun.
  pause_ = new textlib::TMachPause(this);
  pause_->setObjectName(QStringLiteral("MachPause1"));
  pause_->SetInterval(1000);

  connect(gedultTimer_, &QTimer::timeout, this, &TMainForm_QY_HTML::GedultTimerTimer);
  connect(timer1_, &QTimer::timeout, this, &TMainForm_QY_HTML::Timer1Timer);
  connect(checkDefenderTimer_, &QTimer::timeout, this, &TMainForm_QY_HTML::checkDefenderTimerTimer);
  connect(timer2, &QTimer::timeout, this, &TMainForm_QY_HTML::Timer2Timer);
  connect(ueberwachTimer_, &QTimer::timeout, this, &TMainForm_QY_HTML::UeberwachTimerTimer);
  connect(checkMHTAbbruchTimer_, &QTimer::timeout, this, &TMainForm_QY_HTML::CheckMHTAbbruchTimerTimer);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* loeschen = popup_->addAction(QStringLiteral("Datenbank löschen"));
  loeschen->setObjectName(QStringLiteral("Datenbankloeschen1"));
  QAction* nurDaten =
      popup_->addAction(QStringLiteral("Nur die Ansi-, Utf8- und Unicode- Dokumente.txt u. Titelpositionen.txt löschen"));
  nurDaten->setObjectName(QStringLiteral("NurdieAnsiUtf8Unicodetxtlschen1"));
  // The action stays hidden, so the menu offers only the deletion of a whole database.
  nurDaten->setVisible(false);
  connect(loeschen, &QAction::triggered, this, &TMainForm_QY_HTML::Datenbankloeschen1Click);
  connect(nurDaten, &QAction::triggered, this, &TMainForm_QY_HTML::NurdieAnsiUtf8Unicodetxtlschen1Click);

  connect(ui->SpeedButton1, &QToolButton::clicked, this, &TMainForm_QY_HTML::SpeedButton1Click);
  connect(ui->SpeedButton2, &QToolButton::clicked, this, &TMainForm_QY_HTML::SpeedButton2Click);
  connect(ui->SuchenBtn, &QPushButton::clicked, this, &TMainForm_QY_HTML::SuchenBtnClick);
  connect(ui->NeuErstellenBtn, &QPushButton::clicked, this, &TMainForm_QY_HTML::NeuErstellenBtnClick);
  connect(ui->ErneutIndiziereBtn, &QPushButton::clicked, this, &TMainForm_QY_HTML::ErneutIndiziereBtnClick);
  connect(ui->BitBtn2, &QPushButton::clicked, this, &TMainForm_QY_HTML::BitBtn2Click);
  connect(ui->ListBox1, &QListWidget::itemClicked, this, &TMainForm_QY_HTML::ListBox1Click);
  // The delegate draws every row, and the viewport's filter catches right clicks for the menu.
  ui->ListBox1->setItemDelegate(new ListGlyphDelegate(*this, *ui->ListBox1));
  ui->ListBox1->viewport()->installEventFilter(this);
  // A double click on an entry searches it, just as the search button does.
  connect(ui->ListBox1, &QListWidget::itemDoubleClicked, this, &TMainForm_QY_HTML::SuchenBtnClick);

  // Other programs find this window by its title and post it message 5735.
  listener_ = std::make_unique<platform::WindowListener>();
  // With a valid listener the window is registered under its current title. Its messages are read
  // through DispatchWindowMessages whenever the listener's descriptor becomes readable.
  if (listener_->Valid()) {
    windowHandle_ = listener_->AddWindow(widgets::WideControlGetText(*this));
    listener_->SetHandler([this](const platform::WindowMessage& m) { ApplicationEvents1Message(m); });
    auto* notifier = new QSocketNotifier(listener_->Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TMainForm_QY_HTML::DispatchWindowMessages);
  } else if (const platform::FolderCheck& folder = listener_->FolderStatus(); !folder.Trusted()) {
    // The folder is refused, not used: say so, or the extractor's notice would be lost
    // without a word.
    platform::ShowMessageBox(FromQ(QString::fromStdString(folder.Text())) +
                                 u"\r\nAndere Programme von Quarry-HTML können dieses Fenster daher nicht finden.",
                             u"Quarry-HTML", platform::mb::Ok | platform::mb::IconWarning);
  }
  // Later titles, such as build captions and notices, are passed on, so the registration follows
  // the window's current title.
  connect(this, &QWidget::windowTitleChanged, this, &TMainForm_QY_HTML::PublishTitle);

  FormCreate(arguments);
}

// Runs the handlers for waiting messages, which end in ApplicationEvents1Message.
void TMainForm_QY_HTML::DispatchWindowMessages() { listener_->Dispatch(); }

void TMainForm_QY_HTML::PublishTitle(const QString& title) {
  // Does nothing when no window was registered.
  if (listener_ && windowHandle_) listener_->SetTitle(windowHandle_, FromQ(title));
}

TMainForm_QY_HTML::~TMainForm_QY_HTML() = default;

// Every form may be null. The settings form gets its ProgramWindows here, and the callbacks
// connect settings to sort controls, search to the settings dialog, and the dialog to the database
// names and the pause. The callbacks are set only when both forms of a pair exist.
void TMainForm_QY_HTML::SetForms(TOKBottomDlg* dialog, TEinstellform* settings, TSuchForm* search) {
  dialog_ = dialog;
  settings_ = settings;
  search_ = search;
  if (search_) search_->SetProgressView(this);
  if (settings_) settings_->SetWindows(this, dialog_, search_);
  if (settings_ && search_) {
    settings_->ShowSortControls = [search] { search->ShowSortControls(); };
    search_->ShowSettings = [this] { SpeedButton2Click(); };
  }
  if (dialog_) {
    dialog_->DatabaseNames = [this] { return DatabaseNames(); };
    dialog_->Pause = [this](int ms) { pause_->Pause(ms); };
  }
}

// Copies the list's entries in display order.
std::vector<std::u16string> TMainForm_QY_HTML::DatabaseNames() const {
  std::vector<std::u16string> names;
  const textlib::TUniStrings& entries = ui->ListBox1->Items();
  for (int i = 0; i < entries.Count(); ++i) names.push_back(entries[i]);
  return names;
}

// Creates BaseFolder plus folder unless it is already a directory. A failure, or a path with no
// POSIX form, only warns, and startup goes on.
void TMainForm_QY_HTML::CreateWorkFolder(std::u16string_view folder) {
  const std::u16string path = state_.BaseFolder + std::u16string(folder);
  const std::string posix = platform::PosixPath(path);
  auto st = platform::Stat(posix);
  if (st && st->isDirectory) return;
  if (posix.empty() || !platform::MakeDirectory(posix)) {
    platform::ShowMessageBox(u"Kann das Verzeichnis " + path + u" nicht anlegen!", u"Warnung",
                             platform::mb::Ok | platform::mb::IconWarning);
  }
}

void TMainForm_QY_HTML::FormCreate(const QStringList& arguments) {
  state_.IndexRunning = false;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TMainForm_QY_HTML::EscapePressed);

  // On a first run the initial values are written, and state_ gets the colour names those values
  // hold.
  if (IsFirstRun()) {
    if (std::u16string failure; !WriteFirstRunValues(&failure)) {
      platform::ShowMessageBox(u"Die Einstellungen konnten nicht gespeichert werden: " + failure, u"Quarry-HTML",
                               platform::mb::Ok | platform::mb::IconError);
    }
    state_.BackgroundColorName = "clHighlight";
    state_.HintColorName = "clWhite";
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // A screen up to 1024 pixels wide makes its own width the default width; wider screens leave
    // DefaultWidth as it was.
    if (screen->geometry().width() <= 1024) state_.DefaultWidth = screen->geometry().width();
  }

  state_.SearchedIndex = 0;
  state_.ClickedIndex = 0;
  widgets::WideControlSetText(*ui->Label1, u"");
  ui->Label2->clear();
  state_.IndexedFileCount = 0;
  state_.SearchHandoverText.clear();

  // Started with any parameter, the program lives in its own folder; without, in the
  // current directory.
  if (arguments.size() < 2 || arguments[1].isEmpty()) {
    state_.BaseFolder = DriveFormOf(QDir::currentPath());
  } else {
    state_.BaseFolder = DriveFormOf(QFileInfo(arguments[0]).absolutePath());
  }
  // BaseFolder always ends with a backslash, file names are appended to it directly, and its first
  // character serves as the drive letter.
  state_.BaseFolder = WithTrailingBackslash(state_.BaseFolder);
  state_.AddressFilePath = platform::WideToAnsi(state_.BaseFolder + u"Adressen_Webseiten.txt");
  state_.BaseDriveLetter = state_.BaseFolder[0];

  CreateWorkFolder(u"Datenbank");
  CreateWorkFolder(u"Datenbank\\Suchwoerterlisten");
  CreateWorkFolder(u"Datenbank\\Temp");
  // A fresh installation gets its lists; a user's own stay as they are.
  InstallDefaultFiles(state_.BaseFolder);

  const std::u16string control = Reg(reg::QuarryControl);
  if (!control.empty()) {
    // With its separator, like BaseFolder: file names are appended to it directly.
    state_.ControlFolder = WithTrailingBackslash(control);
    // Control mode is on when the control folder, in lower case, occurs anywhere in BaseFolder.
    // For example, control "D:\Q\" with base "D:\Q\Bin\" turns it on.
    state_.UseControlFolder = textlib::UnicodeLowerCase(state_.BaseFolder)
                                  .find(textlib::UnicodeLowerCase(state_.ControlFolder)) != std::u16string::npos;
  } else {
    state_.ControlFolder.clear();
    state_.UseControlFolder = false;
  }

  // Stored sizes, with defaults of 506 and 500 high and DefaultWidth wide. They are read after
  // DefaultWidth may have shrunk to the screen.
  state_.MainHeight = int(LeseRegInteger(reg::Hoehe, 506));
  state_.MainWidth = int(LeseRegInteger(reg::Weite, state_.DefaultWidth));
  state_.SearchHeight = int(LeseRegInteger(reg::SHoehe, 500));
  state_.SearchWidth = int(LeseRegInteger(reg::SWeite, state_.DefaultWidth));
}

void TMainForm_QY_HTML::EscapePressed() {
  // Esc cancels a running build as the cancel button does.
  if (state_.IndexRunning) BitBtn2Click();
}

void TMainForm_QY_HTML::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  FormPaint();
}

void TMainForm_QY_HTML::UpdateSearchButtonFont() {
  const int h = ui->SuchenBtn->height();
  // The point size depends on the button's height: over 60 pixels gives 16, over 44 gives 12,
  // anything less gives 10. A 50-pixel button gets 12.
  const int size = h > 60 ? 16 : h > 44 ? 12 : 10;
  // The font is set only on a change, because this runs in every paint.
  if (ui->SuchenBtn->font().pointSize() != size) {
    QFont f = ui->SuchenBtn->font();
    f.setPointSize(size);
    ui->SuchenBtn->setFont(f);
  }
}

void TMainForm_QY_HTML::FormPaint() {
  UpdateSearchButtonFont();
  // FirstPaintOnce runs once, at the first paint and not in the constructor, so forms given later
  // by SetForms are there to receive the stored settings.
  if (firstPaint_) {
    firstPaint_ = false;
    FirstPaintOnce();
  }
}

// Applies the stored browser, colours, hint colour and check boxes to every linked form, sizes the
// window, fills and selects the list, loads the pattern choices and the history, and sets the
// title by admin rights.
void TMainForm_QY_HTML::FirstPaintOnce() {
  widgets::WideControlSetText(*ui->GeduldLabel, u"");

  if (search_) search_->SetViewerFontSize(LeseViewerFontSize());

  const std::u16string browser = Reg(reg::Browser);
  // A missing browser setting is stored as "standard".
  if (!browser.empty()) {
    state_.BrowserSetting = platform::WideToAnsi(browser);
  } else {
    state_.BrowserSetting = "standard";
    WriteReg(reg::Browser, u"standard");
  }

  const std::u16string farbe = Reg(reg::Farbe);
  if (!farbe.empty()) {
    const QColor color = ColorOr(farbe, u"clHighlight");
    state_.BackgroundColorName = platform::WideToAnsi(farbe);
    SetWindowColor(color);
    if (search_) {
      // The search panel takes the window colour as SetWindowColor left it.
      search_->SetPanelColor(palette().color(QPalette::Window));
      search_->SetBackgroundColor(color);
    }
    if (settings_) settings_->SetBackgroundColor(color);
    if (dialog_) dialog_->SetBackgroundColor(color);
    // Image1 fills its background only when the stored colour equals 0xBBBBBB; SetWindowColor has
    // just switched it off.
    ui->Image1->setAutoFillBackground(ColorFromText(farbe) == FromColorRef(0xBBBBBB));
  } else {
    // Without a stored colour the highlight colour is shown, or blue if that cannot be read, but
    // nothing is written here; FormClose stores clHighlight.
    const QColor color = ColorOr(u"clHighlight", u"clBlue");
    SetWindowColor(color);
    if (settings_) settings_->SetBackgroundColor(color);
    if (search_) search_->SetBackgroundColor(color);
    if (dialog_) dialog_->SetBackgroundColor(color);
  }

  std::u16string hint = Reg(reg::HinweistextFarbe);
  if (hint.empty()) hint = u"clWhite";
  state_.HintColorName = platform::WideToAnsi(hint);
  const QColor hintColor = ColorOr(hint, u"clWhite");
  SetHintColor(hintColor);
  if (settings_) settings_->SetHintColor(hintColor);
  if (search_) search_->SetHintColor(hintColor);
  if (dialog_) dialog_->SetHintColor(hintColor);

  const std::u16string copy = Reg(reg::SuchwortInZwischenablage);
  // An empty stored value leaves the box as the form file set it.
  if (!copy.empty() && settings_) settings_->SetCopySearchText(copy == u"1");
  const std::u16string shortHint = Reg(reg::KurzhinweisImViewer);
  if (!shortHint.empty()) {
    if (settings_) settings_->SetShortHintInViewer(shortHint == u"1");
    if (search_) search_->SetMemoHintsShown(shortHint == u"1");
  }

  // The glyph is copied from Image2 once for the delegate and dropped again in FormClose.
  listGlyph_ = ui->Image2->pixmap();
  resize(state_.MainWidth, state_.MainHeight);

  LiesNamenDatenbanken();
  // The list is filled before the selection is restored, because the restored index is checked
  // against its count.
  RestoreSelection();

  // HistoryName comes from RestoreSelection and stays as it was when the list is empty.
  if (search_) search_->LoadSuggestions(state_.BaseFolder + state_.HistoryName + u"_Suchwoerterliste.txt");
  if (dialog_) dialog_->LoadPatternChoices(state_.BaseFolder + u"AuswahlEndungen.txt");

  // "&" marks the following letter as the button's shortcut.
  widgets::WideControlSetText(*ui->BitBtn2, u"Schli&eßen");
  state_.IsAdmin = platform::IsUserAdmin();
  widgets::WideControlSetText(*this, state_.IsAdmin ? u"Quarry-HTML - Mit Administratorberechtigung gestartet."
                                                    : u"  Quarry-HTML -  Die Suchmaschine für HTML-Dokumente.");
  if (search_) search_->resize(state_.SearchWidth, state_.SearchHeight);
  // A click on the restored entry loads its history into the search window.
  if (ui->ListBox1->count() > 0) ListBox1Click();
}

void TMainForm_QY_HTML::SetWindowColor(const QColor& color) {
  SetWidgetBackground(this, color);
  SetWidgetBackground(ui->Panel1, color);
  ui->Image1->setAutoFillBackground(false);
  // The tool bar's buttons are flat on the window's colour.
  for (QWidget* w : std::initializer_list<QWidget*>{ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Button, color);
    w->setPalette(p);
  }
}

void TMainForm_QY_HTML::SetHintColor(const QColor& color) {
  for (QWidget* w : std::initializer_list<QWidget*>{ui->SpeedButton1, ui->SpeedButton2, ui->Label1, ui->Label2,
                                                    ui->GeduldLabel}) {
    SetWidgetTextColor(w, color);
  }
  // The title button is disabled for good; Qt's greyed text is barely readable on the
  // window's colour, the text colour chosen for that colour is.
  QPalette p = ui->SpeedButton3->palette();
  p.setColor(QPalette::Disabled, QPalette::ButtonText, color);
  ui->SpeedButton3->setPalette(p);
}

// Only a stored index from 0 to count minus 1 is kept, and anything else becomes 0. An empty list
// leaves HistoryName and both indexes unchanged.
void TMainForm_QY_HTML::RestoreSelection() {
  const int count = ui->ListBox1->count();
  int64_t index = LeseRegInteger(reg::AusgewaehlteDatenbank, 0);
  if (index == count || index == -1 || index > count || index < -1) index = 0;
  if (count == 0) return;
  ui->ListBox1->setCurrentRow(int(index));
  state_.HistoryName = ui->ListBox1->Items()[int(index)];
  state_.SearchedIndex = int(index);
  state_.ClickedIndex = int(index);
}

void TMainForm_QY_HTML::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Below 900 by 504 the window is resized back up. That resize comes back here, and the tool bar
  // is placed then.
  if (height() < 504 || width() < 900) {
    resize(std::max(width(), 900), std::max(height(), 504));
    return;
  }
  PlaceToolBar();
}

// Puts the title button at the left, the two tool buttons at the right, and the separator between
// them. A 906-pixel window with 30-pixel buttons and a 200-pixel title gives 906 - 90 - 200 + 2 =
// 618 pixels of separator, so the buttons sit at 818 and 848.
void TMainForm_QY_HTML::PlaceToolBar() {
  const int sb1 = ui->SpeedButton1->width();
  const int sb3 = ui->SpeedButton3->width();
  const int separator = std::max(0, width() - 3 * sb1 - sb3 + 2);
  const int top = ui->SpeedButton1->y();
  ui->SpeedButton3->move(0, top);
  ui->ToolButton1->setGeometry(sb3, top, separator, ui->ToolButton1->height());
  ui->SpeedButton1->move(sb3 + separator, top);
  ui->SpeedButton2->move(sb3 + separator + sb1, top);
}

void TMainForm_QY_HTML::closeEvent(QCloseEvent* event) {
  // Once closing has been confirmed, a later close goes through without asking again.
  if (closed_) {
    event->accept();
    return;
  }
  if (platform::ShowMessageBox(u"Quarry-HTML wirklich schließen?", u"Quarry-HTML",
                               platform::mb::YesNo | platform::mb::IconQuestion) != platform::MsgResult::Yes) {
    event->ignore();
    return;
  }
  // Closing the window during a build cancels it: the database stays as it was.
  if (state_.IndexRunning && run_) {
    state_.CancelRequested = true;
    run_->RequestCancel();
  }
  FormClose();
  closed_ = true;
  event->accept();
}

void TMainForm_QY_HTML::FormClose() {
  const int count = ui->ListBox1->count();
  int index = ui->ListBox1->currentRow();
  // With rows but no current one, the first row is stored; an empty list stores -1.
  if (index == -1 && count > 0) index = 0;
  // One rewrite for all of them: a settings file that cannot be saved is reported once,
  // and never left with some of the values.
  std::vector<RegistryValue> values;
  values.push_back({std::u16string(reg::AusgewaehlteDatenbank), Decimal(index)});
  // A colour is written only when none is stored, so a chosen colour is never replaced.
  if (Reg(reg::Farbe).empty()) {
    values.push_back({std::u16string(reg::Farbe), u"clHighlight"});
    state_.BackgroundColorName = "clHighlight";
  }
  if (search_) values.push_back({std::u16string(reg::SchriftsizeTextViewer), Decimal(search_->ViewerFontSize())});
  values.push_back({std::u16string(reg::Hoehe), Decimal(height())});
  values.push_back({std::u16string(reg::Weite), Decimal(width())});
  // A minimised search window's size is not stored, so it is not used on the next start.
  if (search_ && !search_->SearchWindowMinimized()) {
    values.push_back({std::u16string(reg::SHoehe), Decimal(search_->height())});
    values.push_back({std::u16string(reg::SWeite), Decimal(search_->width())});
  }
  if (std::u16string failure; !SchreibeRegKeys(kRegistryKey, values, &failure)) {
    platform::ShowMessageBox(u"Die Einstellungen konnten nicht gespeichert werden: " + failure, u"Quarry-HTML",
                             platform::mb::Ok | platform::mb::IconError);
  }
  listGlyph_ = QPixmap();
  // Temp is emptied last, after the settings are written.
  EmptyTempFolder(state_.BaseFolder + u"Datenbank\\");
}

void TMainForm_QY_HTML::ApplicationEvents1Message(const platform::WindowMessage& message) {
  // Only the restart notice acts, and close() goes through closeEvent, which asks the user first.
  if (message.message == platform::kNoticeMessage && message.wParam == platform::kNoticeRestart) close();
}

// Each tick adds one dot, up to five dots separated by spaces. The sixth tick clears the label and
// starts over. The label is kept near the middle of the close button, level with Label1.
void TMainForm_QY_HTML::GedultTimerTimer() {
  ++busyDotCount_;
  const QPoint button = ui->BitBtn2->mapTo(this, QPoint(0, 0));
  const QPoint label = ui->Label1->mapTo(this, QPoint(0, 0));
  ui->GeduldLabel->move(button.x() + ui->BitBtn2->width() / 2 - 20, label.y() + 2);
  ui->GeduldLabel->raise();
  if (busyDotCount_ >= 6) {
    widgets::WideControlSetText(*ui->GeduldLabel, u"");
    busyDotCount_ = 0;
    return;
  }
  std::u16string dots;
  for (int i = 0; i < busyDotCount_; ++i) dots += i == 0 ? u"°" : u" °";
  widgets::WideControlSetText(*ui->GeduldLabel, dots);
}

int64_t TMainForm_QY_HTML::TickCount() {
  using namespace std::chrono;
  // A steady clock, so elapsed times do not jump when the wall clock is changed.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t TMainForm_QY_HTML::ElapsedSeconds(int64_t startTick, int64_t nowTick) {
  // Division truncates toward zero; a negative tick must go down to its whole second.
  auto wholeSeconds = [](int64_t tick) { return tick / 1000 - (tick % 1000 < 0 ? 1 : 0); };
  return wholeSeconds(nowTick) - wholeSeconds(startTick);
}

void TMainForm_QY_HTML::Timer1Timer() {
  // The run keeps the count: the files indexed so far out of those listed, the number
  // the caption names with its file. A finished run says how many it indexed, and of how
  // many when some were left out (a cancel, unreadable files, archives not extracted).
  std::u16string count = FormatThousands(state_.IndexedFileCount);
  if (run_) {
    const RunCounters& counters = run_->Counters();
    // Flushing first makes the held-back caption match the count shown below it.
    if (state_.IndexRunning && status_) FlushBuildCaption(*status_);
    state_.IndexedFileCount = counters.storedFiles;
    count = FormatThousands(counters.storedFiles);
    // "von" plus the listed count is shown while the build runs, and afterwards only when stored
    // and listed counts differ: 1200 von 1250 after a cancel, but just 1250 when every file was
    // stored.
    if (counters.listedFiles > 0 && (state_.IndexRunning || counters.storedFiles != counters.listedFiles))
      count += u" von " + FormatThousands(counters.listedFiles);
  }
  widgets::WideControlSetText(*ui->Label2, u"Anzahl Dateien:     " + count + u"     Zeit: " +
                                               SecondsToHms(ElapsedSeconds(state_.IndexStartTick, Ticks())));
}

void TMainForm_QY_HTML::StartVirusScannerNotice() {
  // Resets the count of checks each time a notice is started.
  defenderTicks_ = 0;
  checkDefenderTimer_->start();
}

void TMainForm_QY_HTML::checkDefenderTimerTimer() {
  // Without a scanner there is nothing to explain; the timer stops rather than rewrite the
  // caption every second for the rest of the session.
  if (!IsProcessRunning(virusScannerName_)) {
    checkDefenderTimer_->stop();
    defenderTicks_ = 0;
    return;
  }
  ++defenderTicks_;
  const std::u16string status = widgets::WideControlGetText(*ui->Label1);
  // After five ticks, or once the status says the build is done, the notice ends. The caption is
  // cleared, and unless the build is done the status line goes back to its plain build text.
  if (defenderTicks_ >= 5 || status.find(u"Fertig mit der Indizierung.") != std::u16string::npos) {
    checkDefenderTimer_->stop();
    defenderTicks_ = 0;
    widgets::WideControlSetText(*this, u"");
    if (status.find(u"Fertig mit der Indizierung") == std::u16string::npos) {
      widgets::WideControlSetText(*ui->Label1, state_.UpdateMode ? u"Datenbank wird aktualisiert."
                                                                    : u"Datenbank wird neu erstellt.");
    }
  }
  // From the second tick on, while the caption is not empty, the waiting notice goes into the
  // caption and the status line. Clearing the caption above ends this.
  if (defenderTicks_ >= 2 && !widgets::WideControlGetText(*this).empty()) {
    const std::u16string notice = u"Bitte Geduld! Windows Defender überprüft gerade Quarry.";
    widgets::WideControlSetText(*this, notice);
    widgets::WideControlSetText(*ui->Label1, (state_.UpdateMode ? u"Datenbank wird aktualisiert. "
                                                                : u"Datenbank wird neu erstellt. ") +
                                                 notice);
  }
}

void TMainForm_QY_HTML::Timer2Timer() {}  // never enabled

bool TMainForm_QY_HTML::IsProcessRunning(std::u16string_view name) { return platform::IsProcessRunning(name); }

void TMainForm_QY_HTML::SpeedButton1Click() {
  // The manual is looked for in BaseFolder. A missing file and an opener that fails to start get
  // different messages.
  const std::u16string manual = state_.BaseFolder + u"Quarry_HTML.pdf";
  const auto st = platform::Stat(platform::PosixPath(manual));
  if (!st || !st->isRegular) {
    platform::ShowMessageBox(u"Die Anleitung \"" + manual + u"\" wurde nicht gefunden.\r\nSie wird mit "
                             u"QUARRY_HTML in den Basisordner installiert (scripts/run).",
                             u"Information", platform::mb::Ok | platform::mb::IconInformation);
    return;
  }
  if (!platform::ShellExecute(u"open", manual).Ok())
    platform::ShowMessageBox(u"Die Anleitung \"" + manual + u"\" kann nicht geöffnet werden: Das Programm "
                             u"\"xdg-open\" (Paket xdg-utils) ist nicht installiert.",
                             u"Warnung", platform::mb::Ok | platform::mb::IconWarning);
}

void TMainForm_QY_HTML::SpeedButton2Click() {
  if (settings_) settings_->exec();
}

void TMainForm_QY_HTML::ProgrammNeuStarten() {
  // Restarts the executable, given in drive form, with the argument "restart" and BaseFolder as
  // its working folder. Because it has an argument, the new instance takes its own folder as base.
  // RunAs is used when this instance runs as admin, and nothing happens when the path has no drive
  // form.
  const auto self = platform::DrivePath(platform::OwnExecutablePath());
  if (!self) return;
  platform::ShellExecute(state_.IsAdmin ? u"RunAs" : u"open", *self, u"restart", state_.BaseFolder);
}

// ---- Create and update driver

namespace {

// The main window's side of a build run.
class MainIndexStatus : public IndexStatus {
 public:
  MainIndexStatus(TMainForm_QY_HTML& form, std::function<void(int)> pause) : form_(form), pause_(std::move(pause)) {}
  // The caption names every stored file; shown at most about 20 times a second (each
  // title is a round trip to the window system, which cost more than the indexing). An
  // empty caption and a notice before a long file always show at once.
  void SetCaption(std::u16string_view text) override {
    const int64_t now = form_.Ticks();
    // A caption is held back when it is not empty, does not start with "Bitte Geduld", and comes
    // within 50 ms of the last one shown. Only the newest held caption is kept. Captions at 0, 20
    // and 40 ms show the first; the 40 ms one waits for Flush or a later call.
    if (!text.empty() && !text.starts_with(u"Bitte Geduld") && now - captionShown_ < kCaptionIntervalMs) {
      pending_ = text;
      return;
    }
    captionShown_ = now;
    pending_.reset();
    widgets::WideControlSetText(form_, text);
  }
  // Shows a caption held back by the interval, so the caption names the file the count
  // beside it has reached.
  void Flush() {
    if (!pending_) return;
    captionShown_ = form_.Ticks();
    widgets::WideControlSetText(form_, *pending_);
    pending_.reset();
  }
  void SetStatusText(std::u16string_view text) override { widgets::WideControlSetText(*form_.Form().Label1, text); }
  std::u16string StatusText() const override { return widgets::WideControlGetText(*form_.Form().Label1); }
  void SetCancelButton(std::u16string_view caption, bool enabled) override {
    widgets::WideControlSetText(*form_.Form().BitBtn2, caption);
    form_.Form().BitBtn2->setEnabled(enabled);
  }
  void StartVirusScannerNotice() override { form_.StartVirusScannerNotice(); }
  void StartStatusTimer() override { form_.Timer1().start(); }
  void StartInterruptionReport() override { form_.CheckMHTAbbruchTimer().start(); }
  void Pause(int milliseconds) override { pause_(milliseconds); }
  int64_t TickCount() const override { return form_.Ticks(); }

 private:
  static constexpr int64_t kCaptionIntervalMs = 50;
  TMainForm_QY_HTML& form_;
  std::function<void(int)> pause_;
  // Starts far in the past so the first caption always shows; halving INT64_MIN keeps the
  // subtraction in SetCaption from overflowing for ordinary tick values.
  int64_t captionShown_ = INT64_MIN / 2;
  std::optional<std::u16string> pending_;
};

void FlushBuildCaption(IndexStatus& status) {
  // Only a MainIndexStatus holds back captions, so any other status is left alone.
  if (auto* main = dynamic_cast<MainIndexStatus*>(&status)) main->Flush();
}

bool Exists(std::u16string_view drivePath) {
  auto st = platform::Stat(platform::PosixPath(drivePath));
  // True only for an existing regular file.
  return st && st->isRegular;
}

// Words between the delimiters; runs of delimiters give no empty words.
std::vector<std::u16string> Words(std::u16string_view text, std::u16string_view delimiters) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : text) {
    if (delimiters.find(c) != std::u16string_view::npos) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Only a to z change; all other characters stay.
std::u16string UpperAsciiLetters(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

// Splits the trimmed field at '*' and '.' into at most five words. Each slot then becomes a
// lower-case, trimmed extension with a leading dot. "*.HTM *.Html" gives ".htm" and ".html", and
// the three empty slots become ".".
std::array<std::u16string, 5> ExtensionSlots(std::u16string_view field) {
  std::array<std::u16string, 5> result;
  const auto words = Words(textlib::UnicodeTrim(field), u"*.");
  for (size_t i = 0; i < result.size() && i < words.size(); ++i) result[i] = words[i];
  for (auto& slot : result) {
    if (slot.find(u'.') == std::u16string::npos) slot = u"." + textlib::UnicodeTrim(textlib::UnicodeLowerCase(slot));
  }
  return result;
}

// The builder in the control folder is used when control mode is on and the file exists there;
// otherwise the one in BaseFolder.
std::u16string TMainForm_QY_HTML::ManifesterFile() const {
  if (state_.UseControlFolder) {
    const std::u16string inControl = state_.ControlFolder + u"Manifester";
    if (Exists(inControl)) return inControl;
  }
  return state_.BaseFolder + u"Manifester";
}

void TMainForm_QY_HTML::SetActionButtons(bool enabled) {
  ui->SuchenBtn->setEnabled(enabled);
  ui->NeuErstellenBtn->setEnabled(enabled);
  ui->ErneutIndiziereBtn->setEnabled(enabled);
}

// Counts the lines starting with '*' in the database's resume file. A missing or unreadable file
// gives -1, and a file with no marked lines gives 0.
int64_t TMainForm_QY_HTML::FinishedArchiveCount() const {
  const std::u16string resume = DbFolder() + state_.CurrentDbName + u"_mht_temp.dat";
  textlib::TWideStringList lines;
  if (!Exists(resume)) return -1;
  try {
    lines.LoadFromFile(resume);
  } catch (const textlib::Exception&) {
    return -1;
  }
  int64_t count = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    if (!lines[i].empty() && lines[i][0] == u'*') ++count;
  }
  return count;
}

void TMainForm_QY_HTML::NeuErstellenBtnClick() {
  if (!dialog_) return;
  ResetForNewBuild();
  // In update mode the dialog is filled from the selected database before it is shown.
  if (state_.UpdateMode) FillDialogForUpdate();
  if (!AskForDatabase()) return;
  StartBuildClock();
  const auto extSlots = ExtensionSlots(dialog_->ExtensionField());
  AddNewExtensionChoices(extSlots);
  const char16_t driveLetter = StartIndexRun(extSlots);
  // When a drive list must be built first, the build goes on later from UeberwachTimerTimer.
  // Otherwise it runs here and is finished before this returns.
  if (state_.BuildMasterList) {
    StartDriveListBuilder(driveLetter);
    return;
  }
  SetActionButtons(false);
  RunBuild();
  // This text is used only when an interrupted archive run was resumed.
  FinishBuild(u"MHT/EML-Dateien - Fertig mit der abgebrochenen Indizierung. Es wurden ");
}

void TMainForm_QY_HTML::ResetForNewBuild() {
  // Temp is emptied before the dialog, and again after it in AskForDatabase.
  EmptyTempFolder(DbFolder());
  if (search_) search_->ClearSuggestions();
  state_.PathListOnly = false;

  windowSeen_ = listDone_ = false;
  state_.IndexedFileCount = 0;
  state_.CancelRequested = false;
  resumeAnswer_ = false;
  dialog_->SetFolderField(u"");
  dialog_->SetNameField(u"");
  widgets::WideControlSetText(*ui->Label1, u"");
  ui->Label2->clear();
  dialog_->HideImage();
}

// The selected database's name, folder and extensions; an interrupted archive run can be
// resumed.
void TMainForm_QY_HTML::FillDialogForUpdate() {
  for (int i = 0; i < ui->ListBox1->count(); ++i) {
    // When several entries are selected, the last one wins.
    if (ui->ListBox1->item(i)->isSelected()) state_.CurrentDbName = ui->ListBox1->Items()[i];
  }
  const std::u16string resume = DbFolder() + state_.CurrentDbName + u"_mht_temp.dat";
  if (auto st = platform::Stat(platform::PosixPath(resume)); st && st->isRegular) {
    // Local time with daylight saving, as the user's clock showed it.
    const QString when = QDateTime::fromSecsSinceEpoch(st->mtimeSeconds)
                             .toLocalTime()
                             .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const std::u16string question = u"MHT/EML-Dateien - Möchten Sie dort weitermachen wo Sie am " + FromQ(when) +
                                    u" abgebrochen haben?\r\nWenn Nein gehen die bisher indizierten Daten "
                                    u"verloren. ";
    if (platform::ShowMessageBox(question, u"Bestätigung", platform::mb::YesNo | platform::mb::IconQuestion) ==
        platform::MsgResult::Yes) {
      resumeAnswer_ = true;
    } else {
      // Answering no deletes the resume file, so nothing of the earlier run is taken up.
      platform::RemoveFile(platform::PosixPath(resume));
    }
  }
  std::u16string header = ReadDatHeaderPath(DbFolder() + state_.CurrentDbName + u".dat");
  std::u16string extensions;
  // The header holds the folder and then the patterns from the first "*." on. A header "X *.htm"
  // gives the folder "X", trimmed, and the patterns shown as "*.HTM".
  if (const size_t star = header.find(u"*."); star != std::u16string::npos) {
    extensions = header.substr(star);
    header.resize(star);
  }
  dialog_->SetNameField(state_.CurrentDbName);
  dialog_->SetFolderField(textlib::UnicodeTrim(header));
  dialog_->SetExtensionField(UpperAsciiLetters(extensions));
}

bool TMainForm_QY_HTML::AskForDatabase() {
  // ShowNewDatabaseDialog, when it is set, takes the place of exec().
  const bool ok = ShowNewDatabaseDialog ? ShowNewDatabaseDialog(*dialog_) : dialog_->exec() == QDialog::Accepted;
  // Temp is emptied whether the dialog was accepted or not.
  EmptyTempFolder(DbFolder());
  if (!ok) {
    // A cancelled dialog stops the count timer and leaves update mode.
    timer1_->stop();
    state_.UpdateMode = false;
  }
  return ok;
}

void TMainForm_QY_HTML::StartBuildClock() {
  state_.IndexedFileCount = 0;
  // The count line measures from this tick.
  state_.IndexStartTick = Ticks();
  timer1_->start();
  gedultTimer_->start();
  PlaceGeduldLabel();
}

// Extensions not offered yet join the dialog's choices and their file.
void TMainForm_QY_HTML::AddNewExtensionChoices(const std::array<std::u16string, 5>& extSlots) {
  std::vector<std::u16string> choices = dialog_->PatternChoices();
  // binary_search needs the choices sorted, and inserting at upper_bound keeps the copy sorted as
  // new patterns join.
  std::sort(choices.begin(), choices.end());
  bool changed = false;
  for (const auto& slot : extSlots) {
    const std::u16string pattern = u"*" + slot;
    if (std::binary_search(choices.begin(), choices.end(), pattern)) continue;
    // Slots shorter than two characters, such as a lone ".", are not offered.
    if (textlib::UnicodeTrim(slot).size() > 1) {
      dialog_->AddPatternChoice(pattern);
      choices.insert(std::upper_bound(choices.begin(), choices.end(), pattern), pattern);
      changed = true;
    }
  }
  if (changed) {
    textlib::TWideStringList lines;
    for (const auto& item : dialog_->PatternChoices()) lines.Add(item);
    try {
      // Patterns are saved in the dialog's order, not the sorted copy's.
      lines.SaveToFile(state_.BaseFolder + u"AuswahlEndungen.txt");
    } catch (const textlib::Exception&) {
      // The choices are a convenience; the build goes on without them.
    }
  }
}

char16_t TMainForm_QY_HTML::StartIndexRun(const std::array<std::u16string, 5>& extSlots) {
  widgets::WideControlSetText(*ui->Label1, state_.UpdateMode ? u"Datenbank wird aktualisiert."
                                                                  : u"Datenbank wird neu erstellt.");
  const std::u16string folder = dialog_->FolderField();
  // The drive letter is the folder's first character, or the base drive when the folder is empty.
  const char16_t driveLetter = folder.empty() ? state_.BaseDriveLetter : folder[0];
  state_.IndexRunning = true;

  IndexSettings settings;
  settings.baseFolder = state_.BaseFolder;
  settings.controlFolder = state_.ControlFolder;
  settings.useControlFolder = state_.UseControlFolder;
  settings.dbName = dialog_->NameField();
  settings.folder = folder;
  settings.driveLetter = driveLetter;
  settings.slots = extSlots;
  settings.resumeAnswer = resumeAnswer_;
  settings.pathListOnly = state_.PathListOnly;
  state_.CurrentDbName = settings.dbName;
  // The old run goes before its status is replaced, because the run holds a reference to that
  // status.
  run_.reset();
  status_ = std::make_unique<MainIndexStatus>(*this, [this](int ms) { pause_->Pause(ms); });
  run_ = std::make_unique<IndexRun>(std::move(settings), *status_);
  run_->MarkStart();
  return driveLetter;
}

void TMainForm_QY_HTML::StartDriveListBuilder(char16_t driveLetter) {
  watchTicks_ = 0;
  // The run's settings record that it waits for the builder and follows it.
  run_->Settings().watchTimerRunning = true;
  run_->Settings().afterFileListBuilder = true;
  ueberwachTimer_->start();
  const std::u16string working = state_.UseControlFolder ? state_.ControlFolder : state_.BaseFolder;
  // The builder is started elevated with "open" and the drive letter, working in the control
  // folder or the base folder.
  const auto started = platform::ShellExecute(u"RunAs", ManifesterFile(),
                                              u"open " + std::u16string(1, driveLetter), working);
  // Its pid, or 0 when it did not start, is what UeberwachTimerTimer watches.
  manifesterPid_ = started.Ok() ? started.pid : 0;
  if (!started.Ok()) {
    // An error number of 0 is reported as ENOENT.
    DriveListNotMade(DriveListBuilderFailureText(ManifesterFile(), started.error != 0 ? started.error : ENOENT, 0),
                     kDriveListBuilderFailedStatus, platform::mb::IconError);
    return;
  }
  // Without an elevation prompt the builder runs from its start: it counts as seen, so
  // a builder that is done before the first tick starts the build instead of timing
  // out after a minute (unless a test says what is seen).
  if (!ManifesterWindowSeen) windowSeen_ = true;
}

void TMainForm_QY_HTML::RunBuild() {
  // Returns when the build has ended, and its outcome decides what FinishBuild reports.
  buildOutcome_ = run_->LiesDieListeEin();
  state_.IndexRunning = false;
  // The count is set to the listed files here; Timer1Timer in FinishBuild then shows the stored
  // and listed counts.
  state_.IndexedFileCount = run_->Counters().listedFiles;
}

void TMainForm_QY_HTML::FinishBuild(std::u16string_view resumeText) {
  // The count line's last word is the run's end, not its last tick.
  Timer1Timer();
  // A build that changed nothing (the folder or the drive list missing, a write failed,
  // another build running, a cancel) keeps the status text that says so, and so does one
  // whose archives were not all extracted: nothing is "Fertig".
  const bool finished = buildOutcome_ == BuildOutcome::Done;
  if (!state_.PathListOnly && finished) widgets::WideControlSetText(*ui->Label1, u"Fertig mit der Indizierung.");
  widgets::WideControlSetText(*this, u"");
  widgets::WideControlSetText(*ui->GeduldLabel, u"");
  gedultTimer_->stop();
  // For a finished build: without a resume the text is the plain finish; with a resume and a
  // readable resume file it gives the archive count; a path-list build always ends with its own
  // text. A resume whose file cannot be read keeps the finish text set above.
  if (finished) {
    const int64_t archives = resumeAnswer_ ? FinishedArchiveCount() : -1;
    if (resumeAnswer_ && archives >= 0) {
      widgets::WideControlSetText(*ui->Label1, std::u16string(resumeText) + Decimal(archives) + u" Dateien indiziert.");
    } else if (!resumeAnswer_) {
      widgets::WideControlSetText(*ui->Label1, u"Fertig mit der Indizierung.");
    }
    if (state_.PathListOnly) {
      widgets::WideControlSetText(*ui->Label1, u"Fertig mit der Indizierung (nur Pfadliste wurde erstellt).");
    }
  }
  // Refilling the list selects the database just built and loads its history.
  LiesNamenDatenbanken();
  SetActionButtons(true);
  ui->BitBtn2->setEnabled(true);
  timer1_->stop();
  state_.UpdateMode = false;
}

void TMainForm_QY_HTML::aktualisieren1Click() {
  // While this flag is set the close button cancels the rebuild. It is cleared on return, which
  // comes after a direct build has finished or after the builder has been started.
  updating_ = true;
  state_.IndexedFileCount = 0;
  bool selected = false;
  for (int i = 0; i < ui->ListBox1->count(); ++i) {
    if (!ui->ListBox1->item(i)->isSelected()) continue;
    state_.CurrentDbName = ui->ListBox1->Items()[i];
    selected = true;
  }
  // With no selection the message depends on whether the list has entries at all.
  if (!selected) {
    platform::ShowMessageBox(
        ui->ListBox1->count() > 0
            ? u"Sie müssen zuerst eine Datenbank auswählen! Mit linker Maustaste anklicken!"
            : u"Es existiert noch keine Datenbank! Betätigen Sie bitte den Schalter \"Neue Datenbank erstellen\".",
        u"Information", platform::mb::Ok | platform::mb::IconInformation);
  } else {
    state_.UpdateMode = true;
    NeuErstellenBtnClick();
  }
  updating_ = false;
}

void TMainForm_QY_HTML::ErneutIndiziereBtnClick() {
  state_.CancelRequested = false;
  state_.PathListOnly = false;
  aktualisieren1Click();
  widgets::WideControlSetText(*ui->BitBtn2, u"Schli&eßen");
}

// Each half second checks whether the builder is still alive. While it is, the caption is cleared
// and the builder counts as seen. Once it is gone after being seen, the list counts as done; if it
// was never seen, the wait runs out after a minute. When the list is done, the timer stops, the
// exit status is checked and the build runs.
void TMainForm_QY_HTML::UeberwachTimerTimer() {
  const bool seen = ManifesterWindowSeen ? ManifesterWindowSeen()
                                         : manifesterPid_ > 0 && platform::IsProcessAlive(manifesterPid_);
  if (seen) {
    widgets::WideControlSetText(*this, u"");
    windowSeen_ = true;
  } else {
    SetActionButtons(false);
    ui->BitBtn2->setEnabled(false);
    widgets::WideControlSetText(*this, u"Quarry-HTML wartet auf Erstellung der Hauptdatei-Liste! " +
                                           (run_ ? run_->ElapsedText() : std::u16string()));
    if (windowSeen_) {
      listDone_ = true;
      watchTicks_ = 0;
      ui->BitBtn2->setEnabled(true);
    } else if (++watchTicks_ > 119) {
      DriveListNotMade(
          u"Die Vorgabezeit ist überschritten! Das Programm \"Manifester\" hat die Hauptdatei-Liste nicht erstellt. "
          u"Prüfen Sie, ob \"Manifester\" neben \"QUARRY_HTML\" im Basisordner liegt, denn das aktuelle "
          u"Indizieren ist leider gescheitert!",
          u"\"Manifester\" wurde abgebrochen oder Vorgabezeit überschritten!", platform::mb::IconWarning);
      // -1 marks the timeout; DriveListNotMade has already stopped the timer.
      watchTicks_ = -1;
      return;
    }
  }
  if (windowSeen_ && listDone_) {
    widgets::WideControlSetText(*this, u"");
    ueberwachTimer_->stop();
    if (!run_) return;
    // The list is new only when the builder says so by its exit status; a failed one may
    // have left the list of an earlier run, which the build must not take for the drive.
    if (manifesterPid_ > 0) {
      const std::optional<platform::ProcessExit> ended = platform::WaitForProcess(manifesterPid_, 10000);
      manifesterPid_ = 0;
      // A normal exit gives its code, any other end gives 128 plus the reported code, and no end
      // within 10 seconds gives -1. Only 0 lets the build go on.
      const int exitStatus = !ended ? -1 : ended->exited ? ended->code : 128 + ended->code;
      if (exitStatus != 0) {
        DriveListNotMade(DriveListBuilderFailureText(ManifesterFile(), 0, exitStatus), kDriveListBuilderFailedStatus,
                         platform::mb::IconError);
        return;
      }
    }
    run_->Settings().watchTimerRunning = false;
    const std::u16string folder = dialog_ ? dialog_->FolderField() : std::u16string();
    // The folder's first letter, when set, replaces the drive letter the run started with.
    if (!folder.empty()) run_->Settings().driveLetter = folder[0];
    RunBuild();
    FinishBuild(u"Fertig mit der abgebrochenen Indizierung. Es wurden ");
    widgets::WideControlSetText(*this, u"");
    widgets::WideControlSetText(*ui->GeduldLabel, u"");
    gedultTimer_->stop();
    timer1_->stop();
  }
}

// Undoes a build that never ran. It stops the timers, resets the flags, says why in the status
// line and a message box, turns the buttons back on and drops the run.
void TMainForm_QY_HTML::DriveListNotMade(const std::u16string& message, std::u16string_view status, uint32_t icon) {
  timer1_->stop();
  ueberwachTimer_->stop();
  gedultTimer_->stop();
  watchTicks_ = 0;
  widgets::WideControlSetText(*this, u"");
  widgets::WideControlSetText(*ui->GeduldLabel, u"");
  state_.IndexRunning = false;
  updating_ = false;
  const QPoint button = ui->BitBtn2->mapTo(this, QPoint(0, 0));
  ui->GeduldLabel->move(button.x() + ui->BitBtn2->width() - 10, ui->GeduldLabel->y());
  widgets::WideControlSetText(*ui->Label1, status);
  platform::ShowMessageBox(message, u"Quarry-HTML", platform::mb::Ok | icon);
  SetActionButtons(true);
  ui->BitBtn2->setEnabled(true);
  state_.UpdateMode = false;
  run_.reset();
}

void TMainForm_QY_HTML::CheckMHTAbbruchTimerTimer() {
  // Reports only once, on the first tick at which the resume file can be read, and then stops.
  const int64_t finished = FinishedArchiveCount();
  if (finished < 0) return;
  widgets::WideControlSetText(*ui->Label1,
                              run_ && run_->ExtractionResumed()
                                  ? u"MHT/EML-Dateien - Es geht weiter nach abgebrochener Indizierung."
                                  : u"MHT/EML-Dateien - Abgebrochene Indizierung. Es wurden " + Decimal(finished) +
                                        u" Dateien indiziert.");
  checkMHTAbbruchTimer_->stop();
}

// One button closes or cancels. With nothing running it closes the window; otherwise it cancels
// each activity that is running, an update, a search or a build, setting the cancel flags.
void TMainForm_QY_HTML::BitBtn2Click() {
  if (!state_.IndexRunning && !state_.Searching && !updating_) {
    close();
    return;
  }
  if (updating_) {
    widgets::WideControlSetText(*ui->Label1, u"Aktualisierung wurde abgebrochen! ");
    state_.CancelRequested = true;
    if (run_) run_->RequestCancel();
    updating_ = false;
  }
  if (state_.Searching) {
    widgets::WideControlSetText(*ui->BitBtn2, u"Schli&eßen");
    state_.CancelRequested = true;
    state_.Searching = false;
  }
  if (state_.IndexRunning) {
    // The run ends at once and says whether a database was kept.
    widgets::WideControlSetText(*ui->Label1, u"Indizierung wurde abgebrochen!");
    state_.CancelRequested = true;
    if (run_) run_->RequestCancel();
    state_.IndexRunning = false;
    ui->BitBtn2->setEnabled(false);
  }
  // A status saying a run finished turns the buttons back on.
  if (widgets::WideControlGetText(*ui->Label1).find(u"Fertig mit der") != std::u16string::npos) {
    SetActionButtons(true);
    ui->BitBtn2->setEnabled(true);
  }
}

// ---- Database list, search hand-off and deletion

QColor TMainForm_QY_HTML::SelectedEntryColor() const {
  // Follows the current window colour, so the selection's shade changes with it without any other
  // call.
  return ToQColor(ShadeColor(FromQColor(palette().color(QPalette::Window)), -7));
}

bool TMainForm_QY_HTML::eventFilter(QObject* watched, QEvent* event) {
  // ListBox1MouseDown: the right button opens the pop-up menu beside the cursor.
  if (watched == ui->ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      // No menu opens on an empty list. The right press is consumed either way, so it never
      // reaches the list.
      if (ui->ListBox1->count() > 0) popup_->popup(mouse->globalPosition().toPoint() + QPoint(10, 10));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm_QY_HTML::PlaceGeduldLabel() {
  const QPoint button = ui->BitBtn2->mapTo(this, QPoint(0, 0));
  // Centres the busy label on the close button horizontally and keeps its height.
  ui->GeduldLabel->move(button.x() + ui->BitBtn2->width() / 2 - 20, ui->GeduldLabel->y());
}

void TMainForm_QY_HTML::SearchStarting() {
  widgets::WideControlSetText(*ui->Label1, u"Suche läuft...");
  gedultTimer_->start();
  PlaceGeduldLabel();
  // Lets the status line show before the search takes the thread.
  pause_->Pause(200);
}

void TMainForm_QY_HTML::SearchStopped() {
  gedultTimer_->stop();
  // Otherwise the last dots stay until the next run.
  widgets::WideControlSetText(*ui->GeduldLabel, u"");
}

void TMainForm_QY_HTML::SearchFinished() { widgets::WideControlSetText(*ui->Label1, u""); }

// In update mode the stored row is selected when it is in range, otherwise row 0, and no click
// follows. Otherwise the entry exactly equal to the dialog's name is selected and clicked.
void TMainForm_QY_HTML::LiesNamenDatenbanken() {
  textlib::TUniStrings& entries = ui->ListBox1->Items();
  entries.BeginUpdate();
  entries.Clear();
  for (const auto& name : DatabaseNamesIn(DbFolder())) entries.Add(name);
  entries.EndUpdate();
  const int count = entries.Count();
  const int64_t stored = LeseRegInteger(reg::AusgewaehlteDatenbank, 0);
  if (state_.UpdateMode) {
    if (count > 0) ui->ListBox1->setCurrentRow(stored >= 0 && stored < count ? int(stored) : 0);
    return;
  }
  const std::u16string built = dialog_ ? dialog_->NameField() : std::u16string();
  if (built.empty()) return;
  // Exactly the database just built, not every name that contains it.
  for (int i = 0; i < count; ++i) {
    if (entries[i] == built) {
      ui->ListBox1->setCurrentRow(i);
      ListBox1Click();
      break;
    }
  }
}

void TMainForm_QY_HTML::ListBox1Click() {
  // Clears the viewer, stores the row as the selection and, when the overall history file exists,
  // loads it greyed into the suggestions.
  state_.MemoFilled = false;
  if (search_) search_->CloseViewerDocument();
  const int index = ui->ListBox1->currentRow();
  // With no current row only the viewer is cleared.
  if (index < 0) return;
  state_.ClickedIndex = index;
  state_.HistoryName = ui->ListBox1->Items()[index];
  WriteReg(reg::AusgewaehlteDatenbank, Decimal(index));
  state_.BookmarkPos = 0;
  state_.BrowsedKind.reset();
  if (!search_) return;
  search_->ResetBrowsingView();
  search_->ClearSuggestions();
  const std::u16string history = HistoryFolder() + state_.HistoryName + u"_Gesamt_OhneDB_Suchwoerterliste.txt";
  auto st = platform::Stat(platform::PosixPath(history));
  if (st && st->isRegular) {
    search_->LoadSuggestions(history);
    search_->SetSuggestionsColor(QColor(0x80, 0x80, 0x80));
  }
}

void TMainForm_QY_HTML::SuchenBtnClick() {
  if (state_.ViewerWasOpen) {
    if (search_) {
      search_->CloseViewerDocument();
      search_->ResetBrowsingView();
    }
    state_.ViewerWasOpen = false;
  }
  widgets::WideControlSetText(*ui->Label1, u"");
  ui->Label2->clear();
  // Makes BaseFolder the process's current directory for the search.
  QDir::setCurrent(QString::fromStdString(platform::PosixPath(state_.BaseFolder)));
  state_.Searching = true;
  const app::ClearOnExit searching(state_.Searching);

  int selectedCount = 0;
  // With several rows selected, the last one names the database.
  for (int i = 0; i < ui->ListBox1->count(); ++i) {
    if (!ui->ListBox1->item(i)->isSelected()) continue;
    state_.CurrentDbName = ui->ListBox1->Items()[i];
    ++selectedCount;
  }
  if (selectedCount == 0) {
    platform::ShowMessageBox(ui->ListBox1->count() > 0
                                 ? u"Markieren Sie eine Datenbank und betätigen Sie dann nochmal den Suchen Schalter!"
                                 : u"Es existiert noch keine Datenbank! ",
                             u"Information", platform::mb::Ok | platform::mb::IconInformation);
    return;
  }
  if (!search_) {
    return;
  }

  // A text handed over by another program: from the file, or read from it already when
  // the program was activated.
  if (state_.UseControlFolder) search_->TakeHandoverFile();
  if (!state_.SearchHandoverText.empty()) {
    search_->SetSearchText(state_.SearchHandoverText);
    search_->SetPositionCaption(u"DB: \"" + state_.CurrentDbName + u"\"  Position: ");
    state_.SearchHandoverText.clear();
  } else {
    search_->SetSearchText(u"");
  }
  // Switching to another database clears the search inside the open document.
  if (state_.ClickedIndex != state_.SearchedIndex) {
    search_->ClearInDocumentSearch();
    state_.SearchedIndex = state_.ClickedIndex;
  }
  if (state_.MemoFilled) {
    search_->SetPositionCaption(state_.ViewCaptionPrefix + u"DB: \"" + state_.CurrentDbName + u"\"" +
                                (state_.SortedListShown ? u"" : u"  Position: "));
  }

  search_->HideSuggestions();
  const bool ok = ShowSearchWindow ? ShowSearchWindow(*search_) : search_->exec() == QDialog::Accepted;
  if (!ok) {
    // Nothing was searched: the close button must close again, not cancel a search.
    return;
  }

  const std::u16string text = search_->SearchText();
  // A text that is blank after trimming searches nothing.
  if (textlib::UnicodeTrim(text).empty()) {
    platform::ShowMessageBox(u"Sie haben keinen Suchtext eingegeben!", u"Information",
                             platform::mb::Ok | platform::mb::IconInformation);
    gedultTimer_->stop();
    widgets::WideControlSetText(*ui->GeduldLabel, u"");
    widgets::WideControlSetText(*ui->Label1, u"");
    return;
  }
  gedultTimer_->start();
  widgets::WideControlSetText(*ui->Label1, u"Suche läuft.");
  PlaceGeduldLabel();

  // The text joins the history, which goes back to the search window. It is saved for each kind of
  // store found while browsing, or into the overall list after a path-list search with hits.
  std::vector<std::u16string> history = search_->Suggestions();
  UpdateSearchHistory(history, text);
  search_->SetSuggestions(history);
  if (!history.empty()) {
    const std::u16string base = HistoryFolder() + state_.HistoryName;
    if (state_.BrowsedKind) {
      if (state_.FoundIn.Has(app::DocStore::Ansi)) SaveHistoryFile(history, base + u"_Ansi_Suchwoerterliste.txt");
      if (state_.FoundIn.Has(app::DocStore::Utf8)) SaveHistoryFile(history, base + u"_Utf8_Suchwoerterliste.txt");
      if (state_.FoundIn.Has(app::DocStore::Mht)) SaveHistoryFile(history, base + u"_MHT_Suchwoerterliste.txt");
    } else if (state_.PathListOnly && !state_.NoHits) {
      SaveHistoryFile(history, base + u"_Gesamt_OhneDB_Suchwoerterliste.txt");
    }
  }
  widgets::WideControlSetText(*ui->Label1, u"Fertig mit der Suche.");
  gedultTimer_->stop();
}

void TMainForm_QY_HTML::Datenbankloeschen1Click() {
  const int index = ui->ListBox1->currentRow();
  // Without a selected entry there is nothing to name in the question or to delete.
  if (index < 0 || index >= ui->ListBox1->count()) return;
  state_.CurrentDbName = ui->ListBox1->Items()[index];
  if (platform::ShowMessageBox(u"Möchten Sie die Datenbank \"" + state_.CurrentDbName + u"\" wirklich löschen?",
                               u"Bestätigung", platform::mb::YesNo | platform::mb::IconQuestion) ==
      platform::MsgResult::Yes) {
    if (search_) {
      search_->CloseViewerDocument();
      search_->ResetBrowsingView();
    }
    // A file that cannot be deleted stays silent as ever (the refilled list shows it); a
    // database that another program is building or searching is not torn from under it.
    if (DeleteDatabaseFiles(DbFolder(), HistoryFolder(), state_.CurrentDbName) == DeletionOutcome::InUse) {
      platform::ShowMessageBox(u"Die Datenbank \"" + state_.CurrentDbName +
                                   u"\" wird gerade von einem anderen Programm verwendet und kann jetzt nicht "
                                   u"gelöscht werden.",
                               u"Quarry-HTML", platform::mb::Ok | platform::mb::IconWarning);
    }
  }
  // The list is refilled either way, and row 0 is selected with its signals blocked.
  LiesNamenDatenbanken();
  if (ui->ListBox1->count() > 0) {
    const QSignalBlocker quiet(ui->ListBox1);
    ui->ListBox1->setCurrentRow(0);
  }
}

void TMainForm_QY_HTML::NurdieAnsiUtf8Unicodetxtlschen1Click() {
  // Needs a database name from an earlier click or search.
  if (state_.CurrentDbName.empty()) return;
  if (platform::ShowMessageBox(u"Möchten Sie die Daten von \"" + state_.CurrentDbName + u"\" wirklich löschen?\r\n" +
                                   u"Die Suche funktioniert danach noch, aber langsamer.",
                               u"Bestätigung", platform::mb::YesNo | platform::mb::IconQuestion) !=
      platform::MsgResult::Yes) {
    return;
  }
  if (search_) {
    search_->CloseViewerDocument();
    search_->ResetBrowsingView();
  }
  // Each store file of the database is removed without a report, and the rest of the database
  // stays; clicking the row again then resets the view.
  for (auto suffix : StoreFileSuffixes()) {
    platform::RemoveFile(platform::PosixPath(DbFolder() + state_.CurrentDbName + std::u16string(suffix)));
  }
  widgets::WideControlSetText(*ui->Label1, u"");
  ui->Label2->clear();
  ListBox1Click();
}

}  // namespace app
