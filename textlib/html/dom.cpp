/*
 * Implements a pooled DOM. A TDocument builds every node with placement new in its TNodePool and
 * copies all names and texts into that pool. Child lists and attribute maps are TNodeArray pointer
 * arrays that also grow inside the pool. Tree edits go through TNode::InsertBefore and
 * RemoveChild, which keep parent_ pointers in step and tell the document when its own child list
 * changes, so that DocumentElement can stay cached. Import and clone make fresh nodes through the
 * target document's factory methods, so copied text lands in the target's pool. Nodes are never
 * destructed: FreeNode puts a detached subtree's memory on the pool's free lists, and the pool
 * gives up its blocks when the document dies.
 */
#include "textlib/html/dom.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "textlib/html/tags.h"

namespace textlib {
namespace {

// Messages in code order: code n uses entry n - 1, so the table must keep exactly 15 entries to
// match MessageOf's range check.
constexpr const char16_t* kDomMessages[] = {
    u"Index or size is negative, or greater than the allowed value",
    u"The specified range of text does not fit into a DOMString",
    u"Node is inserted somewhere it doesn't belong ",
    u"Node is used in a different document than the one that created it",
    u"Invalid or illegal character is specified, such as in a name",
    u"Data is specified for a node which does not support data",
    u"An attempt is made to modify an object where modifications are not allowed",
    u"An attempt is made to reference a node in a context where it does not exist",
    u"Implementation does not support the requested type of object or operation",
    u"An attempt is made to add an attribute that is already in use elsewhere",
    u"An attempt is made to use an object that is not, or is no longer, usable",
    u"An invalid or illegal string is specified",
    u"An attempt is made to modify the type of the underlying object",
    u"An attempt is made to create or change an object in a way which is incorrect with "
    u"regard to namespaces",
    u"A parameter or an operation is not supported by the underlying object",
};

// Appends to `to` a copy of each child of `from`, in order, made in `document`; it descends only
// into element and attribute children, so the children of any other kind of child are not copied.
void ImportChildren(const TNode& from, TNode* to, TDocument* document) {
  // Iterative, so that a deep copy of a deeply nested tree cannot exhaust the stack.
  struct Frame {
    const TNode* from;
    TNode* to;
    // Index in from's child list of the next child to copy.
    int64_t next;
  };
  std::vector<Frame> stack{{&from, to, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    // Every child of this frame is copied; control returns to the parent frame.
    if (f.next >= f.from->ChildNodes().Length()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced through f before push_back, which may reallocate the stack and leave f
    // dangling.
    const TNode* child = f.from->ChildNodes().Item(f.next++);
    // A shallow import: the copy's own children come from the frame pushed below, not from
    // ImportNode.
    TNode* copy = child->ImportNode(document, false);
    f.to->AppendChild(copy);
    if (child->NodeType() == kElementNode || child->NodeType() == kAttributeNode)
      stack.push_back({child, copy, 0});
  }
}

}  // namespace

// The base Exception gets the fixed message; an unknown code gives an empty message but keeps its
// code.
DomException::DomException(int32_t code) : Exception(MessageOf(code)), code_(code) {}

std::u16string DomException::MessageOf(int32_t code) {
  // Codes outside 1..15 would index past the table.
  if (code < 1 || code > 15) return {};
  return kDomMessages[code - 1];
}

// --- TNodePool ---

namespace {

// Blocks of documents that are gone, at most 8 MB per thread.
constexpr size_t kCachedBlocks = 32;
// Per thread, so the cache needs no lock; its blocks are freed when the thread ends.
thread_local std::vector<std::unique_ptr<std::byte[]>> cachedBlocks;

}  // namespace

// Moves blocks from the back into the thread's cache until it holds kCachedBlocks. Blocks left in
// blocks_ and every piece in large_ are freed with the vectors. The free lists pointing into
// cached blocks die with this pool, and Bump starts a reused block from its beginning.
TNodePool::~TNodePool() {
  while (!blocks_.empty() && cachedBlocks.size() < kCachedBlocks) {
    cachedBlocks.push_back(std::move(blocks_.back()));
    blocks_.pop_back();
  }
}

// Two ranges of classes. Up to 512 bytes, multiples of 16 map to 0..31: 40 bytes round to 48,
// class 2, and 0 bytes take 16, class 0. Above that, the power of two 2^k maps to 32 + k - 10: 600
// bytes round to 1024, class 32, and 2048 gives 33. The inline Allocate must agree with this for
// the small range, or Release would file pieces under the wrong class.
size_t TNodePool::ClassOf(size_t bytes, size_t& rounded) {
  if (bytes <= 512) {
    rounded = bytes == 0 ? 16 : (bytes + 15) & ~size_t{15};
    return rounded / 16 - 1;
  }
  rounded = std::bit_ceil(bytes);
  return 32 + static_cast<size_t>(std::countr_zero(rounded)) - 10;
}

// Reached for pieces over 512 bytes, or for small ones when their free list is empty and the
// current block is too full; a freed piece of the same class is reused before bumping.
void* TNodePool::AllocateSlow(size_t bytes) {
  size_t rounded;
  const size_t cls = ClassOf(bytes, rounded);
  if (FreeBlock* block = free_[cls]) {
    free_[cls] = block->next;
    return block;
  }
  return Bump(rounded);
}

void* TNodePool::Bump(size_t rounded) {
  // When a new block is taken, the unused tail of the current one is abandoned, since left_ is
  // simply reset.
  if (rounded > left_) {
    // Above 64 KB, a quarter block. Such a piece leaves next_ and left_ alone, so the shared block
    // keeps serving.
    if (rounded > kBlockSize / 4) {
      // A large piece gets a block of its own; the current block goes on serving small ones.
      large_.push_back(std::make_unique_for_overwrite<std::byte[]>(rounded));
      return large_.back().get();
    }
    // Reuses a block cached by a pool that died on this thread before asking the system for a new
    // one.
    if (!cachedBlocks.empty()) {
      blocks_.push_back(std::move(cachedBlocks.back()));
      cachedBlocks.pop_back();
    } else {
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
    }
    next_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  void* memory = next_;
  next_ += rounded;
  left_ -= rounded;
  return memory;
}

// Pushes the piece onto its class's free list. bytes must be the size it was allocated with, since
// the class is worked out again from it. The piece's first bytes are overwritten by the link.
void TNodePool::Release(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  size_t rounded;
  const size_t cls = ClassOf(bytes, rounded);
  auto* block = static_cast<FreeBlock*>(memory);
  block->next = free_[cls];
  free_[cls] = block;
}

std::u16string_view TNodePool::Copy(std::u16string_view text) {
  if (text.empty()) return {};
  // A copy is never given back on its own, so it needs no size class: rounded up to a power
  // of two, the paragraphs of a page took nearly twice their length.
  const size_t bytes = text.size() * sizeof(char16_t);
  // Small copies go through Allocate and may reuse freed pieces; larger ones are bumped at 16-byte
  // rounding, so a 300-character text takes 608 bytes, not 1024.
  auto* copy = static_cast<char16_t*>(bytes <= 512 ? Allocate(bytes) : Bump((bytes + 15) & ~size_t{15}));
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  return {copy, text.size()};
}

// --- TNodeArray, TNodeList, TNamedNodeMap ---

void TNodeArray::Grow(TNodePool* pool) {
  // Most lists hold a few nodes; four pointers fill one piece of the pool's smallest classes.
  const size_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
  // A list with no pool, whose owner is outside any document, uses the heap; heap_ records which,
  // so the old array goes back the way it was taken.
  TNode** data = pool != nullptr ? static_cast<TNode**>(pool->Allocate(capacity * sizeof(TNode*)))
                                 : new TNode*[capacity];
  if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(TNode*));
  if (heap_) delete[] data_;
  else if (pool != nullptr) pool->Release(data_, capacity_ * sizeof(TNode*));
  data_ = data;
  capacity_ = capacity;
  // Every later Grow and FreeHeap relies on this flag.
  heap_ = pool == nullptr;
}

// at must be in 0..size(); the tail from at shifts one slot right.
void TNodeArray::insert(TNodePool* pool, size_t at, TNode* node) {
  if (size_ == capacity_) Grow(pool);
  std::memmove(data_ + at + 1, data_ + at, (size_ - at) * sizeof(TNode*));
  data_[at] = node;
  ++size_;
}

// at must be below size(); the order of the rest is kept.
void TNodeArray::erase(size_t at) {
  std::memmove(data_ + at, data_ + at + 1, (size_ - at - 1) * sizeof(TNode*));
  --size_;
}

// Compact uses this to squeeze out the null holes left by replaced attributes.
void TNodeArray::RemoveNulls() {
  size_ = static_cast<size_t>(std::remove(data_, data_ + size_, nullptr) - data_);
}

// Pooled arrays are only dropped: their memory stays in the pool until the pool dies.
void TNodeArray::FreeHeap() {
  if (heap_) delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  heap_ = false;
}

TNodeList::~TNodeList() { items_.FreeHeap(); }

// A list whose owner has no document gets no pool, so Grow takes its array from the heap.
TNodePool* TNodeList::Pool() const {
  TDocument* document = owner_->OwnerDocument();
  return document != nullptr ? &document->pool_ : nullptr;
}

// Out-of-range indexes, negative ones included, give null rather than throwing.
TNode* TNodeList::Item(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(index)];
}

// Linear search by address; -1 when the node is not in the list.
int64_t TNodeList::IndexOf(const TNode* node) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == node) return static_cast<int64_t>(i);
  return -1;
}

