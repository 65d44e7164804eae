#include "search/forms/title_caption.h"

#include <optional>

#include "platform/codepage.h"
#include "textlib/german_numbers.h"
#include "textlib/unicode.h"

namespace search {

using app::TitleKind;

TitleDisplay ZeigDieTitelAnText(int64_t viewerTopOffset, const app::TTitlePositions& titles, TitleKind kind,
                                bool sortedListShown) {
  TitleDisplay display{textlib::FormatThousands(viewerTopOffset), {}};
  if (titles.Empty() || sortedListShown) return display;
  // The blank lines that open a record (" " CR LF, twice in the UTF-8 store, once in
  // UTF-16 with at most a chunk's mark before) belong to it: a view whose top line is one
  // of them, as after an in-document hit, names the record below.
  const int64_t opening = kind == TitleKind::Mht ? 8 : 6;
  int64_t named = viewerTopOffset;
  if (const std::optional<int64_t> next = titles.NextOffsetAfter(viewerTopOffset);
      next && *next - viewerTopOffset <= opening)
    named = *next;
  const std::string raw = titles.RawPathAt(named);
  if (raw.empty()) return display;
  std::u16string path = textlib::DecodeUtf8(raw);
  if (kind == TitleKind::Utf8) path = textlib::DecodeUtf8(platform::WideToAnsi(path));
  display.hint = path;
  display.caption += u"  \"" + path + u"\"";
  return display;
}

std::u16string FitCaption(std::u16string caption, const std::function<bool(const std::u16string&)>& fits) {
  bool cut = false;
  while (!caption.empty() && !fits(caption)) {
    caption.resize(caption.size() > 7 ? caption.size() - 7 : 0);
    cut = true;
  }
  return cut ? caption + u"..." : caption;
}

}  // namespace search
