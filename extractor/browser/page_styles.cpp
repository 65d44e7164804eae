/*
 * Turns CSS text into rules that set only display, visibility and content-visibility, and decides
 * those properties for a DOM element. AddStyleSheet strips comments and hands the text to
 * AddRules, which walks rule blocks, enters @media blocks that apply to the window width, and
 * passes each block setting a known property to AddRule. AddRule parses each comma-separated
 * selector and files it in index_ under its subject's id, first class, tag or "*". Decide visits
 * only the buckets for the element's own keys, matches candidates from the subject outwards,
 * merges winners by rank with Cascade, then applies the inline style.
 */
#include "extractor/browser/page_styles.h"

#include <algorithm>
#include <array>

#include "textlib/html/dom.h"

namespace extractor {
namespace {

// The width of the browser window that media queries are read against, in CSS pixels.
constexpr double kWindowWidth = 800;
// Most compounds one selector may hold: ParseSelector refuses a ninth, which also bounds how deep
// MatchesFrom recurses.
constexpr size_t kMaxChain = 8;
// AddRules starts at depth 0 and enters a nested @media only while depth is below this, so rules
// inside up to four nested @media blocks are read and deeper ones are dropped.
constexpr int kMaxNesting = 4;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
// A backslash is not a name character, so a selector with an escape fails to parse.
bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_' || c >= 0x80;
}
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// All-blank input gives an empty string; only ASCII letters are lowered.
std::u16string LowerTrimmed(std::u16string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  std::u16string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// The text with its comments blanked out.
std::u16string WithoutComments(std::u16string_view css) {
  std::u16string out;
  out.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    if (css[i] == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
      const size_t end = css.find(u"*/", i + 2);
      if (end == std::u16string_view::npos) break;
      out.push_back(u' ');
      i = end + 1;
    } else {
      out.push_back(css[i]);
    }
  }
  return out;
}

// From an opening "{" at `open`: the position of its closing "}" (or the end), strings and
// nested blocks passed over.
size_t BlockEnd(std::u16string_view css, size_t open) {
  // The brace at open makes depth 1, so its matching "}" brings it back to 0; an unbalanced block
  // runs to the end of the text.
  int depth = 0;
  for (size_t i = open; i < css.size(); ++i) {
    const char16_t c = css[i];
    // A brace inside a quoted string does not count; an unclosed string ends the block at the end
    // of the text.
    if (c == u'"' || c == u'\'') {
      const size_t close = css.find(c, i + 1);
      if (close == std::u16string_view::npos) return css.size();
      i = close;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}' && --depth == 0) {
      return i;
    }
  }
  return css.size();
}

// Splits at the separator where no parenthesis is open.
std::vector<std::u16string_view> SplitTop(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // An unmatched ")" is ignored rather than driving depth negative, so "a), b" still splits at
    // the comma.
    if (text[i] == u'(') ++depth;
    else if (text[i] == u')' && depth > 0) --depth;
    else if (text[i] == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part always goes in, so empty text gives one empty part; parts are not trimmed: "a,
  // f(b, c)" gives "a" and " f(b, c)".
  parts.push_back(text.substr(start));
  return parts;
}

// A length in CSS pixels ("600px", "40em"); negative when it is none.
double PixelsOf(std::u16string_view value) {
  double number = 0;
  size_t i = 0;
  bool digits = false;
  // No sign is read, so "-5px" yields -1; digits after the point alone count, so ".5px" is 0.5.
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i, digits = true) number = number * 10 + (value[i] - u'0');
  if (i < value.size() && value[i] == u'.') {
    double scale = 0.1;
    for (++i; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i, digits = true, scale /= 10)
      number += (value[i] - u'0') * scale;
  }
  if (!digits) return -1;
  const std::u16string_view unit = value.substr(i);
  // A bare number counts as pixels: "600" gives 600.
  if (unit == u"px" || unit.empty()) return number;
  // em and rem are taken at 16 pixels: "40em" gives 640.
  if (unit == u"em" || unit == u"rem") return number * 16;
  return -1;
}

