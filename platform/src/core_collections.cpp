// Arrays and dictionaries; a dictionary keeps insertion order and a hash index over its keys.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

#include "core_internal.h"

const CFArrayCallBacks kCFTypeArrayCallBacks{true};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{true};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks{true};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{true};

namespace {

// Keys compare by value when the dictionary retains them (they are objects), else by address.
struct MyKeyHash {
  bool byValue;
  std::size_t operator()(const void* key) const {
    return byValue ? std::size_t(CFHash(key)) : std::hash<const void*>()(key);
  }
};
struct MyKeyEqual {
  bool byValue;
  bool operator()(const void* a, const void* b) const {
    return a == b || (byValue && CFEqual(a, b));
  }
};

}  // namespace

// An array made whole (CFArrayCreate) keeps its values in the same allocation as the object,
// right after it; a mutable array, or one made whole of more values than kMaxInlineValues, keeps
// them in a vector. An entry made in a list's member block is such an array made whole, whose
// values the block holds; among its first kSharedPlaces values, those that are the block's shared
// values at the same places (the main keyword of every entry of a choice list, say) are not kept
// in the entry itself, which keeps only the others, in order.
struct PfArrayObject : PfObject {
  static constexpr std::size_t kMaxInlineValues = UINT16_MAX;
  static constexpr std::size_t kSharedPlaces = PfMemberBlock::kSharedPlaces;

  PfArrayObject(bool retains, bool isMutable, bool valuesInline, std::uint16_t count,
                bool isMember = false, std::uint8_t shared = 0)
      : PfObject(kPfTypeArray, false, isMember),
        retainsValues(retains),
        mutableValues(isMutable),
        inlineValues(valuesInline),
        sharedPlaces(shared),
        inlineCount(count) {}
  ~PfArrayObject() override {
    if (!retainsValues || !inlineValues) return;
    for (const void* v : kept()) CFRelease(v);
  }
  // Arrays with inline values are allocated with room for them after the object.
  static void operator delete(void* block) { ::operator delete(block); }

  bool equals(const PfObject& other) const override {
    const PfArrayObject& o = static_cast<const PfArrayObject&>(other);
    const std::size_t n = count();
    if (n != o.count()) return false;
    // Values held without call-backs need not be objects: those compare by address only.
    const bool byValue = retainsValues && o.retainsValues;
    for (std::size_t k = 0; k < n; ++k) {
      const void* mine = value(k);
      const void* theirs = o.value(k);
      if (mine != theirs && (!byValue || !CFEqual(mine, theirs))) return false;
    }
    return true;
  }
  CFHashCode hash() const override { return CFHashCode(count()); }

  std::size_t count() const;
  // The value at k, below count().
  const void* value(std::size_t k) const {
    if (sharedPlaces == 0) return kept()[k];
    // Only an entry of a block shares values, and it keeps the others after itself, in order.
    if (k < kSharedPlaces && ((sharedPlaces >> k) & 1u) != 0) return PfBlockOf(this)->shared[k];
    const unsigned before = k < kSharedPlaces ? (1u << k) - 1 : (1u << kSharedPlaces) - 1;
    return inlineFirst()[k - kSharedCount[sharedPlaces & before]];
  }
  // The values kept in the object itself.
  std::span<const void* const> kept() const;
  const void* const* inlineFirst() const {
    return reinterpret_cast<const void* const*>(reinterpret_cast<const UInt8*>(this) +
                                                sizeof(PfArrayObject));
  }
  // The number of places that each set of shared places names.
  static constexpr std::array<std::uint8_t, 1u << kSharedPlaces> kSharedCount = [] {
    std::array<std::uint8_t, 1u << kSharedPlaces> counts{};
    for (unsigned set = 0; set < counts.size(); ++set) {
      for (unsigned k = 0; k < kSharedPlaces; ++k) counts[set] += (set >> k) & 1u;
    }
    return counts;
  }();

  const bool retainsValues : 1;
  const bool mutableValues : 1;
  const bool inlineValues : 1;
  const std::uint8_t sharedPlaces : kSharedPlaces;  // of an entry of a block: those its block keeps
  const std::uint16_t inlineCount;                  // values, those after the object and shared
};

// A mutable array that retains its values may keep entries made in member blocks of its own
// (PfArrayAppendEntryWithASCIIStrings): it holds each block once, and through it every value that
// is a member of one of them, however often it holds that value. Such a value is not retained when
// it is appended nor released when it is removed.
struct PfVectorArrayObject : PfArrayObject {
  PfVectorArrayObject(bool retains, bool isMutable) : PfArrayObject(retains, isMutable, false, 0) {}
  ~PfVectorArrayObject() override {
    if (retainsValues) {
      for (const void* v : items)
        if (!bHeldThroughBlock(v)) CFRelease(v);
    }
    for (PfMemberBlock* block = blocks; block != nullptr;) {
      PfMemberBlock* next = block->next;
      // Another list made later at this address is not its holder.
      block->holder.store(nullptr, std::memory_order_relaxed);
      CFRelease(block);
      block = next;
    }
  }
  bool bHeldThroughBlock(const void* v) const {
    const PfMemberBlock* block = PfBlockOf(v);
    return block != nullptr && block->holder.load(std::memory_order_relaxed) == this;
  }
  std::vector<const void*> items;
  PfMemberBlock* blocks = nullptr;  // the newest first, entries still being made in it
};

