#include "extractor/browser/browser_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>

#include <cerrno>

#include "extractor/browser/rendered_text.h"
#include "platform/codepage.h"

namespace extractor {

// ---- Option sets ----------------------------------------------------------------------

uint32_t DownloadControlFlag(TDownloadControlOption option) {
  const int k = static_cast<int>(option);
  // Out-of-range members give 0, so they add nothing to a flag sum.
  if (k < 0 || k >= TDownloadControlOptions::Count()) return 0;
  // The first fifteen are 0x10 upward; the last four are the top bits.
  if (k <= EnableUrlIfEncodingUTF8) return uint32_t{0x10} << k;
  // ForceOfflineMode (k = 15) gives 0x10000000 and WorkOffline (k = 18) gives 0x80000000, while
  // DownloadImages (k = 0) gives 0x10 and EnableUrlIfEncodingUTF8 (k = 14) gives 0x40000.
  return uint32_t{0x10000000} << (k - ForceOfflineMode);
}

uint32_t DownloadControlFlags(TDownloadControlOptions options) {
  uint32_t sum = 0;
  // With the default set {DownloadImages, DownloadVideos, DownloadBGSounds} this ORs 0x10, 0x20
  // and 0x40 into 0x70, the value downloadFlags_ starts with.
  for (int k = 0; k < TDownloadControlOptions::Count(); ++k) {
    const auto option = static_cast<TDownloadControlOption>(k);
    if (options.Contains(option)) sum |= DownloadControlFlag(option);
  }
  return sum;
}

uint32_t UserInterfaceFlag(TUserInterfaceOption option) {
  const int k = static_cast<int>(option);
  // In range, k = 14 gives 0x4000, k = 15 skips to 0x10000, and the last member, k = 28, gives
  // 0x20000000.
  if (k < 0 || k >= TUserInterfaceOptions::Count()) return 0;
  // The platform's flag 2^15 has no option.
  return k <= 14 ? uint32_t{1} << k : uint32_t{1} << (k + 1);
}

uint32_t UserInterfaceFlags(TUserInterfaceOptions options) {
  uint32_t sum = 0;
  for (int k = 0; k < TUserInterfaceOptions::Count(); ++k) {
    const auto option = static_cast<TUserInterfaceOption>(k);
    if (options.Contains(option)) sum |= UserInterfaceFlag(option);
  }
  return sum;
}

// ---- Pure functions -------------------------------------------------------------------

std::u16string ReplaceDialogCaption(std::u16string_view caption, std::u16string_view newCaption) {
  // An empty new caption falls back to "Web Browser".
  const std::u16string name = newCaption.empty() ? std::u16string(u"Web Browser") : std::u16string(newCaption);
  std::u16string text(caption);
  constexpr std::u16string_view kMicrosoft = u"Microsoft ";
  constexpr std::u16string_view kExplorer = u"Internet Explorer";
  // Only the first occurrence of each constant is touched. With the fallback name, the caption
  // "Error" matches neither constant and lacks the name, so it becomes "Error:  Web Browser".
  if (const size_t at = text.find(kMicrosoft); at != std::u16string::npos) text.erase(at, kMicrosoft.size());
  if (const size_t at = text.find(kExplorer); at != std::u16string::npos) text.replace(at, kExplorer.size(), name);
  if (text.find(name) == std::u16string::npos) text.append(u":  ").append(name);
  return text;
}

bool IsBrowserDialogClass(std::u16string_view className) {
  return className == u"#32770" || className == u"Internet Explorer_TridentDlgFrame";
}

TDialogVerdict ClassifyDialogCaption(std::u16string_view caption) {
  std::u16string upper(caption);
  // Only ASCII letters are upper-cased, so the search is case-insensitive for "script" and "error"
  // alone.
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  // SCRIPT is tested first, so "Script Error" yields dvScript, not dvError.
  if (upper.find(u"SCRIPT") != std::u16string::npos) return TDialogVerdict::dvScript;
  if (upper.find(u"ERROR") != std::u16string::npos) return TDialogVerdict::dvError;
  return TDialogVerdict::dvNone;
}

TDialogPlan PlanDialogHandling(std::u16string_view className, std::u16string_view caption,
                               const TDialogBoxes& boxes, const TDisableErrors& errors) {
  TDialogPlan plan;
  // A window of another class gets the default plan, with handled false and nothing to do.
  if (!IsBrowserDialogClass(className)) return plan;
  plan.handled = true;
  plan.close = boxes.DisableAll;
  plan.replaceIcon = boxes.ReplaceIcon;
  plan.setCaption = boxes.ReplaceCaption;
  // The verdict below is taken from this caption, the one the dialog will show.
  plan.caption = boxes.ReplaceCaption ? ReplaceDialogCaption(caption, boxes.NewCaption) : std::u16string(caption);
  // Without suppressed script errors the verdict stays dvNone and the dialog is passed on.
  if (errors.ScriptErrorsSuppressed) plan.verdict = ClassifyDialogCaption(plan.caption);
  return plan;
}

bool IsSwallowedControlKey(int key, bool ctrlHeld, std::u16string_view ctrlCharMask) {
  if (!ctrlHeld) return false;
  for (char16_t c : ctrlCharMask) {
    // Each mask character is upper-cased only for the comparison; non-letters compare as they are.
    // The default mask "N" with Ctrl and key 78 ('N') swallows the key; an empty mask swallows
    // nothing.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (static_cast<int>(c) == key) return true;
  }
  return false;
}

TScriptErrorAnswer AnswerScriptError(TScriptErrorAction action) {
  switch (action) {
    case TScriptErrorAction::eaContinue: return {kS_OK, true};
    case TScriptErrorAction::eaCancel: return {kS_OK, false};
    case TScriptErrorAction::eaAskUser: break;
  }
  // eaAskUser and any value outside the enum give S_FALSE; its continueScripts is ignored by
  // ExecCommand, which writes the output only on S_OK.
  return {kS_FALSE, true};
}

platform::MemoryClipboard& BrowserClipboard() {
  // Created on first use and shared by every control in the process.
  static platform::MemoryClipboard clipboard;
  return clipboard;
}

std::u16string PasteBrowserClipboard() {
  const platform::MemoryClipboard& clipboard = BrowserClipboard();
  return clipboard.hasUnicodeText ? clipboard.unicodeText : std::u16string();
}

std::u16string TakeBrowserClipboard() {
  platform::MemoryClipboard& clipboard = BrowserClipboard();
  std::u16string text;
  // Swapping hands over the buffer without copying it; clearing the flag makes a later paste
  // return empty.
  if (clipboard.hasUnicodeText) text.swap(clipboard.unicodeText);
  clipboard.hasUnicodeText = false;
  return text;
}

// ---- TBrowserControl ------------------------------------------------------------------

TBrowserControl::TBrowserControl(QObject* parent) : QObject(parent) {}

TBrowserControl::~TBrowserControl() = default;

void TBrowserControl::Navigate(const std::u16string& url) {
  // The narrowed text serves only the blank test; the wide url is what is stored and passed on.
  const std::string narrow = platform::WideToAnsi(url);
  size_t first = 0, last = narrow.size();
  while (first < last && static_cast<unsigned char>(narrow[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(narrow[last - 1]) <= ' ') --last;
  if (first == last) return;

  // Any load queued earlier now carries a stale ticket and will return without an event.
  const uint64_t ticket = ++ticket_;
  document_.reset();
  selected_ = false;
  busy_ = true;
  readyState_ = kReadyStateLoading;
  pendingUrl_ = url;
  if (OnBeforeNavigate2) {
    bool cancel = false;
    OnBeforeNavigate2(*this, url, cancel);
    // A handler that calls Navigate or Stop bumps ticket_; returning keeps this call from undoing
    // that state.
    if (ticket != ticket_) return;  // the handler navigated elsewhere or stopped
    if (cancel) {
      ++ticket_;
      busy_ = false;
      readyState_ = kReadyStateComplete;
      return;
    }
  }
  // The load runs only once control returns to the event loop; with this as context object, Qt
  // drops the call if the control is destroyed first.
  QMetaObject::invokeMethod(this, [this, ticket] { RunQueuedLoad(ticket); }, Qt::QueuedConnection);
}

void TBrowserControl::RunQueuedLoad(uint64_t ticket) {
  if (ticket != ticket_) return;
  if (OnDownloadBegin) {
    OnDownloadBegin(*this);
    // OnDownloadBegin may navigate again or stop, which makes this load stale.
    if (ticket != ticket_) return;
  }
  // Copied so the completion event reports this navigation's url even if a handler later
  // overwrites pendingUrl_.
  const std::u16string url = pendingUrl_;
  auto document = std::make_unique<TBrowserDocument>();
  document->url = url;
  int32_t errorCode = 0;
  const bool loaded = LoadPage(url, *document, errorCode);
  // LoadPage may be overridden and may itself navigate or stop.
  if (ticket != ticket_) return;
  // After this bump, a Stop or a late check never mistakes the finished load for a pending one.
  ++ticket_;  // nothing of this navigation is pending any more
  busy_ = false;
  readyState_ = kReadyStateComplete;
  if (loaded) {
    // On failure document_ stays null, as Navigate left it.
    document_ = std::move(document);
    if (OnDocumentComplete) OnDocumentComplete(*this, url);
  } else if (OnNavigateError) {
    bool cancel = false;
    OnNavigateError(*this, url, errorCode, cancel);
  }
}

bool TBrowserControl::LoadPage(const std::u16string& url, TBrowserDocument& document, int32_t& errorCode) {
  TRenderedArchive archive = RenderArchive(url);
  if (!archive.ok) {
    switch (archive.errorCode) {
      // ENOENT gives 404, EINVAL 400, and any other error, such as EACCES, 500.
      case ENOENT: case ENOTDIR: case EISDIR: errorCode = kNavErrorNotFound; break;
      case EINVAL: errorCode = kNavErrorBadUrl; break;
      default: errorCode = kNavErrorCannotRead; break;
    }
    return false;
  }
  document.text = std::move(archive.text);
  // Any other charset source counts as undeclared.
  document.charsetDeclared = archive.part.charsetSource == TCharsetSource::kDeclared ||
                             archive.part.charsetSource == TCharsetSource::kMeta ||
                             archive.part.charsetSource == TCharsetSource::kByteOrderMark;
  return true;
}

void TBrowserControl::Stop() {
  // Always bumped, so even an idle Stop drops nothing but keeps ReadyState as it was, 0 before any
  // navigation.
  ++ticket_;
  if (busy_) {
    busy_ = false;
    readyState_ = kReadyStateComplete;
  }
}

void TBrowserControl::SelectAll() {
  if (document_) selected_ = true;
}

void TBrowserControl::ReleaseDocument() {
  // Clearing the selection makes a later Copy leave the clipboard empty.
  document_.reset();
  selected_ = false;
}

void TBrowserControl::Copy() {
  platform::MemoryClipboard& clipboard = BrowserClipboard();
  // If the clipboard cannot be opened, its earlier contents stay.
  if (!clipboard.Open()) return;
  // Emptied first, so an earlier page's text never survives a copy without a selection or with
  // empty text.
  clipboard.Empty();
  if (document_ && selected_ && !document_->text.empty()) clipboard.SetUnicodeText(document_->text);
  clipboard.Close();
}

// ---- TCustomBrowserHost ---------------------------------------------------------------

TCustomBrowserHost::TCustomBrowserHost(QObject* parent) : TBrowserControl(parent) {
  // Recomputed from the default option members so the flag sums match them.
  downloadFlags_ = DownloadControlFlags(downloadOptions_);
  userInterfaceFlags_ = UserInterfaceFlags(userInterfaceOptions_);
}

void TCustomBrowserHost::SetDownloadOptions(TDownloadControlOptions options) {
  downloadOptions_ = options;
  downloadFlags_ = DownloadControlFlags(options);
  // Counted on every call, even when the options are unchanged.
  ++ambientChanges_;
}

void TCustomBrowserHost::SetUserInterfaceOptions(TUserInterfaceOptions options) {
  userInterfaceOptions_ = options;
  userInterfaceFlags_ = UserInterfaceFlags(options);
  ++ambientChanges_;
}

HResult TCustomBrowserHost::ShowContextMenu(TContextMenuKind kind) const {
  // S_OK suppresses the menu when its kind or rcmAll is in the set.
  return DisabledPopupMenus.Contains(kind) || DisabledPopupMenus.Contains(rcmAll) ? kS_OK : kS_FALSE;
}

THostInfo TCustomBrowserHost::GetHostInfo() const {
  THostInfo info;
  // Only dwFlags comes from the options; cbSize and the other fields keep their defaults.
  info.dwFlags = userInterfaceFlags_;
  return info;
}

HResult TCustomBrowserHost::TranslateAccelerator(int key, bool ctrlHeld) const {
  return IsSwallowedControlKey(key, ctrlHeld, ShortCuts.CtrlCharMask) ? kS_OK : kS_FALSE;
}

HResult TCustomBrowserHost::GetOptionKeyPath(std::u16string& path) const {
  path = OptionKeyPath;
  // The path is written even when empty.
  return OptionKeyPath.empty() ? kS_FALSE : kS_OK;
}

bool TCustomBrowserHost::AmbientProperty(int32_t dispid, int64_t& value) const {
  switch (dispid) {
    case kDispidAmbientDownloadControl: value = downloadFlags_; return true;
    case kDispidAmbientUserMode: value = 1; return true;
    // An unanswered property leaves value untouched.
    default: return false;
  }
}

HResult TCustomBrowserHost::ExecCommand(bool scriptErrorGroup, uint32_t command, bool* continueScripts) const {
  constexpr uint32_t kScriptErrorCommand = 40;
  // Only command 40 of the script-error group is answered.
  if (!scriptErrorGroup || command != kScriptErrorCommand) return kOLECMDERR_E_NOTSUPPORTED;
  const TScriptErrorAnswer answer = AnswerScriptError(ScriptErrorAction);
  if (continueScripts != nullptr && answer.result == kS_OK) *continueScripts = answer.continueScripts;
  return answer.result;
}

bool TCustomBrowserHost::eventFilter(QObject* watched, QEvent* event) {
  // Both the shortcut-override pass and the key press are caught, so a swallowed key reaches
  // neither a shortcut nor the watched object.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The input event's own (inline) modifiers: they differ from the key event's only for
    // a modifier key itself, and need no code of the GUI library, which the headless
    // tools would otherwise load at every start.
    const bool control = key->QInputEvent::modifiers().testFlag(Qt::ControlModifier);
    if (TranslateAccelerator(key->key(), control) == kS_OK) {
      event->accept();
      return true;
    }
  }
  return TBrowserControl::eventFilter(watched, event);
}

// ---- TBrowserHost ---------------------------------------------------------------------

TBrowserHost::TBrowserHost(QObject* parent)
    : TCustomBrowserHost(parent),
      dialogBoxes_(std::make_unique<TDialogBoxes>()),
      disableErrors_(std::make_unique<TDisableErrors>()),
      proxySettings_(std::make_unique<TProxySettings>()),
      printOptions_(std::make_unique<TPrintOptions>()),
      visualEffects_(std::make_unique<TVisualEffects>()) {
  // Both start as the banner; the owner may overwrite them before Loaded.
  About = Banner();
  UserAgent = Banner();
}

TBrowserHost::~TBrowserHost() = default;

const std::u16string& TBrowserHost::Banner() {
  static const std::u16string banner = u"Gleaner Browser Host 1.0 (MIME reader over GMime)";
  return banner;
}

THostInfo TBrowserHost::GetHostInfo() const {
  THostInfo info = TCustomBrowserHost::GetHostInfo();
  info.pchHostCss = HostCSS;
  info.pchHostNS = HostNS;
  return info;
}

void TBrowserHost::Loaded() {
  // Runs once; settings changed after the first call no longer affect the script-error action.
  if (loaded_) return;
  loaded_ = true;
  // Without suppression the action keeps whatever the owner set.
  if (disableErrors_->ScriptErrorsSuppressed) ScriptErrorAction = TScriptErrorAction::eaContinue;
}

std::u16string TBrowserHost::RecordedUserAgent() const {
  // A user agent "X" yields "X" directly followed by the banner, with no separator.
  return UserAgent == Banner() ? UserAgent : UserAgent + Banner();
}

}  // namespace extractor
