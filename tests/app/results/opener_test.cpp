// Pages opened by the desktop's default handler: a missing opener is told, not passed over.
#include <gtest/gtest.h>

#include "app/results/browser.h"
#include "tests/support/recording_sink.h"

namespace {

class Launcher : public app::ProcessLauncher {
 public:
  std::string FindProgram(const std::string&) const override { return {}; }
  bool Start(const std::string& program, const std::vector<std::string>&, const std::string&) override {
    started.push_back(program);
    return startable;
  }
  bool startable = true;
  std::vector<std::string> started;
};

class Standard : public app::BrowserSettingStore {
 public:
  std::u16string ReadBrowser() override { return u"standard"; }
  void WriteBrowser(const std::u16string&) override {}
};

TEST(Opener, AMissingDesktopOpenerIsReported) {
  struct Case {
    bool startable;
    bool reported;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    testsupport::ScopedRecordingSink sink;
    Launcher launcher;
    launcher.startable = c.startable;
    Standard setting;
    app::StarteInternetBrowser(u"C:\\tmp\\QY_Ergebnis.htm", setting, launcher);
    EXPECT_EQ(launcher.started, std::vector<std::string>{"xdg-open"});
    // xdg-open is started in both cases, so the report comes from the failed start and not from
    // skipping the start.
    ASSERT_EQ(sink->Boxes().size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    EXPECT_EQ(sink->Boxes()[0].text, app::kNoOpenerText);
    EXPECT_NE(sink->Boxes()[0].text.find(u"xdg-utils"), std::u16string::npos);
  }
}

}  // namespace
