/*
 * Runs the settings dialog: window and hint colours, the browser for result pages, the viewer's
 * font size, two check boxes and a way into sorting. Every change except the check boxes is
 * written to the settings store at once through Write and passed to the other windows through an
 * EinstellHost. SetWindows supplies that host as a ProgramWindows over the main, dialog and search
 * forms; without a host, changes reach only this dialog. OK stores the check boxes. Cancel and
 * reject put them back and undo a window colour chosen since the dialog opened.
 */
#include "app/forms/einstell_form.h"

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QToolButton>

#include "app/forms/main_form.h"
#include "app/forms/ok_bottom_dlg.h"
#include "app/settings/qt/qt_text.h"
#include "search/forms/such_form.h"
#include "app/settings/colors.h"
#include "app/settings/registry.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "textlib/german_numbers.h"
#include "widgets/wide_control.h"
#include "ui_einstell_form.h"

namespace app {
namespace {

using Browser = TEinstellform::Browser;

// BrowserKey, BrowserHint, BrowserImage and kPictureStyles all index their arrays by size_t(b), so
// each of them keeps its entries in this order.
constexpr std::array<Browser, TEinstellform::kBrowserCount> kBrowsers{
    Browser::Standard, Browser::InternetExplorer, Browser::Edge,   Browser::Chrome,
    Browser::Opera,    Browser::Safari,           Browser::Firefox};

// A text that is no colour falls back to the named fallback. If that fails too, a
// default-constructed RgbColor is used.
QColor ColorOf(std::u16string_view text, std::u16string_view fallback = u"clHighlight") {
  auto c = ColorFromText(text);
  if (!c) c = ColorFromText(fallback);
  return ToQColor(c.value_or(RgbColor{}));
}

using textlib::Decimal;

// A neutral picture of our own for each browser: a globe on a coloured tile with a short
// tag, so the choices can be told apart without any maker's logo.
struct PictureStyle {
  // Tile colour as a QRgb; QColor reads its red, green and blue and ignores the alpha byte, so the
  // tile is drawn solid.
  QRgb tile;
  // Short text drawn under the globe, read as Latin-1.
  const char* tag;
};
// One style per browser, in kBrowsers order, chosen by size_t(b) in BrowserPicture.
constexpr std::array<PictureStyle, TEinstellform::kBrowserCount> kPictureStyles{{
    {0x5A6B7D, "Std"},
    {0x2F6DB5, "IE"},
    {0x1F8A8A, "Edge"},
    {0x3C8A48, "Chr"},
    {0xB8323A, "Op"},
    {0x3A7FC0, "Saf"},
    {0xC9641A, "FF"},
}};

// The glyph of the font buttons: an "A" with a plus or a minus, which still says what the
// button does when its caption is emptied.
QPixmap FontGlyph(bool larger) {
  // A 30 by 22 pixel image: the letter fills the left 20 pixels and the bar runs from x 21 to 29.
  QPixmap pixmap(30, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = p.font();
  f.setPixelSize(larger ? 19 : 13);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.drawText(QRect(0, 0, 20, 22), Qt::AlignCenter, QStringLiteral("A"));
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
  p.drawLine(QPointF(21, 6), QPointF(29, 6));
  // Only the larger-font button (SpeedButton1) gets the vertical stroke, which turns its minus
  // into a plus.
  if (larger) p.drawLine(QPointF(25, 2), QPointF(25, 10));
  return pixmap;
}

// The program's windows as the settings reach them.
class ProgramWindows : public EinstellHost {
 public:
  // Any of the three pointers may be null, and each call then skips that window.
  ProgramWindows(TMainForm_QY_HTML* main, TOKBottomDlg* dialog, TSuchForm* search)
      : main_(main), dialog_(dialog), search_(search) {}

  void SetWindowColor(const QColor& color) override {
    if (main_) main_->SetWindowColor(color);
    if (search_) {
      // The search panel takes the main window's Window colour as it stands after the call above;
      // without a main window it takes the chosen colour itself.
      search_->SetPanelColor(main_ ? main_->palette().color(QPalette::Window) : color);
      search_->SetBackgroundColor(color);
    }
    if (dialog_) dialog_->SetBackgroundColor(color);
  }
  void SetHintColor(const QColor& color) override {
    if (main_) main_->SetHintColor(color);
    if (search_) search_->SetHintColor(color);
    if (dialog_) dialog_->SetHintColor(color);
  }
  void SetMainWindowSize(int width, int height) override {
    if (!main_) return;
    main_->resize(width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect s = screen->geometry();
      // After the resize the main window is centred on the primary screen's full geometry, not on
      // its available area.
      main_->move(s.width() / 2 - main_->width() / 2, s.height() / 2 - main_->height() / 2);
    }
  }
  void SetSearchWindowSize(int width, int height) override {
    if (search_) search_->resize(width, height);
  }
  void RelayoutMainWindow() override {
    if (!main_) return;
    // Growing by one pixel and shrinking back sends two resize events, so the main window lays
    // itself out again at the size it already had.
    main_->resize(main_->width() + 1, main_->height());
    main_->resize(main_->width() - 1, main_->height());
  }
  bool SearchWindowVisible() const override { return search_ && search_->isVisible(); }
  int ViewerFontSize() const override {
    // Without a search window the default size is reported, so the plus and minus buttons step
    // from it.
    return search_ ? ClampViewerFontSize(search_->ViewerFontSize()) : kViewerFontSizeDefault;
  }
  void SetViewerFontSize(int pointSize) override {
    if (search_) search_->SetViewerFontSize(ClampViewerFontSize(pointSize));
  }
  void SetViewerHintsShown(bool on) override {
    if (search_) search_->SetMemoHintsShown(on);
  }

 private:
  TMainForm_QY_HTML* main_;
  TOKBottomDlg* dialog_;
  TSuchForm* search_;
};

}  // namespace

// Fixes the size, centres the dialog, installs the colour chooser, glyphs and click handlers,
// fills the browser row and ends with FormPaint. All of this runs before SetWindows can supply a
// host.
TEinstellform::TEinstellform(ProgramState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui(std::make_unique<Ui::TEinstellform>()) {
  ui->setupUi(this);
  // A dialog border: the window keeps its size.
  setFixedSize(447, 642);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // The colour buttons call this function member instead of QColorDialog directly. A cancelled Qt
  // colour dialog returns an invalid colour, which becomes nullopt here.
  ColorDialog1 = [this](const QColor& initial) -> std::optional<QColor> {
    const QColor chosen = QColorDialog::getColor(initial, this);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };

  for (QToolButton* button : {ui->SpeedButton1, ui->SpeedButton2}) {
    // SpeedButton1 gets the plus glyph and SpeedButton2 the minus glyph.
    const QPixmap glyph = FontGlyph(button == ui->SpeedButton1);
    button->setIcon(glyph);
    button->setIconSize(glyph.size());
  }
  // leer_Image keeps the placeholder that PruefeWelcheBrowserInstalliert copies onto browsers that
  // were not found.
  ui->leer_Image->setPixmap(PlaceholderPicture());

  connect(ui->FarbenAendernButton, &QPushButton::clicked, this, [this] { FarbenAendernButtonClick(); });
  connect(ui->HinweistexteFarbenAendernButton, &QPushButton::clicked, this,
          [this] { HinweistexteFarbenAendernButtonClick(); });
  connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(ui->SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(ui->SortierungAnzeigenBitBtn, &QPushButton::clicked, this, [this] { SortierungAnzeigenBitBtnClick(); });
  connect(ui->OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(ui->AbbruchButton, &QPushButton::clicked, this, [this] { AbbruchButtonClick(); });
  // The pictures are labels and have no click signal; eventFilter turns a left-button release on
  // one of them into BrowserImageClick.
  for (Browser b : kBrowsers) BrowserImage(b)->installEventFilter(this);

  // The browser row is filled before FormPaint so the dialog shows complete on its first paint.
  PruefeWelcheBrowserInstalliert();
  FormPaint();
}
TEinstellform::~TEinstellform() = default;

void TEinstellform::SetWindows(TMainForm_QY_HTML* main, TOKBottomDlg* dialog, TSuchForm* search) {
  // The form owns its ProgramWindows, and host_ is the pointer every host call goes through; a
  // second call replaces the previous host.
  ownHost_ = std::make_unique<ProgramWindows>(main, dialog, search);
  host_ = ownHost_.get();
}

void TEinstellform::SetBackgroundColor(const QColor& color) { SetWidgetBackground(this, color); }

void TEinstellform::SetHintColor(const QColor& color) {
  // Hint texts are the two check boxes and the five labels; the check marks are then reset to the
  // usual colour below.
  for (QWidget* w : std::initializer_list<QWidget*>{ui->SuchtextInClipbrdCheckBox, ui->KurzhinweisImViewerZeigenCheckBox,
                                                    ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5}) {
    SetWidgetTextColor(w, color);
  }
  // The check mark is drawn in the text colour on the box's white: a light hint colour
  // would hide it, so the boxes keep the usual one.
  for (QWidget* w : std::initializer_list<QWidget*>{ui->SuchtextInClipbrdCheckBox, ui->KurzhinweisImViewerZeigenCheckBox}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    w->setPalette(p);
  }
}

void TEinstellform::SetCopySearchText(bool on) {
  ui->SuchtextInClipbrdCheckBox->setChecked(on);
  // The value shown is remembered so that reject can restore it when the dialog is cancelled.
  copySearchTextShown_ = on;
}
bool TEinstellform::CopySearchText() const { return ui->SuchtextInClipbrdCheckBox->isChecked(); }
void TEinstellform::SetShortHintInViewer(bool on) {
  ui->KurzhinweisImViewerZeigenCheckBox->setChecked(on);
  shortHintShown_ = on;
}
bool TEinstellform::ShortHintInViewer() const { return ui->KurzhinweisImViewerZeigenCheckBox->isChecked(); }

// Lower-case words as stored in the settings. PruefeWelcheBrowserInstalliert finds a stored choice
// by searching for these words inside the stored text.
std::u16string_view TEinstellform::BrowserKey(Browser b) {
  static constexpr std::array<std::u16string_view, kBrowserCount> keys{
      u"standard", u"internet explorer", u"edge", u"chrome", u"opera", u"safari", u"firefox"};
  return keys[size_t(b)];
}

std::u16string_view TEinstellform::BrowserHint(Browser b) {
  static constexpr std::array<std::u16string_view, kBrowserCount> hints{
      u"Standard Browser", u"Microsoft Internet Explorer", u"Microsoft Edge", u"Google Chrome",
      u"Opera",            u"Safari",                      u"FireFox"};
  return hints[size_t(b)];
}

std::vector<std::string> TEinstellform::BrowserPrograms(Browser b) {
  // The same programs the browser start tries for each setting.
  switch (b) {
    case Browser::Edge: return {"microsoft-edge", "microsoft-edge-stable"};
    case Browser::Chrome: return {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
    case Browser::Opera: return {"opera"};
    case Browser::Firefox: return {"firefox", "firefox-esr"};
    // The remaining choices have no programs to look for; Standard still counts as installed, and
    // the others never do.
    default: return {};
  }
}

// A program counts as present when the platform's PATH search returns a non-empty path.
bool TEinstellform::ProgramOnPath(const std::string& name) { return !platform::FindOnPath(name).empty(); }

QLabel* TEinstellform::BrowserImage(Browser b) const {
  const std::array<QLabel*, kBrowserCount> images{ui->standard_Image, ui->ie_Image,     ui->edge_Image,
                                                  ui->chrome_Image,   ui->opera_Image,  ui->safari_Image,
                                                  ui->firefox_Image};
  return images[size_t(b)];
}

QLabel* TEinstellform::CurrentBrowserImage() const { return ui->AktuellerBrowser_Image; }

// Reads the flags that PruefeWelcheBrowserInstalliert derives from each picture's hint.
bool TEinstellform::BrowserSelectable(Browser b) const { return selectable_[size_t(b)]; }

// Draws a 40 by 40 tile: a rounded square in the style's colour, a white globe made of a circle, a
// narrow ellipse, an equator and a meridian in the top part, and the tag in the bottom 13 pixels.
QPixmap TEinstellform::BrowserPicture(Browser b) {
  const PictureStyle& style = kPictureStyles[size_t(b)];
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(style.tile));
  p.drawRoundedRect(QRectF(1, 1, 38, 38), 7, 7);
  // The globe.
  p.setPen(QPen(Qt::white, 1.6));
  p.setBrush(Qt::NoBrush);
  const QRectF globe(10, 4, 20, 20);
  p.drawEllipse(globe);
  p.drawEllipse(QRectF(15.5, 4, 9, 20));
  p.drawLine(QPointF(10, 14), QPointF(30, 14));
  p.drawLine(QPointF(20, 4), QPointF(20, 24));
  // The tag.
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 25, 40, 13), Qt::AlignCenter, QString::fromLatin1(style.tag));
  return pixmap;
}

// A faint dashed outline of the same 40 by 40 tile, so a missing browser keeps its place in the
// row.
QPixmap TEinstellform::PlaceholderPicture() {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1.5, Qt::DashLine));
  p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x30));
  p.drawRoundedRect(QRectF(2, 2, 36, 36), 7, 7);
  return pixmap;
}

