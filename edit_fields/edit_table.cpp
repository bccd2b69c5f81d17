// Edit field table: the type and byte limit of each edit field, and the lookups over it.
#include "edit_fields/edit_fields.h"

// The file name's limit is the longest name the 8.3 rule admits (8 + 1 + 3).
constexpr EditInfo myEditInfTable[3] = {
    {kFileNameFieldID, kEditTypeFileName, 12, 256},
    {kProfileNameFieldID, kEditTypeAscii, 30, 256},
    {-1, -1, 0, 0},
};

namespace {

// Answers for a field that the table doesn't list; every caller of this system passes a listed
// field, so these only keep a wrong ID from reading outside the table.
constexpr SInt32 kUnlistedFieldType = -1;
constexpr SInt32 kUnlistedFieldMaxLength = 0;

}  // namespace

// Scans the rows up to the end record; -1 when no row has the control ID.
int GetEditInfoTableIndex(SInt32 controlID) {
  for (int row = 0; myEditInfTable[row].controlID > 0; ++row) {
    if (myEditInfTable[row].controlID == controlID) return row;
  }
  return -1;
}

// The row's type; kUnlistedFieldType for an unlisted field.
SInt32 GetEditTextType(SInt32 controlID) {
  const int row = GetEditInfoTableIndex(controlID);
  return row < 0 ? kUnlistedFieldType : myEditInfTable[row].type;
}

// The row's byte limit; kUnlistedFieldMaxLength for an unlisted field.
SInt32 GetEditTextMaxLength(SInt32 controlID) {
  const int row = GetEditInfoTableIndex(controlID);
  return row < 0 ? kUnlistedFieldMaxLength : myEditInfTable[row].maxLength;
}