// After RemoveNulls, each live entry's name is mapped to its new slot. It is const because Item
// compacts on read. Holes only arise with an index, so index_ is non-null past the first check.
void TNamedNodeMap::Compact() const {
  if (holes_ == 0) return;
  auto& items = const_cast<TNodeArray&>(items_);
  items.RemoveNulls();
  holes_ = 0;
  for (size_t i = 0; i < items.size(); ++i) (*index_)[items[i]->NodeName()] = i;
}

// With an index, the lookup builds a std::u16string key from the view; without one, each entry is
// compared through HasNodeName, which builds no name.
size_t TNamedNodeMap::Find(std::u16string_view name) const {
  if (index_) {
    auto it = index_->find(std::u16string(name));
    return it == index_->end() ? std::u16string_view::npos : it->second;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->HasNodeName(name)) return i;
  return std::u16string_view::npos;
}

// Holes are replaced slots that hold null, so they are not counted.
int64_t TNamedNodeMap::Length() const {
  return static_cast<int64_t>(items_.size() - holes_);
}

// Compacting first makes positions 0..Length-1 all live entries.
TNode* TNamedNodeMap::Item(int64_t index) const {
  Compact();
  return TNodeList::Item(index);
}

// The index always points at a name's live slot, never at a hole.
TNode* TNamedNodeMap::GetNamedItem(std::u16string_view name) const {
  const size_t at = Find(name);
  return at == std::u16string_view::npos ? nullptr : items_[at];
}

