// Reference counting and the live-object count shared by every platform object.
#include "pf_object.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Live objects are counted per thread, so that making and freeing an object takes no locked
// instruction: a thread changes only its own count, which others only read, and the sum of all
// threads' counts is the number of live objects (an object freed on another thread than the one
// that made it lowers that thread's count). A thread's count outlives the thread.
struct LiveCount {
  std::atomic<long> value{0};
};

struct LiveCounts {
  std::mutex lock;
  std::vector<const LiveCount*> all;
};

// Never destroyed: objects are still freed by other destructors at exit.
LiveCounts& MyLiveCounts() {
  static auto* counts = new LiveCounts();
  return *counts;
}

// The calling thread's count once it has made or freed an object. A constant-initialised
// pointer in the initial-exec model is one load from the thread pointer, with no call to the
// loader's look-up and no guard.
thread_local LiveCount* tMyLiveCount __attribute__((tls_model("initial-exec"))) = nullptr;

LiveCount* MyRegisterThreadLiveCount() {
  auto* count = new LiveCount();
  LiveCounts& counts = MyLiveCounts();
  std::lock_guard<std::mutex> lock(counts.lock);
  counts.all.push_back(count);
  return count;
}

LiveCount& MyThreadLiveCount() {
  LiveCount* mine = tMyLiveCount;
  if (mine == nullptr) [[unlikely]] {
    mine = MyRegisterThreadLiveCount();
    tMyLiveCount = mine;
  }
  return *mine;
}

void vCountLive(long change) {
  std::atomic<long>& value = MyThreadLiveCount().value;
  value.store(value.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

}  // namespace

void PfCountLiveObjects(long change) {
  vCountLive(change);
}

PfObject::PfObject(CFTypeID type, PfFoundWithoutReference)
    : typeID(static_cast<std::uint8_t>(type)),
      member(false),
      immortal(false),
      foundWithoutReference(true) {
  vCountLive(1);
}

PfObject::~PfObject() {
  if (!immortal && !member) vCountLive(-1);
}

long PfLiveObjectCount() {
  LiveCounts& counts = MyLiveCounts();
  std::lock_guard<std::mutex> lock(counts.lock);
  long live = 0;
  for (const LiveCount* count : counts.all) live += count->value.load(std::memory_order_relaxed);
  return live;
}

CFTypeRef CFRetain(CFTypeRef cf) {
  PfObject* o = PfObjectOf(cf);
  if (o != nullptr && !o->immortal) ++PfCountedObject(o)->refCount;
  return cf;
}

void CFRelease(CFTypeRef cf) {
  PfObject* o = PfObjectOf(cf);
  if (o == nullptr || o->immortal) return;
  o = PfCountedObject(o);
  // The caller's reference is the only one: no other thread holds one to retain the object by,
  // so it is freed without a locked instruction. The acquire load sees what other threads wrote
  // to the object before their own releases. An object that a registry finds without a
  // reference is the exception: the registry retains it while its count is above zero
  // (PfRetainIfAlive), so its count must reach zero before it is freed.
  if ((!o->foundWithoutReference && o->refCount.load(std::memory_order_acquire) == 1) ||
      o->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete o;
  }
}

bool PfRetainIfAlive(PfObject* o) {
  auto count = o->refCount.load();
  while (count > 0)
    if (o->refCount.compare_exchange_weak(count, count + 1)) return true;
  return false;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  PfObject* o = PfObjectOf(cf);
  if (o == nullptr) return 0;
  return o->immortal ? CFIndex(0x7FFFFFFF) : CFIndex(PfCountedObject(o)->refCount.load());
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  const PfObject* o = PfObjectOf(cf);
  return o == nullptr ? 0 : o->typeID;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  const PfObject* x = PfObjectOf(a);
  const PfObject* y = PfObjectOf(b);
  if (x == nullptr || y == nullptr) return false;
  if (x == y) return true;
  return x->typeID == y->typeID && x->equals(*y);
}

CFHashCode CFHash(CFTypeRef cf) {
  const PfObject* o = PfObjectOf(cf);
  return o == nullptr ? 0 : o->hash();
}

PfMemberBlock::PfMemberBlock(std::size_t room) : PfObject(kPfTypeMemberBlock), capacity(room) {
  ASAN_POISON_MEMORY_REGION(this->room(), capacity);
}

PfMemberBlock* PfMemberBlock::create(std::size_t capacity) {
  if (capacity > kMostBytes) return nullptr;
  void* block = ::operator new(sizeof(PfMemberBlock) + capacity, std::nothrow);
  return block == nullptr ? nullptr : new (block) PfMemberBlock(capacity);
}

PfMemberBlock::~PfMemberBlock() {
  for (std::size_t k = 0; k < heldCount; ++k) CFRelease(held[k]);
  vCountLive(-long(members));
  ASAN_UNPOISON_MEMORY_REGION(room(), capacity);
}

std::size_t PfMemberBlock::iObjectsToHold(const void* const* values, std::size_t count,
                                          const void** fresh) {
  if (count == lastCount && std::equal(values, values + count, last)) return 0;
  std::size_t freshCount = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const PfObject* o = PfObjectOf(values[k]);
    // A member of this block is inside it: holding it would keep the block alive for ever.
    if (o == nullptr || o->immortal || PfBlockOf(o) == this) continue;
    if (std::find(held, held + heldCount, o) != held + heldCount ||
        std::find(fresh, fresh + freshCount, o) != fresh + freshCount) {
      continue;
    }
    fresh[freshCount++] = o;
  }
  // Held once the member is made, unless they do not fit.
  if (count <= kMostHeld && freshCount <= kMostHeld - heldCount) {
    lastCount = count;
    std::copy(values, values + count, last);
  }
  return freshCount;
}

void* PfMemberBlock::place(std::size_t size) {
  UInt8* at = room() + used;
  used += placedSize(size);
  ASAN_UNPOISON_MEMORY_REGION(at, size);
  return at;
}

void PfMemberBlock::vAdopt(PfObject* const* made, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    made[k]->refCount.store(
        std::int32_t(reinterpret_cast<UInt8*>(made[k]) - reinterpret_cast<UInt8*>(this)),
        std::memory_order_relaxed);
  }
  members += count;
  vCountLive(long(count));
}

void PfMemberBlock::vHold(const void* const* fresh, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) held[heldCount++] = CFRetain(fresh[k]);
}
