#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The code tables of the program INI ("Quellmgr.ini" in the program folder): display texts of the
// model status codes ("ModelStatusDefinition") and clash type codes ("ClashTypesDefinition").
namespace qm {

struct CodeDefinition {
  int16_t Code = 0;
  std::string Text;
};

// The entries of the section in key order, read afresh on every call. A key counts when it is
// optional blanks, an optional "-" and digits; a code outside 16 bits fails the whole read with the
// overflow error. An empty value gives the code's own decimal text. No file or section: empty.
std::vector<CodeDefinition> GetModelStatus();
std::vector<CodeDefinition> GetClashTypes();

}  // namespace qm
