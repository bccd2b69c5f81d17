// Base of every platform object: a type, a reference count, and the count of live objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CoreServices.h"

enum PfTypeID : CFTypeID {
  kPfTypeString = 1,
  kPfTypeNumber,
  kPfTypeBoolean,
  kPfTypeArray,
  kPfTypeDictionary,
  kPfTypeData,
  kPfTypeUUID,
  kPfTypeURL,
  kPfTypeBundle,
  kPfTypePrintSession,
  kPfTypePrinter,
  kPfTypeWindow,
  kPfTypeControl,
  kPfTypeMenu,
  kPfTypeEvent,
  kPfTypeEventHandler,
  kPfTypeNib,
  kPfTypeIcon,
  kPfTypeDate,
  kPfTypeMemberBlock,
};

// Every object starts with one reference; an immortal object (constant strings, booleans,
// constant UUIDs) ignores retain and release and is not counted as live. The count, the type
// and the three marks take 13 bytes after the table pointer, and a kind's own first fields fill
// the rest of 16: an array of a few values is one 16-byte record and its values.
//
// A member lives inside a member block (below): it has no count of its own, a reference to it is
// a reference to the block, and it goes with the block. Its count field holds the distance in
// bytes back to the block.
// The mark of an object that a registry finds without holding a reference to it, and retains
// with PfRetainIfAlive.
struct PfFoundWithoutReference {};

struct PfObject {
  PfObject(CFTypeID type, bool immortal = false, bool member = false);
  PfObject(CFTypeID type, PfFoundWithoutReference);
  PfObject(const PfObject&) = delete;
  PfObject& operator=(const PfObject&) = delete;
  virtual ~PfObject();

  virtual bool equals(const PfObject& other) const { return this == &other; }
  virtual CFHashCode hash() const { return CFHashCode(reinterpret_cast<std::uintptr_t>(this)); }

  std::atomic<std::int32_t> refCount{1};
  const std::uint8_t typeID : 5;
  const bool member : 1;
  const bool immortal : 1;
  const bool foundWithoutReference : 1;
};
static_assert(kPfTypeMemberBlock < 32, "type IDs fit in five bits");

// Adds change to the count of live objects of the calling thread.
void PfCountLiveObjects(long change);

inline PfObject::PfObject(CFTypeID type, bool isImmortal, bool isMember)
    : typeID(static_cast<std::uint8_t>(type)),
      member(isMember),
      immortal(isImmortal),
      foundWithoutReference(false) {
  // A member is counted by its block when the block adopts it.
  if (!immortal && !member) PfCountLiveObjects(1);
}

// Retains an object made with PfFoundWithoutReference whose count may be reaching zero in
// another thread; false, and the object left alone, when it was.
bool PfRetainIfAlive(PfObject* o);

// The object behind a reference, or null; never checks the type.
inline PfObject* PfObjectOf(CFTypeRef cf) {
  return static_cast<PfObject*>(const_cast<void*>(cf));
}
// The object whose count stands for o's: o itself, or the owner of a member.
inline PfObject* PfCountedObject(PfObject* o) {
  if (!o->member) return o;
  return reinterpret_cast<PfObject*>(reinterpret_cast<char*>(o) -
                                     o->refCount.load(std::memory_order_relaxed));
}
// The object as T when it is of that type, else null.
template <typename T>
T* PfObjectAs(CFTypeRef cf, CFTypeID type) {
  PfObject* o = PfObjectOf(cf);
  return (o != nullptr && o->typeID == type) ? static_cast<T*>(o) : nullptr;
}

// A block of memory whose objects are its members: the entries of a list and their strings, made
// one after another in it, with no allocation of their own, and freed with it in one go. The
// block is counted like any object, and a reference to one of its members is a reference to it,
// so that a member outlives the list that made it while anything holds it. The block holds one
// reference to each outside object that its members refer to, in place of theirs. Only objects
// whose destruction does nothing but leave the live count are made in a block: the block does not
// run their destructors, it takes all of them off the live count at once.
//
// Under AddressSanitizer the block's room not yet given to members is poisoned, so that reading
// past the last member is caught; a member used after its block is freed is caught as any freed
// memory is, and a block that is never freed is a leak.
struct PfMemberBlock final : PfObject {
  static constexpr std::size_t kMostHeld = 8;
  // The first places of its members' values that may be the block's shared values.
  static constexpr std::size_t kSharedPlaces = 5;
  // The distance from a member back to its block is kept in 31 bits.
  static constexpr std::size_t kMostBytes = std::size_t(1) << 30;

  // A new block with room for capacity bytes of members (at most kMostBytes), its count 1; null
  // when memory runs out.
  static PfMemberBlock* create(std::size_t capacity);
  ~PfMemberBlock() override;
  static void operator delete(void* block) { ::operator delete(block); }

  // Bytes that an object of size takes in a block: members start on 8-byte boundaries.
  static constexpr std::size_t placedSize(std::size_t size) { return (size + 7) & ~std::size_t(7); }
  // Whether bytes (each part rounded by placedSize) fit in the room left.
  bool bHasRoomFor(std::size_t bytes) const { return bytes <= capacity - used; }
  // The objects among count values that it would have to hold for a member that refers to them:
  // each once, into fresh, leaving out null, immortal objects, its own members and those it holds
  // already. Their number; they fit when it is at most kMostHeld - heldCount. The values of the
  // member made last are remembered: the same again need no look.
  std::size_t iObjectsToHold(const void* const* values, std::size_t count, const void** fresh);
  // Room for a member of size bytes, which the caller has checked with bHasRoomFor.
  void* place(std::size_t size);
  // Makes count objects made at its places its members, and counts them among the live objects.
  void vAdopt(PfObject* const* made, std::size_t count);
  // Holds a reference to each of count objects that iObjectsToHold gave.
  void vHold(const void* const* fresh, std::size_t count);

  PfMemberBlock* next = nullptr;  // the holder's block made before this one
  // The list whose entries it keeps, while that list lives. Another thread may ask whether its
  // own list is the holder while this one's goes.
  std::atomic<const void*> holder{nullptr};
  const std::size_t capacity;
  std::size_t used = 0;
  std::size_t members = 0;
  std::size_t heldCount = 0;
  const void* held[kMostHeld];
  std::size_t lastCount = 0;  // the values of the last look, every one of them held
  const void* last[kMostHeld];
  // Values at the first places of its first member, which other members refer to instead of
  // keeping them, when theirs are the same; each is held, or null or immortal.
  const void* shared[kSharedPlaces] = {};

 private:
  explicit PfMemberBlock(std::size_t room);
  UInt8* room() { return reinterpret_cast<UInt8*>(this) + sizeof(PfMemberBlock); }
};

// The member block that o belongs to, or null when o is no member.
inline PfMemberBlock* PfBlockOf(const void* o) {
  const PfObject* object = static_cast<const PfObject*>(o);
  if (object == nullptr || !object->member) return nullptr;
  return static_cast<PfMemberBlock*>(PfCountedObject(const_cast<PfObject*>(object)));
}