inline std::size_t PfArrayObject::count() const {
  return inlineValues ? inlineCount : static_cast<const PfVectorArrayObject*>(this)->items.size();
}

inline std::span<const void* const> PfArrayObject::kept() const {
  if (!inlineValues) return static_cast<const PfVectorArrayObject*>(this)->items;
  return {inlineFirst(), inlineCount - std::size_t(kSharedCount[sharedPlaces])};
}

struct PfDictionaryObject : PfObject {
  PfDictionaryObject(bool keys, bool copyKeys, bool vals)
      : PfObject(kPfTypeDictionary),
        retainsKeys(keys),
        copiesKeys(copyKeys),
        retainsValues(vals),
        index(16, MyKeyHash{keys}, MyKeyEqual{keys}) {}
  ~PfDictionaryObject() override {
    for (const Entry& e : entries) {
      if (retainsKeys) CFRelease(e.key);
      if (retainsValues) CFRelease(e.value);
    }
  }
  bool equals(const PfObject& other) const override {
    const PfDictionaryObject& o = static_cast<const PfDictionaryObject&>(other);
    if (entries.size() != o.entries.size() || retainsKeys != o.retainsKeys) return false;
    const bool byValue = retainsValues && o.retainsValues;
    for (const Entry& e : entries) {
      const Entry* f = o.find(e.key);
      if (f == nullptr || (f->value != e.value && (!byValue || !CFEqual(f->value, e.value))))
        return false;
    }
    return true;
  }
  CFHashCode hash() const override { return CFHashCode(entries.size()); }

  struct Entry {
    const void* key;
    const void* value;
  };
  const Entry* find(const void* key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second];
  }

  const bool retainsKeys;
  const bool copiesKeys;
  const bool retainsValues;
  std::vector<Entry> entries;  // insertion order
  std::unordered_map<const void*, std::size_t, MyKeyHash, MyKeyEqual> index;
};

namespace {

PfArrayObject* MyArray(CFTypeRef a) {
  return PfObjectAs<PfArrayObject>(a, kPfTypeArray);
}
// The array when it is mutable, else null: an array made whole never changes.
PfVectorArrayObject* MyMutableArray(CFTypeRef a) {
  PfArrayObject* array = MyArray(a);
  return array != nullptr && array->mutableValues ? static_cast<PfVectorArrayObject*>(array)
                                                  : nullptr;
}
PfDictionaryObject* MyDictionary(CFTypeRef d) {
  return PfObjectAs<PfDictionaryObject>(d, kPfTypeDictionary);
}

}  // namespace

CFTypeID CFArrayGetTypeID() {
  return kPfTypeArray;
}
CFTypeID CFDictionaryGetTypeID() {
  return kPfTypeDictionary;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  const bool retains = callBacks != nullptr && callBacks->retainsValues;
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  const std::size_t count = std::size_t(numValues);
  PfArrayObject* array = nullptr;
  if (count > PfArrayObject::kMaxInlineValues) {
    PfVectorArrayObject* a = new PfVectorArrayObject(retains, false);
    a->items.assign(values, values + count);
    array = a;
  } else {
    void* block = ::operator new(sizeof(PfArrayObject) + count * sizeof(const void*), std::nothrow);
    if (block == nullptr) return nullptr;
    if (count > 0) {
      std::memcpy(static_cast<UInt8*>(block) + sizeof(PfArrayObject), values,
                  count * sizeof(const void*));
    }
    array = new (block) PfArrayObject(retains, false, true, std::uint16_t(count));
  }
  if (retains)
    for (std::size_t k = 0; k < count; ++k) CFRetain(values[k]);
  return array;
}

namespace {

// The most bytes of one member block of a list's entries: a long list takes several, each
// allocated and freed at once.
constexpr std::size_t kMostEntryBlockBytes = 64 * 1024;

// A new member block of the list, the newest, with room for an entry of bytes: sized for the
// entries that the list has room for still (as many as it holds when it has none), each as large
// as this one, within kMostEntryBlockBytes. Null when memory runs out.
PfMemberBlock* MyNewBlock(PfVectorArrayObject* list, std::size_t bytes) {
  const std::size_t held = list->items.size(), room = list->items.capacity();
  const std::size_t entries = room > held ? room - held : std::max<std::size_t>(held, 1);
  const std::size_t capacity =
      std::max(bytes, std::min(entries * bytes, kMostEntryBlockBytes / bytes * bytes));
  PfMemberBlock* block = PfMemberBlock::create(capacity);
  if (block == nullptr) return nullptr;
  block->holder.store(list, std::memory_order_relaxed);
  block->next = list->blocks;
  list->blocks = block;
  return block;
}

}  // namespace

