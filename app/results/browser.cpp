/*
 * Opens the browser chosen in the settings for a result page or an address. StarteInternetBrowser
 * reads the setting, storing "standard" when it is empty, and turns a drive-form file name into a
 * file URL. It first asks MissingBrowserFor whether a required browser has no installed program,
 * and if so only warns. Otherwise BrowserProgramFor picks the first installed program of the
 * matched choice, and ShellExecuteChecked starts it; with no program it falls back to xdg-open.
 * All finding and starting goes through the ProcessLauncher passed in, so tests can replace the
 * system.
 */
#include "app/results/browser.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "app/results/result_pages.h"
#include "textlib/unicode.h"

namespace app {
namespace {

bool IsDriveForm(std::u16string_view text) {
  return text.size() >= 3 && text[1] == u':' && text[2] == u'\\' &&
         ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
}

struct BrowserChoice {
  const char16_t* key;
  std::vector<const char*> programs;  // tried in order
  // None installed: a warning naming the first (the browser was chosen and is missing),
  // or else the default.
  bool required;
};

// ChoiceFor tries these in this order, so the first key contained in the setting wins; an entry
// without programs always goes to the desktop's default.
const std::vector<BrowserChoice>& Choices() {
  static const std::vector<BrowserChoice> choices = {
      {u"standard", {}, false},
      {u"firefox", {"firefox", "firefox-esr"}, true},
      {u"internet explorer", {}, false},
      {u"edge", {"microsoft-edge", "microsoft-edge-stable"}, true},
      {u"chrome", {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}, true},
      {u"chromium", {"chromium", "chromium-browser"}, true},
      {u"opera", {"opera"}, false},
  };
  return choices;
}

// A case-insensitive substring match: "Google Chrome" lowers to "google chrome", which contains
// "chrome" but not "chromium". A setting that matches no key gives nullptr, which means the
// default handler.
const BrowserChoice* ChoiceFor(const std::u16string& setting) {
  const std::u16string lower = textlib::UnicodeLowerCase(setting);
  for (const auto& choice : Choices()) {
    if (lower.find(choice.key) != std::u16string::npos) return &choice;
  }
  return nullptr;
}

bool AnyInstalled(const BrowserChoice& choice, const ProcessLauncher& launcher) {
  for (const char* program : choice.programs)
    if (!launcher.FindProgram(program).empty()) return true;
  return false;
}

}  // namespace

std::string ProcessLauncher::FindProgram(const std::string& name) const {
  // A name with a slash is taken as a path and only checked for execute permission; it is not
  // looked up on PATH.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  return platform::FindOnPath(name);
}

bool ProcessLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder) {
  return platform::StartProgram(program, arguments, folder).Ok();
}

ProcessLauncher& DefaultLauncher() {
  static ProcessLauncher launcher;
  return launcher;
}

bool ShellExecuteChecked(const std::u16string& program, const std::vector<std::u16string>& arguments,
                         const std::u16string& folder, ProcessLauncher& launcher) {
  std::vector<std::string> args;
  for (const auto& a : arguments) args.push_back(platform::WideToPosixUtf8(a));
  // An empty folder stays empty instead of being converted to a path.
  const std::string dir = folder.empty() ? std::string() : platform::PosixPath(folder);
  if (launcher.Start(platform::WideToPosixUtf8(program), args, dir)) return true;
  platform::ShowMessageBox(u"Datei: " + program + u" kann nicht geöffnet werden", u"Warnung",
                           platform::mb::Ok | platform::mb::IconWarning);
  return false;
}

std::u16string BrowserTarget(const std::u16string& target) {
  return IsDriveForm(target) ? FileUrl(target) : target;
}

std::string BrowserProgramFor(const std::u16string& setting, const ProcessLauncher& launcher) {
  const BrowserChoice* choice = ChoiceFor(setting);
  if (!choice) return {};
  for (const char* program : choice->programs)
    if (!launcher.FindProgram(program).empty()) return program;
  return {};
}

std::string MissingBrowserFor(const std::u16string& setting, const ProcessLauncher& launcher) {
  const BrowserChoice* choice = ChoiceFor(setting);
  // Opera's entry is not required, so a missing Opera quietly goes to xdg-open instead of raising
  // a warning.
  if (!choice || !choice->required || AnyInstalled(*choice, launcher)) return {};
  return choice->programs.front();
}

void StarteInternetBrowser(const std::u16string& target, BrowserSettingStore& settings,
                           ProcessLauncher& launcher) {
  // An empty setting is stored as "standard" and then handled like that setting.
  std::u16string setting = settings.ReadBrowser();
  if (setting.empty()) {
    setting = u"standard";
    settings.WriteBrowser(setting);
  }
  const std::u16string url = BrowserTarget(target);
  // Another program than the one chosen would open the page without a word.
  const std::string missing = MissingBrowserFor(setting, launcher);
  // This check comes before the program is chosen, because BrowserProgramFor would return empty
  // here and fall back to the default without a word.
  if (!missing.empty()) {
    platform::ShowMessageBox(u"Datei: " + platform::AnsiToWide(missing) + u" kann nicht geöffnet werden", u"Warnung",
                             platform::mb::Ok | platform::mb::IconWarning);
    return;
  }
  const std::string program = BrowserProgramFor(setting, launcher);
  if (program.empty()) {
    // The desktop's default; what the handler then does is its own, but a missing opener
    // would leave the user waiting for a page that never comes.
    if (!launcher.Start("xdg-open", {platform::WideToPosixUtf8(url)}, {}))
      platform::ShowMessageBox(kNoOpenerText, u"Warnung", platform::mb::Ok | platform::mb::IconWarning);
    return;
  }
  ShellExecuteChecked(platform::AnsiToWide(program), {url}, u"", launcher);
}

}  // namespace app