// Code 4 for an attribute of another document, code 10 for one held by another element.
TNode* TNamedNodeMap::SetNamedItem(TAttr* attribute) {
  if (attribute->OwnerDocument() != owner_->OwnerDocument()) throw DomException(4);
  if (attribute->parent_ != nullptr && attribute->parent_ != owner_) throw DomException(10);
  TDocument* document = owner_->OwnerDocument();
  // The index is built once, when the map reaches 16 entries, and stays for the map's life; the
  // document holds its ownership.
  if (!index_ && items_.size() >= kIndexFrom) {
    auto index = std::make_unique<std::unordered_map<std::u16string, size_t>>();
    for (size_t i = 0; i < items_.size(); ++i) index->emplace(items_[i]->NodeName(), i);
    index_ = index.get();
    document->attributeIndexes_.push_back(std::move(index));
  }
  TNode* replaced = nullptr;
  std::u16string name = attribute->NodeName();
  if (!index_) {
    // Few entries: the replaced one is taken out, the new one goes to the end.
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i]->HasNodeName(name)) {
        replaced = items_[i];
        // Setting the attribute that is already the entry for its name changes nothing and returns
        // null.
        if (replaced == attribute) return nullptr;
        items_.erase(i);
        break;
      }
    }
    items_.push_back(&document->pool_, attribute);
    return replaced;
  }
  auto it = index_->find(name);
  if (it != index_->end()) {
    replaced = items_[it->second];
    if (replaced == attribute) return nullptr;
    // The old slot becomes a hole instead of being erased, so later positions in the index stay
    // valid; the index then points at the end slot the new attribute takes.
    items_[it->second] = nullptr;
    ++holes_;
    it->second = items_.size();
  } else {
    index_->emplace(std::move(name), items_.size());
  }
  items_.push_back(&document->pool_, attribute);
  // Compacts only when holes exceed 32 and outnumber live entries: with 40 slots and 33 holes, 66
  // > 40 triggers it, so the cost spreads over many replacements.
  if (holes_ > 32 && holes_ * 2 > items_.size()) Compact();
  return replaced;
}