// Whether a media query list applies to a screen of the window width.
bool MediaApplies(std::u16string_view query) {
  const std::u16string lower = LowerTrimmed(query);
  // A missing or empty media attribute applies.
  if (lower.empty()) return true;
  // The list applies when any query in it does; within one query every word and feature must pass,
  // and the loop stops at the first that fails.
  for (std::u16string_view one : SplitTop(lower, u',')) {
    bool applies = true;
    size_t at = 0;
    while (applies && at < one.size()) {
      while (at < one.size() && IsSpace(one[at])) ++at;
      if (at >= one.size()) break;
      if (one[at] == u'(') {
        const size_t close = one.find(u')', at);
        // An unclosed parenthesis makes the whole list fail, whatever the other queries say.
        if (close == std::u16string_view::npos) return false;
        const std::u16string feature = LowerTrimmed(one.substr(at + 1, close - at - 1));
        at = close + 1;
        const size_t colon = feature.find(u':');
        const std::u16string name = LowerTrimmed(std::u16string_view(feature).substr(0, colon));
        // Example at 800 pixels: "(min-width: 600px)" passes since 800 >= 600; "(max-width: 40em)"
        // fails since 640 < 800. A feature without a colon or with an unreadable length fails.
        const double pixels =
            colon == std::u16string::npos ? -1 : PixelsOf(LowerTrimmed(std::u16string_view(feature).substr(colon + 1)));
        if (name == u"min-width" && pixels >= 0) applies = kWindowWidth >= pixels;
        else if (name == u"max-width" && pixels >= 0) applies = kWindowWidth <= pixels;
        else applies = false;  // a feature this subset does not read
        continue;
      }
      size_t end = at;
      while (end < one.size() && !IsSpace(one[end]) && one[end] != u'(') ++end;
      const std::u16string_view word = one.substr(at, end - at);
      at = end;
      if (word == u"and" || word == u"only" || word == u"screen" || word == u"all") continue;
      applies = false;  // print, speech, not, ...
    }
    if (applies) return true;
  }
  return false;
}

// A declaration's place in the cascade, per property: !important over normal, then the
// inline style over the rules, then specificity, then order (-1: nothing declared yet).
using Ranks = std::array<int64_t, 3>;
// -1 is below every real rank, so the first declaration seen for a property always takes it.
constexpr Ranks kNoRanks = {-1, -1, -1};
// Both flag bits sit above any RuleRank, which stays under 2^56, so a normal inline declaration
// beats every normal rule and an !important rule beats it.
constexpr int64_t kImportantRank = int64_t{1} << 62;
constexpr int64_t kInlineRank = int64_t{1} << 61;

// ".a .b" (specificity 0x200) as order 5 gets 0x200 << 32 | 5, beating any rule of lower
// specificity whatever its order.
int64_t RuleRank(uint32_t specificity, uint32_t order) { return int64_t{specificity} << 32 | order; }

// Whether `from`, at the rank, takes any property over what `into` holds; with apply it
// takes them. An equal rank takes it: the later of two declarations wins.
bool Cascade(TStyleDecision& into, Ranks& ranks, const TStyleDecision& from, int64_t rank, bool apply) {
  bool takes = false;
  const auto take = [&](auto& to, auto value, int i) {
    // An unset property never takes anything, so a block setting only display leaves the other
    // ranks alone.
    if (value == decltype(value)::kUnset) return;
    const bool important = ((from.important >> i) & 1) != 0;
    const int64_t own = rank | (important ? kImportantRank : 0);
    // Equal still takes: in ParseDeclarations every declaration has rank 0, so a later one
    // replaces an earlier one unless that was !important.
    if (own < ranks[static_cast<size_t>(i)]) return;
    takes = true;
    // The dry run used by Decide stops here, reporting a take without touching into or ranks.
    if (!apply) return;
    to = value;
    ranks[static_cast<size_t>(i)] = own;
    into.important = static_cast<uint8_t>((into.important & ~(1u << i)) | (important ? 1u << i : 0u));
  };
  take(into.display, from.display, 0);
  take(into.visibility, from.visibility, 1);
  take(into.contentVisibility, from.contentVisibility, 2);
  return takes;
}

}  // namespace