bool PfArrayAppendEntryWithASCIIStrings(CFMutableArrayRef array, const PfArrayValue* values,
                                        CFIndex numValues) {
  PfVectorArrayObject* list = MyMutableArray(array);
  if (list == nullptr || !list->retainsValues || numValues < 0 || numValues > kPfMaxEntryValues ||
      (values == nullptr && numValues > 0)) {
    return false;
  }
  const std::size_t count = std::size_t(numValues);
  // The strings' texts, each text pointer once, and their places after the entry's record and
  // values; for each value its object, or the string it is (made below).
  struct Text {
    const char* text;
    std::size_t length;
    std::size_t offset;
  };
  Text texts[kPfMaxEntryValues];
  std::size_t textCount = 0;
  std::size_t textOf[kPfMaxEntryValues];
  std::size_t textBytes = 0;  // the strings' places, from the end of the entry's record
  // The objects among the values that are not the newest block's shared values at their places.
  PfMemberBlock* block = list->blocks;
  const std::size_t places = std::min(count, PfArrayObject::kSharedPlaces);
  unsigned shared = 0;
  const void* objects[kPfMaxEntryValues];
  std::size_t objectCount = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (values[k].object != nullptr) {
      if (block != nullptr && k < places && values[k].object == block->shared[k]) {
        shared |= 1u << k;
      } else {
        objects[objectCount++] = values[k].object;
      }
      continue;
    }
    const char* text = values[k].ascii;
    if (text == nullptr) return false;
    std::size_t t = 0;
    while (t < textCount && texts[t].text != text) ++t;
    textOf[k] = t;
    if (t < textCount) continue;
    const std::size_t length = std::strlen(text);
    if (length > kPfMaxMemberStringCount ||
        !PfIsASCII(reinterpret_cast<const UInt8*>(text), length)) {
      return false;
    }
    texts[textCount++] = Text{text, length, textBytes};
    textBytes += PfMemberBlock::placedSize(PfMemberStringSize(length));
  }
  // The newest block, when the entry (as large as it is with none of its values shared) and the
  // objects that it would have to hold for it fit; its shared values it holds already.
  const std::size_t most =
      PfMemberBlock::placedSize(sizeof(PfArrayObject) + count * sizeof(const void*)) + textBytes;
  const void* fresh[kPfMaxEntryValues];
  std::size_t freshCount = 0;
  if (block == nullptr || !block->bHasRoomFor(most) ||
      (objectCount > 0 && (freshCount = block->iObjectsToHold(objects, objectCount, fresh)) >
                              PfMemberBlock::kMostHeld - block->heldCount)) {
    block = MyNewBlock(list, most);
    if (block == nullptr) return false;
    // The first entry of a block gives its objects at the first places as the block's shared
    // values; the block holds every object of it.
    shared = 0;
    objectCount = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (values[k].object == nullptr) continue;
      objects[objectCount++] = values[k].object;
      if (k < places) {
        block->shared[k] = values[k].object;
        shared |= 1u << k;
      }
    }
    freshCount = block->iObjectsToHold(objects, objectCount, fresh);
  }
  const std::size_t record = PfMemberBlock::placedSize(
      sizeof(PfArrayObject) + (count - PfArrayObject::kSharedCount[shared]) * sizeof(const void*));

  auto* at = static_cast<UInt8*>(block->place(record + textBytes));
  PfObject* made[1 + kPfMaxEntryValues];
  made[0] =
      new (at) PfArrayObject(true, false, true, std::uint16_t(count), true, std::uint8_t(shared));
  for (std::size_t t = 0; t < textCount; ++t) {
    made[1 + t] = PfPlaceMemberString(at + record + texts[t].offset,
                                      std::string_view(texts[t].text, texts[t].length));
  }
  auto** slots = reinterpret_cast<const void**>(at + sizeof(PfArrayObject));
  for (std::size_t k = 0; k < count; ++k) {
    if ((shared & (1u << k)) != 0) continue;
    *slots++ = values[k].object != nullptr ? values[k].object : made[1 + textOf[k]];
  }
  block->vAdopt(made, 1 + textCount);
  block->vHold(fresh, freshCount);
  list->items.push_back(made[0]);
  return true;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks) {
  PfVectorArrayObject* a =
      new PfVectorArrayObject(callBacks != nullptr && callBacks->retainsValues, true);
  if (capacity > 0) a->items.reserve(std::size_t(capacity));
  return a;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  const PfArrayObject* a = MyArray(array);
  return a == nullptr ? 0 : CFIndex(a->count());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
  const PfArrayObject* a = MyArray(array);
  if (a == nullptr || idx < 0 || idx >= CFIndex(a->count())) return nullptr;
  return a->value(std::size_t(idx));
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  PfVectorArrayObject* a = MyMutableArray(array);
  if (a == nullptr) return;
  if (a->retainsValues && !a->bHeldThroughBlock(value)) CFRetain(value);
  a->items.push_back(value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
  PfVectorArrayObject* a = MyMutableArray(array);
  if (a == nullptr || idx < 0 || idx >= CFIndex(a->items.size())) return;
  const void* v = a->items[std::size_t(idx)];
  a->items.erase(a->items.begin() + idx);
  // After removal: freeing v may reach back into the array.
  if (a->retainsValues && !a->bHeldThroughBlock(v)) CFRelease(v);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
  PfVectorArrayObject* a = MyMutableArray(array);
  if (a == nullptr) return;
  std::vector<const void*> old;
  old.swap(a->items);
  if (a->retainsValues)
    for (const void* v : old)
      if (!a->bHeldThroughBlock(v)) CFRelease(v);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  PfDictionaryObject* d =
      new PfDictionaryObject(keyCallBacks != nullptr && keyCallBacks->retainsKeys,
                             keyCallBacks == &kCFCopyStringDictionaryKeyCallBacks,
                             valueCallBacks != nullptr && valueCallBacks->retainsValues);
  if (capacity > 0) {
    d->entries.reserve(std::size_t(capacity));
    d->index.reserve(std::size_t(capacity));
  }
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity,
                                                     CFDictionaryRef dict) {
  const PfDictionaryObject* src = MyDictionary(dict);
  if (src == nullptr) return nullptr;
  PfDictionaryObject* d =
      new PfDictionaryObject(src->retainsKeys, src->copiesKeys, src->retainsValues);
  const std::size_t n = std::max(src->entries.size(), std::size_t(capacity > 0 ? capacity : 0));
  d->entries.reserve(n);
  d->index.reserve(n);
  for (const PfDictionaryObject::Entry& e : src->entries) CFDictionarySetValue(d, e.key, e.value);
  return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
  const PfDictionaryObject* d = MyDictionary(dict);
  return d == nullptr ? 0 : CFIndex(d->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
  const void* value = nullptr;
  CFDictionaryGetValueIfPresent(dict, key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value) {
  const PfDictionaryObject* d = MyDictionary(dict);
  if (value != nullptr) *value = nullptr;
  if (d == nullptr || key == nullptr) return false;
  const PfDictionaryObject::Entry* e = d->find(key);
  if (e == nullptr) return false;
  if (value != nullptr) *value = e->value;
  return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key) {
  return CFDictionaryGetValueIfPresent(dict, key, nullptr);
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
  PfDictionaryObject* d = MyDictionary(dict);
  if (d == nullptr || key == nullptr) return;
  if (d->retainsValues) CFRetain(value);  // before releasing the old one: they may be the same
  auto it = d->index.find(key);
  if (it != d->index.end()) {
    PfDictionaryObject::Entry& e = d->entries[it->second];
    const void* old = e.value;
    e.value = value;
    if (d->retainsValues) CFRelease(old);
    return;
  }
  const void* stored = key;
  if (d->copiesKeys && CFGetTypeID(key) == kPfTypeString) {
    // A mutable key changed later would corrupt the index; keep a private copy.
    stored = CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(key));
  } else if (d->retainsKeys) {
    CFRetain(key);
  }
  d->entries.push_back({stored, value});
  d->index.emplace(stored, d->entries.size() - 1);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
  PfDictionaryObject* d = MyDictionary(dict);
  if (d == nullptr || key == nullptr) return;
  auto it = d->index.find(key);
  if (it == d->index.end()) return;
  const std::size_t pos = it->second;
  const PfDictionaryObject::Entry removed = d->entries[pos];
  d->index.erase(it);
  d->entries.erase(d->entries.begin() + std::ptrdiff_t(pos));
  for (auto& slot : d->index)
    if (slot.second > pos) --slot.second;
  // Released last: freeing them may reach back into this dictionary.
  if (d->retainsKeys) CFRelease(removed.key);
  if (d->retainsValues) CFRelease(removed.value);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
  const PfDictionaryObject* d = MyDictionary(dict);
  if (d == nullptr) return;
  for (std::size_t k = 0; k < d->entries.size(); ++k) {
    if (keys != nullptr) keys[k] = d->entries[k].key;
    if (values != nullptr) values[k] = d->entries[k].value;
  }
}
