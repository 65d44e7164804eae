// "Suchen" of the search window: the search inside the shown store, stepping through its
// hits in the viewer and in the memo over it, and presses, edits and closing while the
// collection processes window messages; the viewer emptied by a sorted-list build.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "platform/pump.h"
#include "search/viewer/file_viewer.h"
#include "tests/app/forms/forms_fixture.h"
#include "tests/search/search_fixtures.h"
#include "widgets/uni_edit.h"
#include "widgets/uni_memo.h"

namespace {

using search::TInDocumentKind;
using StoreKind = search::TSuchForm::StoreKind;

class FindInDocument : public formstest::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    std::filesystem::create_directories(drive_.Posix("base/Datenbank"));
    state_.BaseFolder = drive_.Drive(u"base\\");
    state_.CurrentDbName = u"db";
    MakeForm();
  }
  void MakeForm() {
    form_ = std::make_unique<search::TSuchForm>(state_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    viewer_ = form_->findChild<search::TFileViewer*>(QStringLiteral("Viewer"));
    memo_ = form_->findChild<widgets::TUniMemo*>(QStringLiteral("ViewerMemo"));
    edit_ = form_->findChild<widgets::TUniEdit*>(QStringLiteral("UniEdit1"));
    button_ = form_->findChild<QPushButton*>(QStringLiteral("WeiterSuche"));
    ASSERT_TRUE(viewer_ && memo_ && edit_ && button_);
  }
  void TearDown() override {
    platform::SetPumpHook(nullptr);
    form_.reset();
    FormsTest::TearDown();
  }

  // Writes the store of the kind (the sorted list when listed), shows it in the viewer and
  // sets the window's document kind.
  void Show(TInDocumentKind kind, const std::string& bytes, bool listed = false) {
    const std::u16string file = search::InDocumentFileName(state_.BaseFolder, u"db", kind, listed);
    std::string relative = platform::WideToPosixUtf8(file.substr(3));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    drive_.WriteFile(relative, bytes);
    form_->DocKind = kind == TInDocumentKind::Ansi   ? StoreKind::Ansi
                     : kind == TInDocumentKind::Utf8 ? StoreKind::Utf8
                                                     : StoreKind::Mht;
    state_.SortedListShown = listed;
    viewer_->SetMode(kind == TInDocumentKind::Unicode ? search::vmodeUnicode : search::vmodeText);
    ASSERT_TRUE(viewer_->Open(file));
  }
  void Press() { QTest::mouseClick(button_, Qt::LeftButton); }
  std::pair<int64_t, int64_t> ViewerSel() { return {viewer_->Model().SelStart(), viewer_->Model().SelLength()}; }
  std::pair<int64_t, int64_t> MemoSel() { return {memo_->SelStart(), memo_->SelLength()}; }
  // The pump of the collection runs this once, at its first block's end.
  void DuringCollection(std::function<void()> action) {
    form_->InDocumentCollector().BlockSize = 16;
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    platform::SetPumpHook([pending] {
      if (!*pending) return;
      auto run = std::move(*pending);
      *pending = nullptr;
      run();
    });
  }

  app::ProgramState state_;
  std::unique_ptr<search::TSuchForm> form_;
  search::TFileViewer* viewer_ = nullptr;
  widgets::TUniMemo* memo_ = nullptr;
  widgets::TUniEdit* edit_ = nullptr;
  QPushButton* button_ = nullptr;
};

TEST_F(FindInDocument, TheFirstPressSelectsTheFirstHitInViewerAndMemoByKind) {
  struct Case {
    TInDocumentKind kind;
    bool listed;
    std::string bytes;
    std::u16string text;
    int64_t start, length;  // in the file
    std::u16string memoSelected;
  };
  const std::string ansi = "Zeile eins\r\nDer \xC4rger mit \xE4rger\r\n";
  const std::string utf8 = "Liste\r\nHerr M\xC3\xBCller und Frau M\xC3\xBCller\r\n";
  const Case cases[] = {
      // "Ä" and "ä" fold alike in code page 1252.
      {TInDocumentKind::Ansi, false, ansi, u"äRGER", 16, 5, u"Ärger"},
      // The selection counts the bytes of UTF-8: "Müller" is 7.
      {TInDocumentKind::Utf8, false, utf8, u"müller", 12, 7, u"Müller"},
      {TInDocumentKind::Utf8, true, utf8, u"Müller", 12, 7, u"Müller"},
      // UTF-16: two bytes a character, after the mark.
      {TInDocumentKind::Unicode, false, "\xFF\xFE" + searchtest::Utf16LE(u"Herr Müller, Frau Müller\r\n"), u"MÜLLER",
       12, 12, u"Müller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.listed);
    form_->ResetInDocumentSearch();
    memo_->hide();
    Show(c.kind, c.bytes, c.listed);
    edit_->SetText(c.text);
    Press();
    EXPECT_TRUE(memo_->isVisible());
    EXPECT_EQ(ViewerSel(), std::make_pair(c.start, c.length));
    EXPECT_EQ(memo_->SelText(), c.memoSelected);
    EXPECT_EQ(QApplication::focusWidget(), memo_);
  }
  // Every store holds two hits: no message after the first.
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{}));
}