// Declarations are folded in with Cascade at rank 0; a value not recognized below leaves the
// property unset rather than resetting an earlier one.
TStyleDecision ParseDeclarations(std::u16string_view declarations) {
  TStyleDecision decision;
  Ranks ranks = kNoRanks;
  for (std::u16string_view declaration : SplitTop(declarations, u';')) {
    const size_t colon = declaration.find(u':');
    // A part without a colon, such as the empty one after a final ";", is skipped.
    if (colon == std::u16string_view::npos) continue;
    const std::u16string name = LowerTrimmed(declaration.substr(0, colon));
    if (name != u"display" && name != u"visibility" && name != u"content-visibility") continue;
    std::u16string value = LowerTrimmed(declaration.substr(colon + 1));
    TStyleDecision one;
    if (const size_t bang = value.find(u'!'); bang != std::u16string::npos) {
      // Anything but "!important" after the value makes the declaration invalid.
      if (LowerTrimmed(std::u16string_view(value).substr(bang + 1)) != u"important") continue;
      // All three bits are set, but Cascade reads only the bits of set properties, so only this
      // declaration's property is marked.
      one.important = 0x7;
      value = LowerTrimmed(std::u16string_view(value).substr(0, bang));
    }
    if (name == u"display") {
      // The outer display type is what separates lines of text.
      const std::u16string outer = value.substr(0, value.find(u' '));
      if (outer == u"none") one.display = TDisplay::kNone;
      else if (outer == u"block" || outer == u"flex" || outer == u"grid" || outer == u"list-item" ||
               outer == u"table" || outer == u"flow-root" || outer == u"table-row" || outer == u"table-caption")
        one.display = TDisplay::kBlock;
      else if (outer.starts_with(u"inline") || outer == u"contents")
        one.display = TDisplay::kInline;
    } else if (name == u"visibility") {
      if (value == u"hidden" || value == u"collapse") one.visibility = TVisibility::kHidden;
      else if (value == u"visible") one.visibility = TVisibility::kVisible;
    } else if (value == u"hidden") {
      // Only content-visibility reaches here, since just three names pass the check above.
      one.contentVisibility = TContentVisibility::kHidden;
    } else if (value == u"visible" || value == u"auto") {
      one.contentVisibility = TContentVisibility::kVisible;
    }
    Cascade(decision, ranks, one, 0, true);
  }
  return decision;
}

void TPageStyles::AddStyleSheet(std::u16string_view css, std::u16string_view media) {
  if (MediaApplies(media)) AddRules(WithoutComments(css), 0);
}

void TPageStyles::AddRules(std::u16string_view css, int depth) {
  size_t i = 0;
  const size_t n = css.size();
  while (i < n) {
    while (i < n && (IsSpace(css[i]) || css[i] == u'}' || css[i] == u';')) ++i;
    if (i >= n) break;
    // The prelude runs to the block's "{"; a statement at-rule ends at its ";" first.
    size_t open = i;
    // css[i] is the prelude's first character: only a prelude starting with "@" may end at ";". A
    // quoted "{" or ";" does not count.
    while (open < n && css[open] != u'{' && !(css[i] == u'@' && css[open] == u';')) {
      if (css[open] == u'"' || css[open] == u'\'') {
        const size_t close = css.find(css[open], open + 1);
        open = close == std::u16string_view::npos ? n : close;
      }
      if (open < n) ++open;
    }
    // Text with no "{" or ";" left, or an unclosed string, ends the sheet.
    if (open >= n) break;
    const std::u16string_view prelude = css.substr(i, open - i);
    if (css[open] == u';') {  // @import, @charset, ...
      i = open + 1;
      continue;
    }
    const size_t close = BlockEnd(css, open);
    const std::u16string_view block = css.substr(open + 1, close - std::min(close, open + 1));
    i = close + 1;
    // Every at-rule but an applying @media within kMaxNesting is skipped with its whole block.
    if (prelude.front() == u'@') {
      if (depth < kMaxNesting && prelude.size() > 6 && LowerTrimmed(prelude.substr(0, 6)) == u"@media" &&
          MediaApplies(prelude.substr(6)))
        AddRules(block, depth + 1);
      continue;
    }
    const TStyleDecision decision = ParseDeclarations(block);
    // A block setting none of the three properties adds no rule and uses no order number.
    if (decision.Any()) AddRule(prelude, decision);
  }
}