// --- TNode ---

TNode::~TNode() = default;

// Joins prefix and local name with a colon, as in "svg:rect"; without a prefix, it is the local
// name alone.
std::u16string TNode::NodeName() const {
  if (prefix_.empty()) return std::u16string(localName_);
  std::u16string name;
  name.reserve(prefix_.size() + 1 + localName_.size());
  name.append(prefix_).append(u":").append(localName_);
  return name;
}

// Compares in place: "svg:rect" matches prefix "svg" and local name "rect" by length 3 + 1 + 4 =
// 8, the prefix at the start, the colon at 3 and the local name at the end. Other kinds fall back
// to the virtual NodeName, such as "#text".
bool TNode::HasNodeName(std::u16string_view name) const {
  const int32_t type = kind_;
  if (type != kElementNode && type != kAttributeNode && type != kProcessingInstructionNode)
    return NodeName() == name;  // names of their own kind
  if (prefix_.empty()) return localName_ == name;
  return name.size() == prefix_.size() + 1 + localName_.size() && name.starts_with(prefix_) &&
         name[prefix_.size()] == u':' && name.ends_with(localName_);
}

// The base accepts no child; subclasses widen it.
bool TNode::CanInsert(const TNode*) const { return false; }

// Kinds without an override can't be imported or cloned: code 9.
TNode* TNode::ImportNode(TDocument*, bool) const { throw DomException(9); }

// Code 7 for kinds whose value can't be set.
void TNode::SetNodeValue(std::u16string_view) { throw DomException(7); }

TNode* TNode::CloneNode(bool) const { throw DomException(9); }

// The texts are copied into this node's pool, since the other node may belong to another document
// whose pool can die first.
void TNode::CopyFieldsFrom(const TNode& other) {
  prefix_ = Pooled(other.prefix_);
  localName_ = Pooled(other.localName_);
  nodeValue_ = Pooled(other.nodeValue_);
}

// Needs an owner document; the copy lives as long as that document.
std::u16string_view TNode::Pooled(std::u16string_view text) const {
  return ownerDocument_->pool_.Copy(text);
}

// The old text stays in the pool; only the view changes.
void TCharacterData::SetNodeValue(std::u16string_view value) { nodeValue_ = Pooled(value); }

