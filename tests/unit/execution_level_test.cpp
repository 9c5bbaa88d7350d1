// The execution-level slot of the stub's application manifest: the level is written in place,
// the bytes keep their length, and every stub whose slot cannot take each level is refused
// with its bytes unchanged.
#include <gtest/gtest.h>

#include <string>

#include "maker/writers/execution_level.h"

namespace {

// A stub's bytes around a manifest's element with the given level attribute text.
std::string Stub(const std::string& element) {
  // The lengths are given because both literals hold zero bytes, where a plain C string would end:
  // "MZ", two zeros and 13 characters make 17, and a zero, 0xFF and " tail" make 7. Change a
  // literal and its count must follow.
  return std::string("MZ\0\0program bytes", 17) + "<trustInfo><security><requestedPrivileges>" +
         element + "</requestedPrivileges></security></trustInfo>" + std::string("\0\xff tail", 7);
}

// The level attribute takes 17 bytes here and the 12 blanks after it bring the slot to 29: just
// enough for requireAdministrator, whose attribute takes 28, and one blank before uiAccess.
const std::string kSlot = "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>";

// Both element and expected are wrapped by Stub, so a row spells out only the element, yet the
// comparison covers the bytes around it too.
struct Written {
  const char* name;
  std::string element;
  const char* level;
  std::string expected;
};

TEST(ExecutionLevel, WritesEachLevelInPlaceKeepingTheLength) {
  // Blanks make up for the level's length: highestAvailable takes 24 bytes and leaves 5 blanks,
  // asInvoker takes 17 and leaves 12. In the last row "\r\n" and 10 spaces count as 12 blanks, and
  // come back as plain spaces.
  const Written cases[] = {
      {"highestAvailable", kSlot, "highestAvailable",
       "<requestedExecutionLevel level=\"highestAvailable\"     uiAccess=\"false\"/>"},
      {"the longest level fills the slot but its last blank", kSlot, "requireAdministrator",
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"},
      {"asInvoker again", kSlot, "asInvoker", kSlot},
      {"a slot rewritten before",
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>", "asInvoker", kSlot},
      {"blanks up to the element's end, line ends among them",
       "<requestedExecutionLevel level=\"asInvoker\"\r\n          />", "highestAvailable",
       "<requestedExecutionLevel level=\"highestAvailable\"     />"},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stub = Stub(c.element), reason;
    // A failed assertion ends the whole test, so the rows after it don't run.
    ASSERT_TRUE(SetExecutionLevel(&stub, c.level, &reason)) << reason;
    EXPECT_EQ(stub, Stub(c.expected));
  }
}

// Here bytes is the whole stub, as some rows have no manifest or a second one.
struct Refused {
  const char* name;
  std::string bytes;
  const char* level;
  const char* reason;
};

TEST(ExecutionLevel, RefusesStubsWithoutOneSlotThatFitsEveryLevel) {
  // A slot with 11 blanks takes 17 + 11 = 28 bytes and is refused even for asInvoker, which it
  // already holds.
  const Refused cases[] = {
      {"no manifest", "MZ a program without one", "asInvoker",
       "no application manifest that opens its requestedExecutionLevel element with the level attribute"},
      {"the level not first in its element",
       Stub("<requestedExecutionLevel uiAccess=\"false\" level=\"asInvoker\"            />"), "asInvoker",
       "no application manifest that opens its requestedExecutionLevel element with the level attribute"},
      {"two manifests", Stub(kSlot) + kSlot, "highestAvailable",
       "the text that opens its requestedExecutionLevel element occurs 2 times, where it must occur once"},
      {"one blank short",
       Stub("<requestedExecutionLevel level=\"asInvoker\"           uiAccess=\"false\"/>"),
       "asInvoker", "its level attribute and the blanks after it take 28 bytes, 29 are needed for every level"},
      {"no blanks at all", Stub("<requestedExecutionLevel level=\"asInvoker\"/>"), "asInvoker",
       "its level attribute and the blanks after it take 17 bytes, 29 are needed for every level"},
      {"a value that is no level",
       Stub("<requestedExecutionLevel level=\"asAdministrator\"       uiAccess=\"false\"/>"),
       "asInvoker",
       "its level attribute does not hold one of asInvoker, highestAvailable or requireAdministrator"},
      {"a value never closed", "MZ <requestedExecutionLevel level=\"asInvoker", "asInvoker",
       "its level attribute does not hold one of asInvoker, highestAvailable or requireAdministrator"},
      {"a level that does not exist", Stub(kSlot), "requireAdmin",
       "the execution level is one of asInvoker, highestAvailable or requireAdministrator"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // The call gets a copy, so c.bytes stays as the reference for the last check.
    std::string stub = c.bytes, reason;
    EXPECT_FALSE(SetExecutionLevel(&stub, c.level, &reason));
    // The full text is compared, so rewording a message means changing its rows here.
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(stub, c.bytes);
  }
}

}  // namespace