void TEinstellform::PruefeWelcheBrowserInstalliert() {
  // Internet Explorer and Safari cannot exist here; the others show when one of their
  // programs is on PATH. What is not installed shows the placeholder without a hint and
  // cannot be chosen.
  for (Browser b : kBrowsers) {
    // Standard starts out installed. For the others the first program found sets the flag, and ||
    // skips the PATH lookups that follow.
    bool installed = b == Browser::Standard;
    for (const std::string& program : BrowserPrograms(b)) installed = installed || ProgramOnPath(program);
    QLabel* image = BrowserImage(b);
    image->setPixmap(installed ? BrowserPicture(b) : ui->leer_Image->pixmap());
    widgets::WideControlSetHint(*image, installed ? BrowserHint(b) : std::u16string_view());
    image->setCursor(installed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    image->show();
    // Whether a browser can be chosen is read back from the hint just set. Only an installed
    // browser gets a non-empty hint, because every BrowserHint text is non-empty.
    selectable_[size_t(b)] = !widgets::WideControlGetHint(*image).empty();
  }
  // The stored choice shows with its own picture even when that browser is missing;
  // the result pages then go to the desktop's default.
  const std::u16string value = LeseRegKey(kRegistryKey, reg::Browser);
  // Each key found inside the stored text is applied, so the last match in kBrowsers order
  // decides. A stored text with no key leaves the picture and BrowserSetting unchanged.
  for (Browser b : kBrowsers) {
    if (value.find(BrowserKey(b)) == std::u16string::npos) continue;
    ui->AktuellerBrowser_Image->setPixmap(BrowserPicture(b));
    state_.BrowserSetting = platform::WideToAnsi(BrowserKey(b));
  }
}

void TEinstellform::BrowserImageClick(Browser b) {
  // A picture without a hint belongs to a browser that was not found, and the click does nothing.
  if (widgets::WideControlGetHint(*BrowserImage(b)).empty()) return;
  ui->AktuellerBrowser_Image->setPixmap(BrowserPicture(b));
  // BrowserSetting stays: the browser start reads the stored value afresh.
  Write({{reg::Browser, std::u16string(BrowserKey(b))}});
}

// Consumes only a left-button release on one of the browser labels; every other event and watched
// object goes on to QDialog.
bool TEinstellform::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (Browser b : kBrowsers) {
      if (watched == BrowserImage(b)) {
        BrowserImageClick(b);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Converts the pairs and writes them all in one SchreibeRegKeys call. On failure the message names
// the reason, and values already put into state_ by the caller stay.
void TEinstellform::Write(const std::vector<std::pair<std::u16string_view, std::u16string>>& values) {
  std::vector<RegistryValue> named;
  for (const auto& [name, value] : values) named.push_back({std::u16string(name), value});
  if (std::u16string failure; !SchreibeRegKeys(kRegistryKey, named, &failure)) {
    platform::ShowMessageBox(u"Die Einstellungen konnten nicht gespeichert werden: " + failure, u"Quarry-HTML",
                             platform::mb::Ok | platform::mb::IconError);
  }
}

// The dialog recolours itself first, then the host's windows.
void TEinstellform::ApplyWindowColor(const QColor& color) {
  SetBackgroundColor(color);
  if (host_) host_->SetWindowColor(color);
}

void TEinstellform::ApplyHintColor(const QColor& color) {
  SetHintColor(color);
  if (host_) host_->SetHintColor(color);
}

void TEinstellform::FarbenAendernButtonClick() {
  if (!ColorDialog1) return;
  const std::optional<QColor> chosen = ColorDialog1(palette().color(QPalette::Window));
  if (!chosen || !chosen->isValid()) return;
  // The previous colour is captured only on the first change since opening, while
  // colorBeforeChoice_ is empty, so Cancel goes back past several choices. An empty stored name
  // counts as clHighlight.
  if (!colorBeforeChoice_)
    colorBeforeChoice_ = state_.BackgroundColorName.empty() ? std::string("clHighlight") : state_.BackgroundColorName;
  ApplyWindowColor(*chosen);
  const std::u16string text = ColorToText(FromQColor(*chosen));
  state_.BackgroundColorName = platform::WideToAnsi(text);
  colorChanged_ = true;
  Write({{reg::Farbe, text}});
  // A new window colour is written and then laid out again in the main window.
  if (host_) host_->RelayoutMainWindow();
}

// A hint colour is written at once and is not kept for Cancel to undo.
void TEinstellform::HinweistexteFarbenAendernButtonClick() {
  if (!ColorDialog1) return;
  const std::optional<QColor> chosen = ColorDialog1(ui->Label1->palette().color(QPalette::WindowText));
  if (!chosen || !chosen->isValid()) return;
  const std::u16string text = ColorToText(FromQColor(*chosen));
  state_.HintColorName = platform::WideToAnsi(text);
  Write({{reg::HinweistextFarbe, text}});
  ApplyHintColor(*chosen);
}

// Resets to the defaults: highlight window colour, the default viewer font, a main window 506 high
// and a search window 500 high, both DefaultWidth wide, and white hint text. state_ is set before
// Write, so the stored values are the ones just applied.
void TEinstellform::Button1Click() {
  ApplyWindowColor(ColorOf(u"clHighlight"));
  state_.BackgroundColorName = "clHighlight";
  if (host_) host_->SetViewerFontSize(kViewerFontSizeDefault);
  state_.MainHeight = 506;
  state_.MainWidth = state_.DefaultWidth;
  if (host_) host_->SetMainWindowSize(state_.MainWidth, state_.MainHeight);
  state_.SearchHeight = 500;
  state_.SearchWidth = state_.DefaultWidth;
  if (host_) host_->SetSearchWindowSize(state_.SearchWidth, state_.SearchHeight);
  state_.HintColorName = "clWhite";
  ApplyHintColor(ColorOf(u"clWhite"));
  // One rewrite in the order of the steps: all of the defaults are saved or none.
  Write({{reg::SchriftsizeTextViewer, Decimal(kViewerFontSizeDefault)},
         {reg::Farbe, platform::AnsiToWide(state_.BackgroundColorName)},
         {reg::Hoehe, Decimal(state_.MainHeight)},
         {reg::Weite, Decimal(state_.MainWidth)},
         {reg::SHoehe, Decimal(state_.SearchHeight)},
         {reg::SWeite, Decimal(state_.SearchWidth)},
         {reg::HinweistextFarbe, u"clWhite"}});
  if (host_) host_->RelayoutMainWindow();
  // Cancel keeps the defaults.
  colorBeforeChoice_.reset();
}

void TEinstellform::SpeedButton1Click() {
  // Widening to int64_t keeps the plus one from overflowing before ClampViewerFontSize limits the
  // result.
  if (host_) host_->SetViewerFontSize(ClampViewerFontSize(int64_t(host_->ViewerFontSize()) + 1));
}

void TEinstellform::SpeedButton2Click() {
  if (host_) host_->SetViewerFontSize(ClampViewerFontSize(int64_t(host_->ViewerFontSize()) - 1));
}

// After a yes, clears the cancel flag, asks the search window through ShowSortControls to show its
// sort controls, and closes with reject, which restores the check boxes.
void TEinstellform::SortierungAnzeigenBitBtnClick() {
  const std::u16string question = u"Möchten Sie die Dokumente von \"" + state_.CurrentDbName +
                                  u"\" sortieren?\r\nVorhandene sortierte Listen werden überschrieben! Wenn JA, "
                                  u"dann \r\nklicken Sie anschließend auf den Schalter \"Sortierte Listen "
                                  u"erstellen\"";
  if (platform::ShowMessageBox(question, u"Quarry-HTML", platform::mb::YesNo | platform::mb::IconQuestion) !=
      platform::MsgResult::Yes) {
    return;
  }
  state_.CancelRequested = false;
  if (ShowSortControls) ShowSortControls();
  reject();
}

void TEinstellform::OkButtonClick() {
  const bool copy = CopySearchText(), hint = ShortHintInViewer();
  // Both boxes are stored in one write as "1" or "0". Their values become the new state that
  // reject restores, and the viewer hint reaches the search window through the host.
  Write({{reg::SuchwortInZwischenablage, copy ? u"1" : u"0"}, {reg::KurzhinweisImViewer, hint ? u"1" : u"0"}});
  copySearchTextShown_ = copy;
  shortHintShown_ = hint;
  if (host_) host_->SetViewerHintsShown(hint);
  colorBeforeChoice_.reset();
  accept();
}

void TEinstellform::AbbruchButtonClick() {
  // Cancel takes back a window colour chosen since the window opened; one chosen and
  // confirmed earlier stays.
  if (colorBeforeChoice_) {
    // The colour from before the first choice is applied again, put back into state_ and stored
    // over the colour written by FarbenAendernButtonClick.
    const std::u16string name = platform::AnsiToWide(*colorBeforeChoice_);
    ApplyWindowColor(ColorOf(name));
    state_.BackgroundColorName = *colorBeforeChoice_;
    Write({{reg::Farbe, name}});
    if (host_) host_->RelayoutMainWindow();
  }
  reject();
}

// Reached by Cancel, by Escape through the cancel button, by the sort path and by closing the
// window. Each of these puts the boxes back to their last remembered values and forgets the saved
// colour.
void TEinstellform::reject() {
  // The check boxes are only stored by OK.
  ui->SuchtextInClipbrdCheckBox->setChecked(copySearchTextShown_);
  ui->KurzhinweisImViewerZeigenCheckBox->setChecked(shortHintShown_);
  colorBeforeChoice_.reset();
  QDialog::reject();
}

// Runs on every paint and on show, so the sort and font buttons follow whether the search window
// is visible. When it is, they are enabled without captions; when it is not, they are disabled and
// show "+" and "-" beside the glyph.
void TEinstellform::FormPaint() {
  const bool searchShown = host_ && host_->SearchWindowVisible();
  for (QWidget* w : std::initializer_list<QWidget*>{ui->SortierungAnzeigenBitBtn, ui->SpeedButton1, ui->SpeedButton2}) {
    // The state is set only when it differs, so a repaint alone leaves the buttons untouched.
    if (w->isEnabled() != searchShown) w->setEnabled(searchShown);
  }
  const std::u16string_view plus = searchShown ? u"" : u"+    ";
  const std::u16string_view minus = searchShown ? u"" : u"-    ";
  for (auto [button, caption] : {std::pair{ui->SpeedButton1, plus}, std::pair{ui->SpeedButton2, minus}}) {
    // When WideControlSetText returns false, the button's style is left as it is.
    if (!widgets::WideControlSetText(*button, caption)) continue;
    // Without a caption the glyph stands in the middle.
    button->setToolButtonStyle(caption.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  }
}

void TEinstellform::showEvent(QShowEvent* event) {
  // The values the boxes have when the dialog opens become the state that reject restores.
  copySearchTextShown_ = CopySearchText();
  shortHintShown_ = ShortHintInViewer();
  FormPaint();
  QDialog::showEvent(event);
}

void TEinstellform::paintEvent(QPaintEvent* event) {
  FormPaint();
  QDialog::paintEvent(event);
}

void TEinstellform::keyPressEvent(QKeyEvent* event) {
  // Escape is the cancel button, as in the window's original.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Clicking the button sends Escape through AbbruchButtonClick, so a chosen colour is undone
    // just as with Cancel.
    ui->AbbruchButton->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace app