TNode* TNode::InsertBefore(TNode* child, TNode* reference) {
  // Code 4 for a node from another document, checked before any change.
  if (child->ownerDocument_ != ownerDocument_) throw DomException(4);
  // Inserting a node before itself changes nothing.
  if (child == reference) return child;
  auto& items = childNodes_.items_;
  TNodePool* pool = childNodes_.Pool();
  if (reference == nullptr && child->parent_ == nullptr) {
    // The builder's case: a new node appended.
    items.push_back(pool, child);
    child->parent_ = this;
    // Passing the appended node lets the document update its cached document element without a
    // rescan.
    if (kind_ == kDocumentNode) static_cast<TDocument*>(this)->ChildListChanged(child);
    return child;
  }
  size_t placed;
  if (reference != nullptr) {
    const int64_t at = childNodes_.IndexOf(reference);
    // Code 8 when the reference isn't a child; the list is still untouched.
    if (at < 0) throw DomException(8);
    placed = static_cast<size_t>(at);
    items.insert(pool, placed, child);
  } else {
    placed = items.size();
    items.push_back(pool, child);
  }
  // The child is inserted first and then removed from its old spot. With [a, b, c] and
  // InsertBefore(a, c), a goes in at 2, giving [a, b, a, c]; the scan skips slot 2 and erases slot
  // 0, leaving [b, a, c].
  if (child->parent_ != nullptr) {
    // Taken out of its old place afterwards: within the same list that is the other entry.
    auto& old = child->parent_->childNodes_.items_;
    for (size_t i = 0; i < old.size(); ++i) {
      if (old[i] == child && !(child->parent_ == this && i == placed)) {
        old.erase(i);
        break;
      }
    }
    // The old parent document's element may have been this child, so that document is told to look
    // again.
    if (child->parent_ != this && child->parent_->kind_ == kDocumentNode)
      static_cast<TDocument*>(child->parent_)->ChildListChanged(nullptr);
  }
  // Read before parent_ changes: true when the child only moved within this list.
  const bool moved = child->parent_ == this;
  child->parent_ = this;
  // An insert before a reference, or a move, may change which element comes first, so only a plain
  // append keeps the cache.
  if (kind_ == kDocumentNode)
    static_cast<TDocument*>(this)->ChildListChanged(reference || moved ? nullptr : child);
  return child;
}

// Code 8 when the node isn't a child. The removed node stays in the pool, detached, where FreeNode
// can later take it back.
TNode* TNode::RemoveChild(TNode* child) {
  const int64_t at = childNodes_.IndexOf(child);
  if (at < 0) throw DomException(8);
  childNodes_.items_.erase(static_cast<size_t>(at));
  child->parent_ = nullptr;
  if (kind_ == kDocumentNode) static_cast<TDocument*>(this)->ChildListChanged(nullptr);
  return child;
}

// --- concrete nodes ---

TNode* TTextNode::ImportNode(TDocument* document, bool) const {
  // The text is copied into the target document's pool; deep adds nothing for a leaf.
  return document->CreateTextNode(nodeValue_);
}
// ImportNode is virtual, so a CDATA section, which inherits this CloneNode, clones as a CDATA
// section.
TNode* TTextNode::CloneNode(bool deep) const { return ImportNode(ownerDocument_, deep); }

TNode* TCDATASection::ImportNode(TDocument* document, bool) const {
  return document->CreateCDATASection(nodeValue_);
}

TNode* TComment::ImportNode(TDocument* document, bool) const {
  return document->CreateComment(nodeValue_);
}
TNode* TComment::CloneNode(bool deep) const { return ImportNode(ownerDocument_, deep); }

// An entity reference keeps its name in localName_; no children are carried over.
TNode* TEntityReference::ImportNode(TDocument* document, bool) const {
  return document->CreateEntityReference(localName_);
}
TNode* TEntityReference::CloneNode(bool deep) const { return ImportNode(ownerDocument_, deep); }

// The target is kept in localName_ and the data in nodeValue_.
TNode* TProcessingInstruction::ImportNode(TDocument* document, bool) const {
  return document->CreateProcessingInstruction(localName_, nodeValue_);
}
TNode* TProcessingInstruction::CloneNode(bool deep) const {
  return ImportNode(ownerDocument_, deep);
}

// Builds the value from the children: text children add their text, each entity reference adds the
// single UTF-16 unit that LookupEntityCode gives for its name, and other children add nothing.
std::u16string TAttr::GetNodeValue() const {
  std::u16string value;
  for (int64_t i = 0; i < childNodes_.Length(); ++i) {
    const TNode* child = childNodes_.Item(i);
    if (child->NodeType() == kTextNode) value += child->NodeValueField();
    else if (child->NodeType() == kEntityReferenceNode)
      value.push_back(static_cast<char16_t>(LookupEntityCode(child->NodeName())));
  }
  return value;
}