TEST_F(FindInDocument, PressesStepThroughOverlappingHitsThenStartOver) {
  Show(TInDocumentKind::Ansi, "xx aaaa yy\r\n");
  edit_->SetText(u"aa");
  const std::pair<int64_t, int64_t> expected[] = {{3, 2}, {4, 2}, {5, 2}, {3, 2}, {4, 2}};
  std::vector<std::u16string> boxes;
  for (int press = 0; press < 5; ++press) {
    Press();
    EXPECT_EQ(ViewerSel(), expected[press]) << press;
    // The memo holds the one line as it stands in the file.
    EXPECT_EQ(MemoSel(), expected[press]) << press;
    if (press == 2) boxes.push_back(search::kMsgLetzteFundstelle);
    EXPECT_EQ(BoxTexts(), boxes) << press;
  }
}

TEST_F(FindInDocument, TheMemoFollowsHitsOnOneLineAndOnAScrolledPage) {
  std::string text = "Treffer eins, Treffer zwei\r\n";
  for (int i = 0; i < 300; ++i) text += "Fuellzeile " + std::to_string(i) + "\r\n";
  const int64_t last = static_cast<int64_t>(text.size());
  text += "Hier der letzte Treffer\r\n";
  Show(TInDocumentKind::Ansi, text);
  edit_->SetText(u"treffer");
  Press();
  EXPECT_EQ(MemoSel(), std::make_pair(int64_t{0}, int64_t{7}));
  Press();
  EXPECT_EQ(MemoSel(), std::make_pair(int64_t{14}, int64_t{7}));
  Press();
  EXPECT_EQ(ViewerSel(), std::make_pair(last + 16, int64_t{7}));
  // The page moved: the hit is looked up in the new memo text, not after the old place.
  EXPECT_GT(viewer_->Model().ViewPos(), 0);
  EXPECT_EQ(memo_->SelText(), u"Treffer");
  EXPECT_NE(memo_->Text().find(u"Hier der letzte Treffer"), std::u16string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{search::kMsgLetzteFundstelle});
}

TEST_F(FindInDocument, InHexModeTheViewerAloneShowsTheHit) {
  Show(TInDocumentKind::Utf8, "Herr M\xC3\xBCller\r\n");
  viewer_->Redraw();
  memo_->SetText(u"Zeilen des Textmodus");
  viewer_->SetMode(search::vmodeHex);
  edit_->SetText(u"müller");
  Press();
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{5}, int64_t{7}));
  // The memo mirrors no hex rows: it stays hidden rather than cover them with old lines.
  EXPECT_FALSE(memo_->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), viewer_);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{search::kMsgLetzteFundstelle});
}

TEST_F(FindInDocument, NothingFoundNoKindAndAMissingFile) {
  Show(TInDocumentKind::Utf8, "nur Text\r\n");
  edit_->SetText(u"fehlt");
  Press();
  Press();  // collects again: nothing is kept of a search without hits
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{search::kMsgNichtGefunden, search::kMsgNichtGefunden}));

  // Without a document kind the press only shows the memo.
  form_->DocKind.reset();
  memo_->hide();
  edit_->SetText(u"Text");
  Press();
  EXPECT_TRUE(memo_->isVisible());
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(BoxTexts().size(), 2u);

  // The sorted list is not there: the file's own message, not "Nicht gefunden!".
  form_->DocKind = StoreKind::Utf8;
  state_.SortedListShown = true;
  Press();
  ASSERT_EQ(sink_->Boxes().size(), 3u);
  EXPECT_NE(sink_->Boxes()[2].text.find(u"db_Phrasen_Woerter_Utf8Liste.txt"), std::u16string::npos);
  EXPECT_EQ(sink_->Boxes()[2].caption, u"Viewer");
}