// Fills rule.chain left to right; on false rule may be half filled, and AddRule drops it.
bool TPageStyles::ParseSelector(std::u16string_view text, Rule& rule) {
  size_t at = 0;
  bool childNext = false;
  uint32_t ids = 0, classes = 0, tags = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    if (text[at] == u'>') {
      // ">" needs a compound before it and may not follow another ">"; a trailing one fails the
      // final check.
      if (rule.chain.empty() || childNext) return false;
      childNext = true;
      ++at;
      continue;
    }
    Compound compound;
    bool any = false;
    while (at < text.size() && !IsSpace(text[at]) && text[at] != u'>') {
      const char16_t c = text[at];
      if (c == u'*') {
        ++at;
        any = true;
        continue;
      }
      const bool marked = c == u'.' || c == u'#';
      const size_t start = at + (marked ? 1 : 0);
      size_t end = start;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      if (end == start) return false;  // attributes, pseudo-classes, siblings, escapes
      const std::u16string_view name = text.substr(start, end - start);
      if (c == u'.') {
        compound.classes.emplace_back(name);
        ++classes;
      } else if (c == u'#') {
        compound.id = name;
        ++ids;
      } else {
        // A tag after "*", as in "*div", is refused; the tag is lowered, while ids and classes
        // keep their case.
        if (!compound.tag.empty() || any) return false;
        compound.tag = LowerTrimmed(name);
        ++tags;
      }
      any = true;
      at = end;
    }
    if (!any) return false;
    // child gets an entry from the second compound on, so it always has one fewer entry than
    // chain.
    if (!rule.chain.empty()) rule.child.push_back(childNext);
    childNext = false;
    rule.chain.push_back(std::move(compound));
    if (rule.chain.size() > kMaxChain) return false;
  }
  if (rule.chain.empty() || childNext) return false;
  // Each count is capped at 255 in its own byte: "div#main > p.note.x" gives 0x010202.
  rule.specificity = std::min(ids, 255u) << 16 | std::min(classes, 255u) << 8 | std::min(tags, 255u);
  return true;
}

void TPageStyles::AddRule(std::u16string_view selectors, const TStyleDecision& decision) {
  // Each selector becomes its own rule with its own order; one that fails parsing does not affect
  // the rest.
  for (std::u16string_view selector : SplitTop(selectors, u',')) {
    Rule rule;
    if (!ParseSelector(selector, rule)) continue;
    rule.decision = decision;
    rule.order = static_cast<uint32_t>(rules_.size());
    const Compound& subject = rule.chain.back();
    // The subject is the last compound: "ul li.item" is filed under ".item", "#a.b" under "#a".
    std::u16string key = !subject.id.empty()        ? u"#" + subject.id
                         : !subject.classes.empty() ? u"." + subject.classes.front()
                         : !subject.tag.empty()     ? subject.tag
                                                    : u"*";
    index_[key].push_back(static_cast<uint32_t>(rules_.size()));
    rules_.push_back(std::move(rule));
  }
}