// Matches the kinds GetNodeValue reads.
bool TAttr::CanInsert(const TNode* child) const {
  return child->NodeType() == kTextNode || child->NodeType() == kEntityReferenceNode;
}

// Attributes carry their value in children, so those are imported whatever deep says; the name
// fields reach the target's pool through CopyFieldsFrom.
TNode* TAttr::ImportNode(TDocument* document, bool) const {
  TAttr* copy = document->CreateAttribute(u"");
  copy->CopyFieldsFrom(*this);
  ImportChildren(*this, copy, document);
  return copy;
}

TNode* TAttr::CloneNode(bool deep) const { return ImportNode(ownerDocument_, deep); }

void TAttr::SetNodeValue(std::u16string_view value) {
  // The old children stay owned by the document; they are only taken out of the list.
  for (TNode* child : childNodes_.items_) child->parent_ = nullptr;
  // The emptied list keeps its pooled array for the new text node; an empty value still leaves one
  // text child.
  childNodes_.items_.clear();
  AppendChild(ownerDocument_->CreateTextNode(value));
}

// Set by SetAttributeNode; ParentNode still reports null for attributes.
TElement* TAttr::OwnerElement() const { return static_cast<TElement*>(parent_); }

// The map is embedded, so an element's attributes_ is never null and the map's owner is the
// element.
TElement::TElement(TDocument* owner) : TNode(owner), attributeMap_(this) {
  attributes_ = &attributeMap_;
}

bool TElement::CanInsert(const TNode* child) const {
  const int32_t t = child->NodeType();
  // Rejects type codes 6, 9, 10 and 12; every other kind may be an element's child.
  return t != 6 && t != kDocumentNode && t != kDocumentTypeNode && t != 12;
}

// The stored tag number is passed on, so no tag lookup is done; the copy gets the name fields and
// value, and its attribute map starts empty.
TNode* TElement::ImportNode(TDocument* document, bool deep) const {
  TElement* copy = document->CreateElement(u"", tagNumber_);
  copy->CopyFieldsFrom(*this);
  if (deep) ImportChildren(*this, copy, document);
  return copy;
}

TNode* TElement::CloneNode(bool deep) const { return ImportNode(ownerDocument_, deep); }

TAttr* TElement::SetAttributeNode(TAttr* attribute) {
  // Any parent, this element included, gives code 10, so setting an attribute again on its own
  // element throws too.
  if (attribute->parent_ != nullptr) throw DomException(10);
  auto* replaced = static_cast<TAttr*>(attributes_->SetNamedItem(attribute));
  // The replaced attribute is detached so it can be set elsewhere or freed.
  if (replaced != nullptr) replaced->parent_ = nullptr;
  attribute->parent_ = this;
  return replaced;
}

TAttr* TElement::GetAttributeNode(std::u16string_view name) const {
  return static_cast<TAttr*>(attributes_->GetNamedItem(name));
}

// Made with no owner document, so its strings are its own and its child list would take heap
// memory.
TDocumentType::TDocumentType(std::u16string_view name, std::u16string_view publicId,
                             std::u16string_view systemId)
    : TNode(nullptr), name_(name), publicId_(publicId), systemId_(systemId) {
  kind_ = kDocumentTypeNode;
  localName_ = name_;  // no document, so no pool: the name is kept here
}

// A new heap object with no owner: the caller owns it, and CreateDocument accepts it.
TNode* TDocumentType::CloneNode(bool) const {
  return new TDocumentType(localName_, publicId_, systemId_);
}

// --- TDocument ---

TDocument::TDocument() : TNode(nullptr) {
  // The document is its own owner, so Make and Pooled work and InsertBefore's document check
  // passes for its nodes.
  ownerDocument_ = this;
  kind_ = kDocumentNode;
  // Index 0 is the empty namespace URI, the default namespaceIndex_ of every node.
  namespaceUris_.emplace_back();
}