TEST_F(FindInDocument, ChangingTheTextStartsOver) {
  Show(TInDocumentKind::Ansi, "aa bb aa bb aa\r\n");
  edit_->SetText(u"aa");
  Press();
  Press();
  EXPECT_EQ(ViewerSel().first, 6);
  edit_->SetText(u"bb");
  Press();
  EXPECT_EQ(ViewerSel().first, 3);
  edit_->SetText(u"aa");
  Press();
  EXPECT_EQ(ViewerSel().first, 0);
  // Another store shown under the same text is searched anew too.
  Show(TInDocumentKind::Utf8, "x aa\r\n");
  Press();
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{2}, int64_t{2}));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{search::kMsgLetzteFundstelle});
}

// A store of several blocks, so the collection processes messages before it ends.
std::string LongStore() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Zeile mit Ziel und Rest " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(FindInDocument, APressDuringTheCollectionIsIgnored) {
  Show(TInDocumentKind::Ansi, LongStore());
  edit_->SetText(u"ziel");
  bool nested = false;
  DuringCollection([&] {
    EXPECT_TRUE(form_->InDocumentSearchRunning());
    Press();
    form_->WeiterSucheClick();
    nested = true;
    EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{0}, int64_t{0}));
  });
  Press();
  EXPECT_TRUE(nested);
  EXPECT_FALSE(form_->InDocumentSearchRunning());
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{10}, int64_t{4}));
  Press();
  EXPECT_EQ(ViewerSel().first, 10 + 27);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(FindInDocument, AnEditDuringTheCollectionStopsItAndEmptiesTheList) {
  Show(TInDocumentKind::Ansi, LongStore());
  edit_->SetText(u"ziel");
  DuringCollection([&] { edit_->SetText(u"rest"); });
  Press();
  // The hits of the old text are dropped unseen.
  EXPECT_FALSE(form_->InDocumentSearchRunning());
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_TRUE(BoxTexts().empty());
  Press();
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{19}, int64_t{4}));
}

TEST_F(FindInDocument, ClosingTheWindowDuringTheCollectionStopsIt) {
  Show(TInDocumentKind::Ansi, LongStore());
  edit_->SetText(u"ziel");
  DuringCollection([&] { form_->close(); });
  Press();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->InDocumentSearchRunning());
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_TRUE(BoxTexts().empty());
  // Opened again, the next press collects and finds.
  form_->show();
  form_->WeiterSucheClick();
  EXPECT_EQ(ViewerSel(), std::make_pair(int64_t{10}, int64_t{4}));
}

TEST_F(FindInDocument, DestroyingTheWindowDuringTheCollectionIsSafe) {
  for (const TInDocumentKind kind : {TInDocumentKind::Ansi, TInDocumentKind::Utf8, TInDocumentKind::Unicode}) {
    if (!form_) MakeForm();
    Show(kind, kind == TInDocumentKind::Unicode ? "\xFF\xFE" + searchtest::Utf16LE(u"Ziel, Rest\r\n und Ziel\r\n")
                                                : LongStore());
    edit_->SetText(u"ziel");
    bool destroyed = false;
    DuringCollection([&] {
      form_.reset();
      destroyed = true;
    });
    search::TSuchForm* form = form_.get();
    form->WeiterSucheClick();
    EXPECT_TRUE(destroyed);
  }
  EXPECT_TRUE(BoxTexts().empty());
}

// ---- Stores and sorted lists opened with their buttons

// Numbered lines "<word> 01" .. "<word> nn", each ending in CR LF.
std::u16string Lines(std::u16string_view word, int n) {
  std::u16string out;
  for (int i = 1; i <= n; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    out += std::u16string(word) + u" " + std::u16string(number.begin(), number.end()) + u"\r\n";
  }
  return out;
}

std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = static_cast<char16_t>(textlib::CharToLower(c));
  return out;
}

// Words "<word>01" .. "<word>nn", blank-separated: lines of their own in a sorted word list.
std::u16string Words(std::u16string_view word, int n) {
  std::u16string out;
  for (int i = 1; i <= n; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    out += std::u16string(word) + std::u16string(number.begin(), number.end()) + u" ";
  }
  return out;
}

// Every occurrence of text in a shown file (UTF-8, or UTF-16LE after its mark), overlapping
// ones too, folded as the window folds: the byte offsets.
std::vector<int64_t> Occurrences(const std::string& bytes, std::u16string_view text) {
  std::u16string units;
  std::vector<int64_t> at;
  if (bytes.starts_with("\xFF\xFE")) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
      at.push_back(static_cast<int64_t>(i));
    }
  } else {
    for (size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;  // the test texts stay in the BMP
      const std::u16string c = textlib::DecodeUtf8(bytes.substr(i, n));
      units += c;
      at.push_back(static_cast<int64_t>(i));
      i += n;
    }
  }
  const std::u16string folded = Folded(units), pattern = Folded(text);
  std::vector<int64_t> hits;
  for (size_t p = folded.find(pattern); p != std::u16string::npos; p = folded.find(pattern, p + 1))
    hits.push_back(at[p]);
  return hits;
}

