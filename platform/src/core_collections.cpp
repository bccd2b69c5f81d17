// Arrays and dictionaries; a dictionary keeps insertion order and a hash index over its keys.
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

struct PfArrayObject : PfObject {
  explicit PfArrayObject(bool retains) : PfObject(kPfTypeArray), retainsValues(retains) {}
  ~PfArrayObject() override {
    if (retainsValues)
      for (const void* v : values) CFRelease(v);
  }
  bool equals(const PfObject& other) const override {
    const PfArrayObject& o = static_cast<const PfArrayObject&>(other);
    if (values.size() != o.values.size()) return false;
    // Values held without call-backs need not be objects: those compare by address only.
    const bool byValue = retainsValues && o.retainsValues;
    for (std::size_t k = 0; k < values.size(); ++k)
      if (values[k] != o.values[k] && (!byValue || !CFEqual(values[k], o.values[k]))) return false;
    return true;
  }
  CFHashCode hash() const override { return CFHashCode(values.size()); }

  const bool retainsValues;
  std::vector<const void*> values;
};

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

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  PfArrayObject* a = CFArrayCreateMutable(alloc, numValues, callBacks);
  for (CFIndex k = 0; k < numValues; ++k) CFArrayAppendValue(a, values[k]);
  return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks) {
  PfArrayObject* a = new PfArrayObject(callBacks != nullptr && callBacks->retainsValues);
  if (capacity > 0) a->values.reserve(std::size_t(capacity));
  return a;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  const PfArrayObject* a = MyArray(array);
  return a == nullptr ? 0 : CFIndex(a->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
  const PfArrayObject* a = MyArray(array);
  if (a == nullptr || idx < 0 || idx >= CFIndex(a->values.size())) return nullptr;
  return a->values[std::size_t(idx)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  PfArrayObject* a = MyArray(array);
  if (a == nullptr) return;
  if (a->retainsValues) CFRetain(value);
  a->values.push_back(value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
  PfArrayObject* a = MyArray(array);
  if (a == nullptr || idx < 0 || idx >= CFIndex(a->values.size())) return;
  const void* v = a->values[std::size_t(idx)];
  a->values.erase(a->values.begin() + idx);
  if (a->retainsValues) CFRelease(v);  // after removal: freeing v may reach back into the array
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
  PfArrayObject* a = MyArray(array);
  if (a == nullptr) return;
  std::vector<const void*> old;
  old.swap(a->values);
  if (a->retainsValues)
    for (const void* v : old) CFRelease(v);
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
