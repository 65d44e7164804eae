#include "extractor/browser/rendered_text.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "extractor/browser/page_styles.h"
#include "extractor/mime/archive_file.h"
#include "platform/codepage.h"
#include "textlib/html/formatter.h"
#include "textlib/html/parser.h"
#include "textlib/html/reader.h"
#include "textlib/html/tags.h"

namespace extractor {
namespace {

using textlib::TElement;
using textlib::TNode;

// Frames inside frames are followed this deep.
constexpr int kMaxFrameDepth = 4;

std::string Utf8Of(std::u16string_view text) { return platform::WideToPosixUtf8(text); }

bool HasScheme(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && ((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z'))) ++i;
  return i >= 2 && i < url.size() && url[i] == ':';
}

// A reference resolved against the address of the document that holds it.
std::string Resolved(std::string_view base, std::string_view reference) {
  if (HasScheme(reference) || base.empty()) return std::string(reference);
  const size_t schemeEnd = base.find("://");
  if (reference.starts_with("//")) return std::string(base.substr(0, base.find(':') + 1)) + std::string(reference);
  std::string path;
  std::string root;
  if (schemeEnd != std::string_view::npos) {
    const size_t pathStart = base.find('/', schemeEnd + 3);
    root = std::string(base.substr(0, pathStart));
    path = pathStart == std::string_view::npos ? "/" : std::string(base.substr(pathStart));
  } else {
    path = std::string(base);
  }
  if (reference.starts_with('/')) {
    path = std::string(reference);
  } else {
    path = path.substr(0, path.rfind('/') + 1) + std::string(reference);
  }
  // "." and ".." segments.
  std::vector<std::string> segments;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(at, end - at);
    if (segment == "..") {
      if (segments.size() > 1) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string joined;
  for (size_t i = 0; i < segments.size(); ++i) joined += (i == 0 ? "" : "/") + segments[i];
  return root + joined;
}

bool IsFileAddress(std::string_view location) {
  return location.size() >= 5 && (location[0] | 0x20) == 'f' && (location[1] | 0x20) == 'i' &&
         (location[2] | 0x20) == 'l' && (location[3] | 0x20) == 'e' && location[4] == ':';
}

// An address without its fragment, percent escapes decoded: a saved page may name a frame
// "a%20b.html" whose part is located as "a b.html", or the other way round.
std::string AddressKey(std::string_view address) { return PercentDecoded(address.substr(0, address.find('#'))); }

bool SameAddress(std::string_view location, std::string_view reference) {
  return !location.empty() && (location == reference || AddressKey(location) == AddressKey(reference));
}

class TArchivePages;

bool IsElementNamed(const TNode* node, std::u16string_view name) {
  if (node == nullptr || node->Kind() != textlib::kElementNode) return false;
  const auto* element = static_cast<const TElement*>(node);
  return element->Prefix().empty() && element->LocalName() == name;
}

// Whether the text holds a start tag of one of the (lower-case) names, in any case.
bool HasStartTag(std::u16string_view html, std::span<const std::u16string_view> names) {
  const auto isNameChar = [](char16_t c) {
    const char16_t lower = c | 0x20;
    return (lower >= u'a' && lower <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
  };
  for (size_t at = html.find(u'<'); at != std::u16string_view::npos; at = html.find(u'<', at + 1)) {
    for (std::u16string_view name : names) {
      const size_t end = at + 1 + name.size();
      if (end > html.size()) continue;
      size_t k = 0;
      while (k < name.size() && (html[at + 1 + k] | 0x20) == name[k]) ++k;
      if (k == name.size() && (end == html.size() || !isNameChar(html[end]))) return true;
    }
  }
  return false;
}

// The text with the content of every element of the names cut out, their tags kept, as
// the page's own tokens mark it (comments and scripts are no markup). An element without
// its end tag keeps its content.
std::u16string WithoutContentOf(std::u16string_view html, std::span<const std::u16string_view> names) {
  textlib::THtmlReader reader;
  reader.SetHtmlView(html);
  std::u16string out;
  size_t copied = 0;        // html before this is in out, or cut
  size_t contentStart = 0;  // behind the outermost open start tag
  std::u16string open;      // the name of the element whose content is being cut
  int depth = 0;            // its elements open, itself included
  bool startOfOpen = false;  // the start tag being read is one of that name
  for (;;) {
    const auto before = static_cast<size_t>(reader.Position() - 1);
    if (!reader.Read()) break;
    const bool named = reader.Prefix().empty() &&
                       std::find(names.begin(), names.end(), reader.LocalName()) != names.end();
    switch (reader.LastEvent()) {
      case textlib::HtmlReaderEvent::kElementStart:
        if (named && depth == 0) open = reader.LocalName();
        startOfOpen = named && reader.LocalName() == open;
        if (startOfOpen) ++depth;
        break;
      case textlib::HtmlReaderEvent::kElementEnd:
        if (!startOfOpen) break;
        startOfOpen = false;
        if (reader.IsEmptyElement()) --depth;  // "<video/>" holds nothing
        else if (depth == 1) contentStart = static_cast<size_t>(reader.Position() - 1);
        break;
      case textlib::HtmlReaderEvent::kEndElement:
        if (depth > 0 && reader.Prefix().empty() && reader.LocalName() == open && --depth == 0) {
          out.append(html.substr(copied, contentStart - copied));
          copied = before;
        }
        break;
      default:
        break;
    }
  }
  out.append(html.substr(copied));
  return out;
}

// The select-all text of one document: the rendered-text walk of the formatter over the
// kept tree, which also leaves out what the page hides (the hidden attribute, display:none,
// template, a closed dialog, the body of a closed details but its summary, the content of
// content-visibility:hidden) and shows the text of the frames whose documents the archive
// holds in their place. visibility is inherited and a descendant may show itself again, so
// a hidden element is walked, giving no text and no breaks of its own. A frame's fallback
// (the iframe's own content, noframes) shows only where the archive lacks what the frame
// names.
class TRenderedWalk : public textlib::TTextFormatter {
 public:
  TRenderedWalk(const TArchivePages& pages, const TPageStyles& styles, std::string location, int depth,
                bool framesShown)
      : pages_(pages), styles_(styles), location_(std::move(location)), frameDepth_(depth), framesShown_(framesShown) {
    SetRenderedText(true);
  }

 protected:
  bool BeginElement(TElement* element) override;
  void EndElement(TElement* element) override;
  void ProcessTextNode(textlib::TTextNode* text) override {
    if (Shown(text->ParentNode())) TTextFormatter::ProcessTextNode(text);
  }
  void ProcessEntityRef(textlib::TEntityReference* reference) override {
    if (Shown(reference->ParentNode())) TTextFormatter::ProcessEntityRef(reference);
  }

 private:
  // The tag of a begun element that is walked only for a descendant that may be visible.
  static constexpr int32_t kInvisible = -1;

  static bool IsClosedDetails(const TNode* node) {
    return IsElementNamed(node, u"details") && !static_cast<const TElement*>(node)->HasAttribute(u"open");
  }
  // Whether what stands directly in the node is not shown: the fallback of an iframe whose
  // document is shown, the content of content-visibility:hidden, and a closed details but
  // for its summary.
  bool ContentHidden(const TNode* parent) const {
    if (parent == nullptr || parent->Kind() != textlib::kElementNode) return false;
    return contentHidden_.contains(parent) || IsClosedDetails(parent);
  }
  bool Visible() const { return tags_.empty() || tags_.back() != kInvisible; }
  // Whether text standing directly in the node shows.
  bool Shown(const TNode* parent) const { return Visible() && !ContentHidden(parent); }
  // The archive's part for the frame's source, or nullptr.
  const TMimeResource* FrameDocument(const TElement* frame) const;

  const TArchivePages& pages_;
  const TPageStyles& styles_;
  std::string location_;
  int frameDepth_;
  bool framesShown_;  // a frame element of the document (not an iframe) shows a document of the archive
  std::vector<int32_t> tags_;  // the tag each begun element was formatted as
  std::unordered_set<const TNode*> contentHidden_;
};

// The archive's documents and style sheets, and the text of each document in it.
class TArchivePages {
 public:
  explicit TArchivePages(const TMimeText& part) : part_(part) {
    // A browser that shows an archive loads none of its parts from a local file's address
    // (file:): such style sheets never apply, those named by Content-ID or a web address do.
    for (const TMimeResource& resource : part.resources)
      if (!resource.html && !IsFileAddress(resource.location)) sheets_.AddStyleSheet(resource.text);
  }

  bool StylesEmpty() const { return sheets_.Empty(); }

  // The page's text is let go once its tree is built (by a swap: assigning an empty string
  // keeps the old one's memory): the tree, the text made of it and the cleaned lines are
  // the most a large page holds at a time.
  std::u16string DocumentText(std::u16string html, const std::string& location, int depth) const {
    // A browser plays video and audio and shows none of their fallback; it is cut before
    // the tree rules, which would carry its paragraphs out of an element they do not know.
    static constexpr std::u16string_view kMedia[] = {u"video", u"audio"};
    if (HasStartTag(html, kMedia)) html = WithoutContentOf(html, kMedia);
    std::u16string text;
    {
      textlib::THtmlParser parser;
      std::unique_ptr<textlib::TDocument> document = parser.ParseString(html);
      const bool framesShown = FramesShown(document.get(), location, depth);
      // Where a frame is shown nothing of a noframes is, whatever elements it holds.
      static constexpr std::u16string_view kNoframes[] = {u"noframes"};
      if (framesShown && HasStartTag(html, kNoframes)) document = parser.ParseString(WithoutContentOf(html, kNoframes));
      const auto length = static_cast<int64_t>(html.size());
      std::u16string().swap(html);
      TPageStyles styles = sheets_;
      AddStyleElements(document.get(), styles);
      TRenderedWalk walk(*this, styles, location, depth, framesShown);
      text = walk.GetText(document.get(), length);
    }
    return text;
  }

  // The HTML part the reference names, nullptr when the archive lacks it or frames nest
  // too deep.
  const TMimeResource* FramePart(std::u16string_view source, const std::string& base, int depth) const {
    if (depth >= kMaxFrameDepth) return nullptr;
    const std::string reference = Utf8Of(source);
    if (reference.empty()) return nullptr;
    if (reference.size() > 4 && (reference[0] | 0x20) == 'c' && (reference[1] | 0x20) == 'i' &&
        (reference[2] | 0x20) == 'd' && reference[3] == ':') {
      const std::string id = reference.substr(4);
      for (const TMimeResource& resource : part_.resources)
        if (resource.html && resource.contentId == id) return &resource;
      return nullptr;
    }
    const std::string resolved = Resolved(base, reference);
    for (const TMimeResource& resource : part_.resources)
      if (resource.html && (SameAddress(resource.location, resolved) || SameAddress(resource.location, reference)))
        return &resource;
    return nullptr;
  }

  std::u16string FrameText(const TMimeResource& frame, int depth) const {
    return DocumentText(frame.text, frame.location, depth + 1);
  }

 private:
  // Whether a frame element of the document (not an iframe) shows a document of the archive.
  bool FramesShown(const textlib::TDocument* document, const std::string& location, int depth) const {
    std::vector<const TNode*> pending{document};
    while (!pending.empty()) {
      const TNode* node = pending.back();
      pending.pop_back();
      if (node->Kind() == textlib::kElementNode) {
        const auto* element = static_cast<const TElement*>(node);
        const textlib::TAttr* source =
            element->TagNumber() == textlib::kTagFrame ? element->GetAttributeNode(u"src") : nullptr;
        if (source != nullptr && FramePart(source->GetNodeValue(), location, depth) != nullptr) return true;
      }
      const textlib::TNodeList& children = node->ChildNodes();
      for (int64_t i = 0; i < children.Length(); ++i)
        if (children.Item(i)->Kind() == textlib::kElementNode) pending.push_back(children.Item(i));
    }
    return false;
  }

  // The document's own style elements, in document order.
  static void AddStyleElements(const textlib::TDocument* document, TPageStyles& styles) {
    std::vector<std::pair<std::u16string, std::u16string>> sheets;  // text, media
    std::vector<const TNode*> pending{document};
    while (!pending.empty()) {
      const TNode* node = pending.back();
      pending.pop_back();
      if (node->Kind() == textlib::kElementNode && static_cast<const TElement*>(node)->TagNumber() == textlib::kTagStyle) {
        const auto* element = static_cast<const TElement*>(node);
        std::u16string css;
        const textlib::TNodeList& parts = element->ChildNodes();
        for (int64_t k = 0; k < parts.Length(); ++k) css.append(parts.Item(k)->NodeValueField());
        const textlib::TAttr* media = element->GetAttributeNode(u"media");
        sheets.emplace_back(std::move(css), media != nullptr ? media->GetNodeValue() : std::u16string());
        continue;
      }
      // Children pushed last to first come off in document order.
      const textlib::TNodeList& children = node->ChildNodes();
      for (int64_t i = children.Length() - 1; i >= 0; --i)
        if (children.Item(i)->Kind() == textlib::kElementNode) pending.push_back(children.Item(i));
    }
    for (const auto& [css, media] : sheets) styles.AddStyleSheet(css, media);
  }

  const TMimeText& part_;
  TPageStyles sheets_;
};

// Whether the page holds a word that the walk over the kept tree acts on (in any case): a
// hidden attribute, display or (content-)visibility in a style, a details or dialog
// element, a frame or iframe, video or audio. Without one, that walk and the streamed one
// write the same text.
bool MayHideOrFrame(std::u16string_view html) {
  static constexpr std::u16string_view kWords[] = {u"hidden", u"display", u"visibility", u"details",
                                                   u"dialog", u"frame",   u"video",      u"audio"};
  const size_t n = html.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = html[i] | 0x20;
    if (c != u'h' && c != u'd' && c != u'v' && c != u'f' && c != u'a') continue;
    for (std::u16string_view word : kWords) {
      if (word[0] != c || n - i < word.size()) continue;
      size_t k = 1;
      while (k < word.size() && (html[i + k] | 0x20) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}

const TMimeResource* TRenderedWalk::FrameDocument(const TElement* frame) const {
  const textlib::TAttr* source = frame->GetAttributeNode(u"src");
  return source != nullptr ? pages_.FramePart(source->GetNodeValue(), location_, frameDepth_) : nullptr;
}

bool TRenderedWalk::BeginElement(TElement* element) {
  const TNode* parent = element->ParentNode();
  if (ContentHidden(parent) && !(IsClosedDetails(parent) && IsElementNamed(element, u"summary"))) return false;
  if (element->HasAttribute(u"hidden")) return false;
  // A dialog shows only while open: no script that could open one runs here.
  if (IsElementNamed(element, u"dialog") && !element->HasAttribute(u"open")) return false;
  const TStyleDecision style = styles_.Decide(element);
  if (style.display == TDisplay::kNone) return false;
  const bool visible =
      style.visibility == TVisibility::kUnset ? Visible() : style.visibility == TVisibility::kVisible;
  const bool contentHidden = style.contentVisibility == TContentVisibility::kHidden;
  int32_t tag = TextTagOf(element);
  // Without a frame of the archive to show, what noframes holds is the page's text.
  if (tag == textlib::kTagNoframes && !framesShown_) tag = textlib::kTextTagBlock;
  if (!visible) {
    // Nothing below shows where the content is not rendered at all, nor does a frame.
    if (contentHidden || LeavesOut(tag) || tag == textlib::kTagFrame || tag == textlib::kTagIframe) return false;
    tags_.push_back(kInvisible);
    return true;
  }
  if (style.display == TDisplay::kBlock && !IsBlockTag(tag) && tag != textlib::kTagTr && tag != textlib::kTagBr) {
    tag = textlib::kTextTagBlock;
  } else if (style.display == TDisplay::kInline) {
    static constexpr textlib::TagSet kPlainBlocks = {
        textlib::kTagDiv, textlib::kTagP,  textlib::kTagH1, textlib::kTagH2, textlib::kTagH3, textlib::kTagH4,
        textlib::kTagH5,  textlib::kTagH6, textlib::kTagLi, textlib::kTagDt, textlib::kTagDd, textlib::kTagUl,
        textlib::kTagOl,  textlib::kTagDl, textlib::kTagCenter, textlib::kTagAddress, textlib::kTextTagBlock};
    if (kPlainBlocks.Contains(tag)) tag = textlib::kTagSpan;
  }
  if (!BeginTag(tag)) return false;
  tags_.push_back(tag);
  if (contentHidden) contentHidden_.insert(element);
  if (tag == textlib::kTagFrame || tag == textlib::kTagIframe) {
    if (const TMimeResource* frame = FrameDocument(element)) {
      if (tag == textlib::kTagIframe) contentHidden_.insert(element);
      if (!contentHidden) AppendText(pages_.FrameText(*frame, frameDepth_));
    }
  }
  return true;
}

void TRenderedWalk::EndElement(TElement* element) {
  const int32_t tag = tags_.back();
  tags_.pop_back();
  if (tag != kInvisible) EndTag(tag, WantsAlternativeText(tag) ? AlternativeText(element) : std::u16string());
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Every line break made CR LF; with trimBlanks, blanks at line ends and before a TAB dropped.
std::u16string CleanLines(std::u16string_view text, bool trimBlanks) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 32);
  const auto trimEnd = [&out, trimBlanks] {
    while (trimBlanks && !out.empty() && IsBlank(out.back())) out.pop_back();
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // Runs without a line break or TAB go in one piece.
    size_t end = i;
    while (end < n && !(text[end] <= u'\r' && ((0x2600u >> text[end]) & 1) != 0)) ++end;
    if (end > i) {
      out.append(text.substr(i, end - i));
      i = end;
      if (i == n) break;
    }
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      trimEnd();
      out.append(u"\r\n");
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\t' && trimBlanks) {
      while (!out.empty() && out.back() == u' ') out.pop_back();
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  trimEnd();
  return out;
}

}  // namespace

std::u16string TakeRenderedText(TMimeText& part) {
  switch (part.kind) {
    case TMimeTextKind::kHtml: {
      std::u16string formatted;
      {
        const TArchivePages pages(part);
        // Most pages hide nothing and have no frames: their text is the streamed walk's,
        // which keeps no tree.
        if (pages.StylesEmpty() && !MayHideOrFrame(part.text)) {
          formatted = textlib::HtmlToRenderedText(part.text);
          std::u16string().swap(part.text);
        } else {
          formatted = pages.DocumentText(std::move(part.text), part.location, 0);
        }
      }
      std::u16string().swap(part.text);
      std::vector<TMimeResource>().swap(part.resources);
      // The page's text went before the lines are cleaned: at most two of the three texts
      // (page, formatted, cleaned) are held at a time.
      return CleanLines(formatted, true);
    }
    case TMimeTextKind::kPlain: {
      std::u16string text = CleanLines(part.text, false);
      std::u16string().swap(part.text);
      return text;
    }
    case TMimeTextKind::kNone:
      break;
  }
  return {};
}

std::u16string RenderedText(const TMimeText& part) {
  TMimeText copy = part;
  return TakeRenderedText(copy);
}

TRenderedArchive RenderArchive(std::u16string_view pathOrUrl) {
  TRenderedArchive out;
  const std::string path = ArchivePosixPath(pathOrUrl);
  if (path.empty()) {  // another scheme or an unknown drive
    out.errorCode = EINVAL;
    return out;
  }
  int error = 0;
  if (!ReadMimeFile(path, out.part, &error)) {
    out.errorCode = error != 0 ? error : EIO;
    return out;
  }
  out.ok = true;
  out.text = TakeRenderedText(out.part);
  return out;
}

}  // namespace extractor