// The nodes own nothing outside the pool (their texts, names and lists are in it, the
// attribute indexes belong to the document), so they need no destructor call: the pool
// gives back their memory whatever the nesting.
static_assert(std::is_trivially_destructible_v<TNodeArray>);
static_assert(std::is_trivially_destructible_v<std::u16string_view>);
// Destroying the pool frees or caches its blocks; no node destructor runs.
TDocument::~TDocument() = default;

// A second element is refused while a document element exists.
bool TDocument::CanInsert(const TNode* child) const {
  switch (child->NodeType()) {
    case kTextNode:
    case kProcessingInstructionNode:
    case kCommentNode:
      return true;
    case kElementNode:
      return DocumentElement() == nullptr;
    default:
      return false;
  }
}

// Only the document type and an empty element with the root's name are copied; the element's tag
// number is looked up again by name.
std::unique_ptr<TDocument> TDocument::CloneDocument() const {
  std::unique_ptr<TDocumentType> type;
  if (docType_) type.reset(static_cast<TDocumentType*>(docType_->CloneNode(false)));
  auto copy = DomImplementation::CreateDocument(std::move(type));
  if (const TElement* root = DocumentElement()) copy->AppendChild(copy->CreateElement(root->NodeName()));
  return copy;
}

// The caller owns the raw pointer and must delete it.
TNode* TDocument::CloneNode(bool) const { return CloneDocument().release(); }

template <class T>
T* TDocument::Make() {
  // The pool gives raw memory and the node is built in it; poolSize_ keeps sizeof(T), because
  // FreeNode must release the same size.
  T* node = new (pool_.Allocate(sizeof(T))) T(this);
  node->poolSize_ = sizeof(T);
  // The virtual call is valid once construction is done; later code reads kind_ instead.
  node->kind_ = static_cast<uint8_t>(node->NodeType());
  // Only FreeNode lowers the count.
  ++liveNodes_;
  return node;
}

TElement* TDocument::CreateElement(std::u16string_view name) {
  // Looks the name up in the shared HTML tag list for its tag number.
  return CreateElement(name, HtmlTagList().GetTagByName(name).Number);
}

TElement* TDocument::CreateElement(std::u16string_view name, int32_t tagNumber) {
  auto* e = Make<TElement>();
  // The caller's text may go away afterwards; the element keeps a pooled copy.
  e->localName_ = pool_.Copy(name);
  e->tagNumber_ = tagNumber;
  return e;
}

TElement* TDocument::CreateElementNS(std::u16string_view namespaceUri,
                                     std::u16string_view qualifiedName) {
  auto* e = Make<TElement>();
  // Splits at the first colon; the tag lookup uses the full qualified name.
  const size_t colon = qualifiedName.find(u':');
  if (colon == std::u16string_view::npos) {
    e->localName_ = pool_.Copy(qualifiedName);
  } else {
    e->prefix_ = pool_.Copy(qualifiedName.substr(0, colon));
    e->localName_ = pool_.Copy(qualifiedName.substr(colon + 1));
  }
  e->tagNumber_ = HtmlTagList().GetTagByName(qualifiedName).Number;
  // Adds the URI to the document's list when it is new.
  e->namespaceIndex_ = NamespaceIndexOf(namespaceUri);
  return e;
}

TAttr* TDocument::CreateAttribute(std::u16string_view name) {
  auto* a = Make<TAttr>();
  a->localName_ = pool_.Copy(name);
  return a;
}

// Empty text gets an empty view and takes no pool memory.
TTextNode* TDocument::CreateTextNode(std::u16string_view text) {
  auto* t = Make<TTextNode>();
  t->nodeValue_ = pool_.Copy(text);
  return t;
}

TComment* TDocument::CreateComment(std::u16string_view text) {
  auto* c = Make<TComment>();
  c->nodeValue_ = pool_.Copy(text);
  return c;
}

TCDATASection* TDocument::CreateCDATASection(std::u16string_view text) {
  auto* c = Make<TCDATASection>();
  c->nodeValue_ = pool_.Copy(text);
  return c;
}

TEntityReference* TDocument::CreateEntityReference(std::u16string_view name) {
  auto* r = Make<TEntityReference>();
  r->localName_ = pool_.Copy(name);
  return r;
}