class FindInBrowsedStore : public FindInDocument {
 protected:
  void SetUp() override {
    FindInDocument::SetUp();
    std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp"));
    form_->findChild<QRadioButton*>(QStringLiteral("nurWoerterButton"))->setChecked(true);
  }
  QPushButton* Button(const char* name) { return form_->findChild<QPushButton*>(QString::fromLatin1(name)); }
  // The store written with the text as one document's page, opened with its button as a
  // user does; with listed, its sorted word list is built and shown. The shown file's bytes.
  std::string Browse(StoreKind kind, const std::u16string& text, bool listed) {
    if (kind == StoreKind::Utf8)
      drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\Seiten\\a.htm", text}}));
    else
      drive_.WriteFile("base/Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\Archive\\a.mht", text}}));
    form_->FormPaint();
    QTest::mouseClick(Button(kind == StoreKind::Utf8 ? "UTF8LadenButton" : "UnicodeLadenButton"), Qt::LeftButton);
    if (listed) {
      form_->SortierteListenErstellenButtonClick();
      QTest::mouseClick(Button("SortierteListeBtn"), Qt::LeftButton);
    }
    std::string shown = kind == StoreKind::Utf8 ? "db_UTF8Dokument.txt" : "db_MHTtext.txt";
    if (listed) shown = kind == StoreKind::Utf8 ? "db_Phrasen_Woerter_Utf8Liste.txt" : "db_Phrasen_Woerter_MHTListe.txt";
    return drive_.ReadFile("base/Datenbank/" + shown);
  }
  // The place in the file of the text marked in the memo: its line is the page's line of
  // that number, its column the characters before it in the file's encoding.
  int64_t MemoMarkOffset() {
    const std::u16string memo = memo_->Text();
    const auto sel = static_cast<size_t>(memo_->SelStart());
    size_t line = 0, lineStart = 0;
    for (size_t p = memo.find(u"\r\n"); p != std::u16string::npos && p < sel; p = memo.find(u"\r\n", p + 2)) {
      ++line;
      lineStart = p + 2;
    }
    const search::TStrPositions& page = viewer_->Page().lines;
    if (line >= static_cast<size_t>(page.Count())) return -1;
    const search::TStrPosRecord& record = page[static_cast<int>(line)];
    const std::u16string before = memo.substr(lineStart, sel - lineStart);
    EXPECT_EQ(memo.substr(lineStart, record.memoText.size()), record.memoText);
    const size_t bytes = search::IsUnicodeMode(viewer_->Mode()) ? 2 * before.size() : platform::WideToPosixUtf8(before).size();
    return record.offset + static_cast<int64_t>(bytes);
  }
};

