#pragma once
// The position display of the search window's document browser: the offset of the top
// line and the document it lies in.
#include <cstdint>
#include <functional>
#include <string>

#include "app/index/title_positions.h"

namespace search {

// The caption (the formatted offset, and when a record matches two blanks and the path
// in double quotes) and the hint (the path).
struct TitleDisplay {
  std::u16string caption, hint;
};
TitleDisplay ZeigDieTitelAnText(int64_t viewerTopOffset, const app::TTitlePositions& titles, app::TitleKind kind,
                                bool sortedListShown);
// Drops 7 characters at a time from the end until the caption fits, then appends "...".
std::u16string FitCaption(std::u16string caption, const std::function<bool(const std::u16string&)>& fits);

}  // namespace search
