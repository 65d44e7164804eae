#include "search/engine/store_pass.h"

#include <algorithm>
#include <cstring>

#include "search/engine/stream_search.h"
#include "search/engine/text_matcher.h"
#include "textlib/unicode.h"

namespace search {
namespace {

// The bytes a whole-word test may read on either side: a UTF-8 character or a surrogate pair.
constexpr int64_t kContext = 4;

// The first "#" of the text at or after `at` and below `end`, at a character start; end
// when there is none.
size_t NextHash(const char* data, size_t at, size_t end, int charSize) {
  while (at < end) {
    const void* hit = std::memchr(data + at, '#', end - at);
    if (!hit) return end;
    const size_t h = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (charSize == 1 || (h % 2 == 0 && h + 1 < end && data[h + 1] == 0)) return h;
    at = h + 1;
  }
  return end;
}

}  // namespace

bool HoldsMarker(std::string_view bytes, const ExpectedMarker& marker, int charSize) {
  if (bytes.size() != marker.text.size() * static_cast<size_t>(charSize)) return false;
  for (size_t i = 0; i < marker.text.size(); ++i) {
    char16_t unit = static_cast<unsigned char>(bytes[i * charSize]);
    if (charSize == 2) unit |= static_cast<char16_t>(static_cast<unsigned char>(bytes[i * 2 + 1]) << 8);
    const char16_t want = marker.text[i];
    const bool same = unit == want || (!marker.caseSensitive && want < 0x80 && unit < 0x80 &&
                                       textlib::CharToLower(unit) == textlib::CharToLower(want));
    if (!same) return false;
  }
  return true;
}

TStorePass::TStorePass(std::shared_ptr<TBlockCache> file, PassMatcher matcher, int charSize, int64_t block)
    : file_(std::move(file)),
      matcher_(std::move(matcher)),
      charSize_(charSize),
      block_(std::max<int64_t>(block / charSize * charSize, 2 * charSize)),
      reader_(std::make_shared<ReadAhead>()) {}

TStorePass::~TStorePass() {
  file_->TakeBack();
  reader_->Finish();
}

// Block k is read from first + k * block and compares the starts of [kContext, kContext +
// block) of it (the first block from `from` on): the bytes before are the neighbours of
// its first match, those after hold a match that starts near its end, and its neighbours.
void TStorePass::Start(int64_t from) {
  file_->TakeBack();
  current_ = previous_ = nullptr;
  index_ = 0;
  ended_ = false;
  started_ = true;
  const int64_t size = file_->Size();
  const int64_t first = std::max<int64_t>(0, from - kContext);
  const int64_t lead = from - first;
  const int64_t block = block_;
  const int64_t length = kContext + block + matcher_.maxLength + kContext;
  const int cs = charSize_;
  auto work = [matcher = matcher_, first, lead, length, block, size, cs](ReadAhead::Block& b) {
    const bool last = b.pos + b.got >= size;
    const size_t got = static_cast<size_t>(b.got);
    const size_t regionEnd = last ? got : static_cast<size_t>(kContext + block);
    const size_t end = last ? got : static_cast<size_t>(length - kContext);
    const std::string_view bytes(b.data, got);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(b.data), got / 2);
    size_t at = static_cast<size_t>(b.pos == first ? lead : kContext);
    while (at < regionEnd) {
      size_t matched = 0;
      int64_t index;
      if (matcher.wide) {
        index = matcher.wide->Find(units, at / 2, end / 2, true, &matched);
        matched *= 2;
        if (index >= 0) index *= 2;
      } else if (matcher.folding) {
        index = matcher.folding->Find(bytes, at, end, true, &matched);
      } else {
        index = matcher.bytes->Find(bytes, at, end, true, &matched);
      }
      if (index < 0) break;
      const size_t start = at + static_cast<size_t>(index);
      if (start >= regionEnd) break;  // the next block's
      // The rest of the record is passed over: a match at a "#" may itself open one.
      const size_t resume = b.data[start] == '#' ? start + cs : NextHash(b.data, start + cs, regionEnd, cs);
      b.matches.push_back(BlockMatch{b.pos + static_cast<int64_t>(start), static_cast<int64_t>(matched),
                                     b.pos + static_cast<int64_t>(resume)});
      at = resume;
    }
  };
  reader_->Start(file_->Fd(), size, first, length, length - block, std::move(work), true);
}

bool TStorePass::TakeBlock() {
  if (ended_) return false;
  ReadAhead::Block* next = reader_->Next();
  if (!next) {
    ended_ = true;
    return false;
  }
  // A short block: the file was cut after it was opened.
  if (next->got < next->want)
    throw EStreamSearchReadError(u"Read error at offset " + textlib::NumberText(next->pos));
  previous_ = current_;
  current_ = next;
  index_ = 0;
  const auto lent = [](const ReadAhead::Block* b) {
    return b ? TBlockCache::Lent{b->pos, b->data, b->got} : TBlockCache::Lent{};
  };
  file_->Lend(lent(previous_), lent(current_));
  return true;
}

std::optional<std::string_view> TStorePass::BytesAt(int64_t at, int64_t count) {
  for (const ReadAhead::Block* b : {current_, previous_})
    if (b && at >= b->pos && at + count <= b->pos + b->got)
      return std::string_view(b->data + (at - b->pos), static_cast<size_t>(count));
  return file_->View(at, count);
}

TStorePass::Result TStorePass::Find(int64_t from, const ExpectedMarker* marker, BlockMatch& found,
                                    const std::function<bool(int64_t)>& progress) {
  from = std::max<int64_t>(0, from / charSize_ * charSize_);
  if (!started_ || from < lastFrom_) Start(from);
  lastFrom_ = from;
  const int64_t markerBytes = marker ? static_cast<int64_t>(marker->text.size()) * charSize_ : 0;
  bool markerChecked = marker == nullptr;
  auto checkMarker = [&](bool now) {
    if (markerChecked) return true;
    const bool held = current_ && marker->at >= current_->pos && marker->at + markerBytes <= current_->pos + current_->got;
    if (!held && !now) return true;  // a later block holds it
    const std::optional<std::string_view> bytes = BytesAt(marker->at, markerBytes);
    markerChecked = bytes && HoldsMarker(*bytes, *marker, charSize_);
    return markerChecked;
  };
  if (!checkMarker(false)) return Result::MarkerMissing;
  while (true) {
    if (current_) {
      for (; index_ < current_->matches.size(); ++index_) {
        const BlockMatch& m = current_->matches[index_];
        if (m.start >= from) {
          if (!checkMarker(true)) return Result::MarkerMissing;
          found = m;
          return Result::Found;
        }
        // A match before `from` after which the reader passed over `from`: the pass
        // starts anew there.
        if (from < m.resume) {
          Start(from);
          break;
        }
      }
      if (current_ && index_ < current_->matches.size()) continue;
      if (current_ && !progress(current_->pos + current_->got)) return Result::NotFound;
    }
    if (!TakeBlock()) {
      if (!checkMarker(true)) return Result::MarkerMissing;
      return Result::NotFound;
    }
    if (!checkMarker(false)) return Result::MarkerMissing;
  }
}

}  // namespace search