TEST_F(FindInBrowsedStore, EachPressMarksTheHitTheViewerSelectedInStoresAndSortedLists) {
  const std::u16string paragraph =
      u"Über die Brücke gingen wir nach Köln und sahen dort, wie schön der Dom über den Häusern stand. ";
  struct Case {
    const char* name;
    std::u16string store;  // the page of the store
    std::u16string words;  // the page whose sorted word list is searched
    std::u16string text;
  };
  const Case cases[] = {
      {"two hits three lines apart", Lines(u"Zeile", 30) + u"Hier die Quellcodeversion.\r\nZwei\r\nDrei\r\n"
           u"Noch eine Quellcodeversion.\r\n" + Lines(u"Zeile", 30),
       Words(u"Ablage", 30) + u"Quellcodeversion Rand1 Rand2 Rand3 Zielquellcodeversion", u"Quellcodeversion"},
      {"five hits within one screen", Lines(u"Zeile", 30) + paragraph + paragraph + paragraph + paragraph + paragraph +
           u"\r\n" + Lines(u"Zeile", 30),
       Words(u"Ablage", 30) + u"Köln1 Köln2 Köln3 Köln4 Köln5", u"köln"},
      {"hits a screen apart", Lines(u"Zeile", 10) + u"Ziel eins\r\n" + Lines(u"Mitte", 60) + u"Ziel zwei\r\n" +
           Lines(u"Mitte", 60) + u"Ziel drei\r\n" + Lines(u"Ende", 30),
       u"Aziel " + Words(u"Bfüll", 60) + u"Cziel " + Words(u"Dfüll", 60) + u"Eziel", u"ziel"},
      {"overlapping hits", Lines(u"Zeile", 30) + u"Öl aaaa Öl\r\n" + Lines(u"Zeile", 30),
       Words(u"Ablage", 30) + u"Kaaaa", u"aa"},
  };
  const struct {
    const char* name;
    StoreKind kind;
    bool listed;
  } shown[] = {{"UTF-8 store", StoreKind::Utf8, false},
               {"MHT store", StoreKind::Mht, false},
               {"sorted UTF-8 list", StoreKind::Utf8, true},
               {"sorted MHT list", StoreKind::Mht, true}};
  for (const Case& c : cases) {
    for (const auto& where : shown) {
      SCOPED_TRACE(std::string(c.name) + " in the " + where.name);
      sink_->Clear();
      const std::string bytes = Browse(where.kind, where.listed ? c.words : c.store, where.listed);
      const std::vector<int64_t> hits = Occurrences(bytes, c.text);
      ASSERT_GE(hits.size(), 2u);
      edit_->SetText(c.text);
      // Every hit once, then the first again.
      for (size_t press = 0; press <= hits.size(); ++press) {
        QTest::mouseClick(button_, Qt::LeftButton);
        const int64_t hit = hits[press % hits.size()];
        EXPECT_EQ(viewer_->Model().SelStart(), hit) << "press " << press + 1;
        EXPECT_EQ(MemoMarkOffset(), hit) << "press " << press + 1;
        EXPECT_EQ(Folded(memo_->SelText()), Folded(c.text)) << "press " << press + 1;
        const std::vector<std::u16string> boxes =
            press + 1 < hits.size() ? std::vector<std::u16string>{}
                                    : std::vector<std::u16string>{search::kMsgLetzteFundstelle};
        EXPECT_EQ(BoxTexts(), boxes) << "press " << press + 1;
        // Pictures to look at, not to compare.
        if (const char* folder = std::getenv("QUARRY_VIEWER_SHOTS"))
          form_->grab().save(QStringLiteral("%1/find-%2-%3-press%4.png")
                                 .arg(QString::fromUtf8(folder), QString::fromLatin1(c.name).replace(' ', '-'),
                                      QString::fromLatin1(where.name).replace(' ', '-'))
                                 .arg(press + 1));
      }
      edit_->SetText(u"");
    }
  }
}

// A sorted-list build lets go of the shown store: the viewer shows nothing, no scroll bar,
// and the labels above it name no document, whether the build finishes or is cancelled.
TEST_F(FindInBrowsedStore, AWordListRunLeavesTheViewerEmpty) {
  const std::string list = "base/Datenbank/db_Phrasen_Woerter_MHTListe.txt";
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "finished");
    Browse(StoreKind::Mht, Lines(u"Zeile", 300), false);
    viewer_->Model().ScrollToOffset(2000, true);
    QTest::qWait(100);  // the position display after the draw
    ASSERT_TRUE(viewer_->verticalScrollBar()->isVisible());
    ASSERT_EQ(form_->PositionCaption(), u"MHT-Dokument: \"db\"  Position: ");
    ASSERT_FALSE(form_->DocumentCaption().empty());
    bool cancelAsked = false;
    if (cancelled) {
      platform::SetPumpHook([&] {
        if (cancelAsked) return;
        cancelAsked = true;
        form_->CancelBtnClick();
      });
    }
    form_->SortierteListenErstellenButtonClick();
    platform::SetPumpHook(nullptr);
    EXPECT_EQ(cancelAsked, cancelled);
    EXPECT_EQ(std::filesystem::exists(drive_.Posix(list)), !cancelled);
    QTest::qWait(100);
    EXPECT_FALSE(viewer_->Model().IsOpen());
    EXPECT_FALSE(viewer_->verticalScrollBar()->isVisible());
    EXPECT_FALSE(viewer_->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(memo_->Text().empty());
    EXPECT_EQ(form_->PositionCaption(), u"");
    EXPECT_EQ(form_->DocumentCaption(), u"");
    if (const char* folder = std::getenv("QUARRY_VIEWER_SHOTS"))
      form_->grab().save(QStringLiteral("%1/word-list-%2.png")
                             .arg(QString::fromUtf8(folder), QString::fromLatin1(cancelled ? "cancelled" : "finished")));
    // Nothing of the old page is left in the picture.
    const QImage& picture = viewer_->Bitmap();
    EXPECT_EQ(picture.size(), viewer_->viewport()->size());
    for (int y = 0; y < picture.height(); y += 3)
      for (int x = 0; x < picture.width(); x += 3) ASSERT_EQ(picture.pixel(x, y), picture.pixel(0, 0)) << x << "," << y;
  }
}

}  // namespace