namespace {

// nullptr where the parent is the document or another non-element node.
const textlib::TElement* ParentElement(const textlib::TElement* element) {
  const textlib::TNode* parent = element->ParentNode();
  return parent != nullptr && parent->Kind() == textlib::kElementNode ? static_cast<const textlib::TElement*>(parent)
                                                                       : nullptr;
}

// An absent attribute reads as empty; selector ids and classes are never empty, so they cannot
// match it.
std::u16string AttributeValue(const textlib::TElement* element, std::u16string_view name) {
  const textlib::TAttr* attribute = element->GetAttributeNode(name);
  return attribute != nullptr ? attribute->GetNodeValue() : std::u16string();
}

// Exact, case-sensitive match against one whitespace-separated token: "ab" is not in "abc d".
bool HasClass(std::u16string_view list, std::u16string_view name) {
  for (size_t at = 0; at < list.size();) {
    while (at < list.size() && IsSpace(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsSpace(list[end])) ++end;
    if (end > at && list.substr(at, end - at) == name) return true;
    at = end;
  }
  return false;
}

}  // namespace

bool TPageStyles::Matches(const Compound& compound, const textlib::TElement* element) {
  if (!compound.tag.empty() && !(element->Prefix().empty() && element->LocalName() == compound.tag)) return false;
  if (!compound.id.empty() && AttributeValue(element, u"id") != compound.id) return false;
  if (!compound.classes.empty()) {
    const std::u16string list = AttributeValue(element, u"class");
    for (const std::u16string& name : compound.classes)
      if (!HasClass(list, name)) return false;
  }
  return true;
}

// A child step tries only the parent; a descendant step tries each ancestor in turn, backtracking
// when a choice fails further out.
bool TPageStyles::MatchesFrom(const Rule& rule, size_t index, const textlib::TElement* element) const {
  if (!Matches(rule.chain[index], element)) return false;
  if (index == 0) return true;
  const textlib::TElement* parent = ParentElement(element);
  if (rule.child[index - 1]) return parent != nullptr && MatchesFrom(rule, index - 1, parent);
  for (; parent != nullptr; parent = ParentElement(parent))
    if (MatchesFrom(rule, index - 1, parent)) return true;
  return false;
}

TStyleDecision TPageStyles::Decide(const textlib::TElement* element) const {
  TStyleDecision decision;
  Ranks ranks = kNoRanks;
  if (!rules_.empty()) {
    // Each rule sits under one key of its subject, so the element's own keys find every rule that
    // could match. Orders are unique, so ranks are too, and the visiting order of keys does not
    // change the result.
    const auto consider = [&](const std::u16string& key) {
      const auto it = index_.find(key);
      if (it == index_.end()) return;
      for (const uint32_t number : it->second) {
        const Rule& rule = rules_[number];
        const int64_t rank = RuleRank(rule.specificity, rule.order);
        // Matching costs most: only a rule that would take a property is matched.
        if (!Cascade(decision, ranks, rule.decision, rank, false) ||
            !MatchesFrom(rule, rule.chain.size() - 1, element))
          continue;
        Cascade(decision, ranks, rule.decision, rank, true);
      }
    };
    consider(u"*");
    if (element->Prefix().empty()) consider(std::u16string(element->LocalName()));
    const std::u16string id = AttributeValue(element, u"id");
    if (!id.empty()) consider(u"#" + id);
    const std::u16string classes = AttributeValue(element, u"class");
    // A repeated class token only looks the same rules up again, re-applying the same values.
    for (size_t at = 0; at < classes.size();) {
      while (at < classes.size() && IsSpace(classes[at])) ++at;
      size_t end = at;
      while (end < classes.size() && !IsSpace(classes[end])) ++end;
      if (end > at) consider(u"." + classes.substr(at, end - at));
      at = end;
    }
  }
  // At kInlineRank the attribute beats every normal rule but loses to an !important one unless it
  // is !important itself.
  if (const textlib::TAttr* style = element->GetAttributeNode(u"style"))
    Cascade(decision, ranks, ParseDeclarations(style->GetNodeValue()), kInlineRank, true);
  return decision;
}

}  // namespace extractor
