// The 8.3 file-name rule.
#include <gtest/gtest.h>

#include <string>

#include "edit_fields/edit_fields.h"

namespace {

TEST(FileNameRule, Names_AsTable) {
  const struct {
    std::string name;
    bool passes;
  } cases[] = {
      {"PROFILE1.ICC", true},
      {"ABCDEFGH", true},
      {"ABCDEFGH.", true},  // empty extension
      {"ABC.D", true},
      {"A", true},
      {"A.B.C", true},  // the extension may hold periods
      {"A..", true},
      {"MY~1.I_C", true},
      {"!#$%&'()", true},
      {"-^_`{}~.()", true},
      {"", false},
      {"ABCDEFGHI", false},  // nine bytes, no period
      {"ABCDEFGHI.TXT", false},
      {"ABC.DEFG", false},
      {".ICC", false},  // leading period
      {".", false},
      {"A.B.CD", false},
      {"AB CD", false},
      {"AB+CD", false},
      {"A\"B", false},
      {"A*B", false},
      {"A,B", false},
      {"A/B", false},
      {"A:B", false},
      {"A;B", false},
      {"A<B", false},
      {"A=B", false},
      {"A>B", false},
      {"A?B", false},
      {"A[B", false},
      {"A\\B", false},
      {"A]B", false},
      {"A|B", false},
      {"A@B", false},
      {"A\x7f"
       "B",
       false},
      {"A\tB", false},
      {"CAF\xe9.ICC", false},  // a byte from 0x80 up
      {"\xc3\xa9.ICC", false},
      {"ABCDEFGH.ICC", true},
      {"ABCDEFGH.ICCX", false},
      {"A.ICC" + std::string(30, 'X'), false},  // long names fail without a full scan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    EXPECT_EQ(bool(bJudgement8point3Format(c.name.c_str())), c.passes);
  }
  EXPECT_FALSE(bJudgement8point3Format(nullptr));
}

// A name field of a profile record is 32 bytes with a NUL at its end; the rule reads no
// further than the longest name it admits plus one.
TEST(FileNameRule, UnterminatedBuffer_ReadsAtMostThirteenBytes) {
  char field[13];
  std::fill(std::begin(field), std::end(field), 'A');
  EXPECT_FALSE(bJudgement8point3Format(field));
}

}  // namespace
