// Numbers (a signed 64-bit integer or a double), the two booleans, and dates.
#include <cmath>
#include <cstring>
#include <limits>

#include "core_internal.h"

namespace {

// Stores numbers as either a signed 64-bit integer or a double and converts them to and from the C
// type a caller names. Creation and reading both map that type to a storage kind through one
// table, then widen on the way in and narrow with a loss check on the way out. Comparison, hashing
// and reading share one truncation helper, so an integer and a double of the same value compare
// equal and hash alike. Dates wrap a plain double, and the booleans are two static objects.
PfBooleanObject gTrue(true);
PfBooleanObject gFalse(false);

enum class MyKind { kNone, kInt8, kInt16, kInt32, kInt64, kInt, kLong, kDouble };

struct NumberTypeRow {
  CFNumberType type;
  MyKind kind;
};

constexpr NumberTypeRow cstNumberTypes[] = {
    {kCFNumberSInt8Type, MyKind::kInt8},     {kCFNumberSInt16Type, MyKind::kInt16},
    {kCFNumberSInt32Type, MyKind::kInt32},   {kCFNumberSInt64Type, MyKind::kInt64},
    {kCFNumberIntType, MyKind::kInt},        {kCFNumberLongType, MyKind::kLong},
    {kCFNumberFloat64Type, MyKind::kDouble}, {kCFNumberDoubleType, MyKind::kDouble},
};

// The storage kind of a number type; kNone for a type the layer doesn't know.
MyKind MyKindOf(CFNumberType type) {
  for (const NumberTypeRow& row : cstNumberTypes)
    if (row.type == type) return row.kind;
  return MyKind::kNone;
}

// Stores v into *out as T; false when T can't hold v.
template <typename T>
bool MyStoreInt(SInt64 v, void* out) {
  // The narrowed value is written even when it doesn't fit: 300 stored as SInt8 leaves 44, and
  // widening 44 back gives a mismatch, so the result is false.
  const T t = T(v);
  std::memcpy(out, &t, sizeof t);
  return SInt64(t) == v;
}

// The integer a double truncates to, clamped to int64; exact tells whether nothing was lost.
SInt64 MyTruncate(double d, bool& exact) {
  if (std::isnan(d)) {
    exact = false;
    return 0;
  }
  // 2^63 is exact as a double while the largest SInt64 is not, so the upper test is >= and the
  // lower one, where -2^63 itself fits, is a strict <. Both must come before the cast, which is
  // undefined for a value out of range.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) {
    exact = false;
    return std::numeric_limits<SInt64>::max();
  }
  if (d < -kTwo63) {
    exact = false;
    return std::numeric_limits<SInt64>::min();
  }
  const SInt64 v = SInt64(d);
  exact = double(v) == d;
  return v;
}

}  // namespace

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

bool PfNumberObject::equals(const PfObject& other) const {
  const PfNumberObject& o = static_cast<const PfNumberObject&>(other);
  if (!isFloat && !o.isFloat) return i == o.i;
  if (isFloat && o.isFloat) return d == o.d;
  // An integer equals a double of the same value (2 == 2.0), compared without rounding.
  const PfNumberObject& f = isFloat ? *this : o;
  const PfNumberObject& n = isFloat ? o : *this;
  bool exact = false;
  const SInt64 t = MyTruncate(f.d, exact);
  // 2^53 + 1 differs from the double 2^53 here, though converting the integer to a double would
  // round it to a match.
  return exact && t == n.i;
}

CFHashCode PfNumberObject::hash() const {
  if (isFloat) {
    bool exact = false;
    const SInt64 t = MyTruncate(d, exact);
    if (exact) return CFHashCode(t);  // hash as the equal integer
    return PfHashBytes(&d, sizeof d);
  }
  return CFHashCode(i);
}

CFTypeID CFNumberGetTypeID() {
  return kPfTypeNumber;
}
CFTypeID CFBooleanGetTypeID() {
  return kPfTypeBoolean;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  if (valuePtr == nullptr) return nullptr;
  switch (MyKindOf(type)) {
    case MyKind::kInt8:
      // The cast to SInt64 picks the integer constructor; a narrower integer would be ambiguous
      // between it and the double one.
      return new PfNumberObject(SInt64(*static_cast<const SInt8*>(valuePtr)));
    case MyKind::kInt16:
      return new PfNumberObject(SInt64(*static_cast<const SInt16*>(valuePtr)));
    case MyKind::kInt32:
      return new PfNumberObject(SInt64(*static_cast<const SInt32*>(valuePtr)));
    case MyKind::kInt64:
      return new PfNumberObject(SInt64(*static_cast<const SInt64*>(valuePtr)));
    case MyKind::kInt:
      return new PfNumberObject(SInt64(*static_cast<const int*>(valuePtr)));
    case MyKind::kLong:
      return new PfNumberObject(SInt64(*static_cast<const long*>(valuePtr)));
    case MyKind::kDouble:
      return new PfNumberObject(*static_cast<const double*>(valuePtr));
    case MyKind::kNone:
      break;
  }
  return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  const PfNumberObject* n = PfObjectAs<const PfNumberObject>(number, kPfTypeNumber);
  const MyKind kind = MyKindOf(type);
  if (n == nullptr || valuePtr == nullptr || kind == MyKind::kNone) return false;
  if (kind == MyKind::kDouble) {
    const double d = n->isFloat ? n->d : double(n->i);
    std::memcpy(valuePtr, &d, sizeof d);
    if (n->isFloat) return true;
    bool exact = false;
    // The exact flag matters at the top of the range: the largest SInt64 rounds up to 2^63, which
    // clamps back to the same integer, and only exact shows the loss.
    return MyTruncate(d, exact) == n->i && exact;
  }
  bool exact = true;
  // A lossy read still stores something: 3.7 read as an int stores 3 and returns false, and NaN
  // stores 0.
  const SInt64 v = n->isFloat ? MyTruncate(n->d, exact) : n->i;
  bool fits = false;
  switch (kind) {
    case MyKind::kInt8:
      fits = MyStoreInt<SInt8>(v, valuePtr);
      break;
    case MyKind::kInt16:
      fits = MyStoreInt<SInt16>(v, valuePtr);
      break;
    case MyKind::kInt32:
      fits = MyStoreInt<SInt32>(v, valuePtr);
      break;
    case MyKind::kInt64:
      fits = MyStoreInt<SInt64>(v, valuePtr);
      break;
    case MyKind::kInt:
      fits = MyStoreInt<int>(v, valuePtr);
      break;
    case MyKind::kLong:
      fits = MyStoreInt<long>(v, valuePtr);
      break;
    // kNone and kDouble have already returned above.
    default:
      break;
  }
  return fits && exact;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  const PfNumberObject* n = PfObjectAs<const PfNumberObject>(number, kPfTypeNumber);
  return n != nullptr && n->isFloat;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const PfBooleanObject* b = PfObjectAs<const PfBooleanObject>(boolean, kPfTypeBoolean);
  return b != nullptr && b->value;
}

bool PfDateObject::equals(const PfObject& other) const {
  return at == static_cast<const PfDateObject&>(other).at;
}

CFHashCode PfDateObject::hash() const {
  return PfHashBytes(&at, sizeof at);
}

CFTypeID CFDateGetTypeID() {
  return kPfTypeDate;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  return new PfDateObject(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
  const PfDateObject* d = PfObjectAs<const PfDateObject>(date, kPfTypeDate);
  // 0 is also a valid time, so the result alone doesn't tell a failed lookup from a date at 0.
  return d == nullptr ? 0 : d->at;
}