TProcessingInstruction* TDocument::CreateProcessingInstruction(std::u16string_view target,
                                                               std::u16string_view data) {
  auto* p = Make<TProcessingInstruction>();
  p->localName_ = pool_.Copy(target);
  p->nodeValue_ = pool_.Copy(data);
  return p;
}

// When no element is known yet and an element is appended, that element becomes the document
// element without a scan: after a comment and then an element, the element is taken directly. A
// null argument, or a stale cache, marks it stale.
void TDocument::ChildListChanged(const TNode* appended) {
  // Appending leaves a known document element as it is; anything else looks again.
  if (appended != nullptr && documentElementKnown_) {
    if (documentElement_ == nullptr && appended->NodeType() == kElementNode)
      documentElement_ = const_cast<TElement*>(static_cast<const TElement*>(appended));
    return;
  }
  documentElementKnown_ = false;
}

// Scans only after a change marked the cache stale; the fields are mutable so a const call can
// refresh them.
TElement* TDocument::DocumentElement() const {
  if (!documentElementKnown_) {
    documentElement_ = nullptr;
    for (TNode* child : childNodes_.items_) {
      if (child->NodeType() == kElementNode) {
        documentElement_ = static_cast<TElement*>(child);
        break;
      }
    }
    documentElementKnown_ = true;
  }
  return documentElement_;
}

void TDocument::SetDocType(std::unique_ptr<TDocumentType> type) {
  // The type then belongs to this document, so CreateDocument refuses it for another.
  if (type) type->ownerDocument_ = this;
  docType_ = std::move(type);
}

// Linear search; an empty URI always gives 0.
int32_t TDocument::NamespaceIndexOf(std::u16string_view uri) {
  for (size_t i = 0; i < namespaceUris_.size(); ++i)
    if (namespaceUris_[i] == uri) return static_cast<int32_t>(i);
  namespaceUris_.emplace_back(uri);
  return static_cast<int32_t>(namespaceUris_.size() - 1);
}

void TDocument::FreeNode(TNode* node) {
  // Ignores null, the document itself, nodes of other documents and attached nodes, so no part of
  // a live tree is freed.
  if (node == nullptr || node == this || node->ownerDocument_ != this) return;
  if (node->parent_ != nullptr) return;  // still in a tree
  // A node met twice (a misused map can hold a child too) is freed once: a freed node
  // keeps its size 0 until the walk ends, and the walk takes nothing from the pool.
  std::vector<TNode*> pending{node};
  // A work list rather than recursion, like ImportChildren; children are queued without looking at
  // their parent_, so the whole detached subtree goes.
  while (!pending.empty()) {
    TNode* n = pending.back();
    pending.pop_back();
    const size_t size = n->poolSize_;
    if (size == 0) continue;  // not pooled, or freed already
    for (TNode* child : n->childNodes_.items_) pending.push_back(child);
    if (n->attributes_) {
      for (TNode* attribute : n->attributes_->items_)
        if (attribute != nullptr) pending.push_back(attribute);
    }
    n->poolSize_ = 0;
    --liveNodes_;
    // The memory goes on its class's free list, where the next Make of that size can reuse it.
    pool_.Release(n, size);
  }
}

std::unique_ptr<TDocument> DomImplementation::CreateDocument(std::unique_ptr<TDocumentType> type) {
  // Code 4, and no document is created.
  if (type && type->OwnerDocument() != nullptr) {
    type.release();  // it belongs to that document, which frees it
    throw DomException(4);
  }
  // The constructor is private, so documents come from here.
  std::unique_ptr<TDocument> document(new TDocument());
  document->SetDocType(std::move(type));
  return document;
}

std::unique_ptr<TDocumentType> DomImplementation::CreateDocumentType(std::u16string_view name,
                                                                     std::u16string_view publicId,
                                                                     std::u16string_view systemId) {
  // A lone type on the heap; it joins a document through CreateDocument or SetDocType.
  return std::unique_ptr<TDocumentType>(new TDocumentType(name, publicId, systemId));
}

}  // namespace textlib
