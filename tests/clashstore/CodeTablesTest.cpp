// The code tables of the program INI.
#include "clashstore/CodeTables.h"

#include <gtest/gtest.h>

#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

class CodeTables : public test::StoreTest {
 protected:
  void Ini(const std::string& text) { test::WriteFile(root_ / "prog" / "Quellmgr.ini", text); }
  // Puts the codes into one text in the order they were returned, so that order and duplicates are
  // compared too.
  static std::string Show(const std::vector<CodeDefinition>& codes) {
    std::string s;
    for (const CodeDefinition& c : codes) s += std::to_string(c.Code) + "=" + c.Text + ";";
    return s;
  }
};

TEST_F(CodeTables, KeysThatAreWholeNumbersInSectionOrder) {
  Ini("[ClashTypesDefinition]\r\n1=Hard\r\n2.5=half\r\nx=letters\r\n3=Soft\r\n1,5=comma\r\n1e3=exp\r\n&H10=hex\r\n"
      "-7=  Negative  \r\n5=\r\n6=   \r\n01=Again\r\n"
      "[ModelStatusDefinition]\r\n0=Preliminary\r\n32767=Top\r\n-32768=Bottom\r\n");
  // Keys with a fraction, a comma, an exponent, letters or a hex prefix are skipped. Texts are
  // trimmed, and an empty one is replaced by the code, as in 5=5. The key 01 reads as 1 and is
  // kept as a second entry.
  EXPECT_EQ(Show(GetClashTypes()), "1=Hard;3=Soft;-7=Negative;5=5;6=6;1=Again;");
  EXPECT_EQ(Show(GetModelStatus()), "0=Preliminary;32767=Top;-32768=Bottom;");

  // Read afresh on every call.
  Ini("[ClashTypesDefinition]\r\n4=Clearance\r\n");
  EXPECT_EQ(Show(GetClashTypes()), "4=Clearance;");
  EXPECT_EQ(Show(GetModelStatus()), "");
  test::sfs::remove(root_ / "prog" / "Quellmgr.ini");
  // A missing file gives an empty list, not an error.
  EXPECT_EQ(Show(GetClashTypes()), "");
}

TEST_F(CodeTables, ACodeOutside16BitsFailsTheWholeRead) {
  // The first two lie just outside or beyond -32768 to 32767; the last is too long for any usual
  // integer type.
  for (const char* key : {"40000", "-32769", "99999999999999999999999"}) {
    Ini(std::string("[ModelStatusDefinition]\r\n1=ok\r\n") + key + "=too big\r\n");
    Error e = test::Failure([] { GetModelStatus(); });
    // Error 6 is the overflow error of Visual Basic. The valid entry before the bad key is not
    // returned either.
    EXPECT_EQ(e.Number(), 6) << key;
    EXPECT_EQ(e.Source().rfind("GetModelStatus", 0), 0u) << e.Source();
  }
  Ini("[ClashTypesDefinition]\r\n40000=x\r\n");
  EXPECT_EQ(test::Failure([] { GetClashTypes(); }).Source().rfind("GetClashTypes", 0), 0u);
}

}  // namespace
}  // namespace qm
