/*
 * Turns a section of the program INI into a list of codes with their texts, taking the section's
 * key names first and then looking up the value of each numeric key.
 */
#include "clashstore/CodeTables.h"

#include "core/INIFileModule.h"
#include "core/Options.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// Blanks, an optional "-", digits, blanks: nothing wider ("1e3", "&H10", "1,000").
bool IsCodeKey(std::string_view key) {
  std::string_view k = TrimSpaces(key);
  // Only one sign is removed, so "-" alone fails as empty and "--5" fails on its second sign.
  if (!k.empty() && k.front() == '-') k.remove_prefix(1);
  if (k.empty()) return false;
  for (char c : k)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<CodeDefinition> ReadCodeTable(const char* section, const char* procedure) {
  try {
    const std::string ini = GetProgramFolder() + "\\Quellmgr.ini";
    const std::string list = GetIniValue(ini, section, std::nullopt, std::nullopt, false, false);
    std::vector<CodeDefinition> codes;
    size_t start = 0;
    // The "<=" lets the piece after the last semicolon run too. For "1;2" start goes 0, 2, 4 and
    // the loop ends past size 3; an empty list gives one empty key, which IsCodeKey rejects.
    while (start <= list.size()) {
      size_t semi = list.find(';', start);
      if (semi == std::string::npos) semi = list.size();
      const std::string key = list.substr(start, semi - start);
      start = semi + 1;
      Pump();
      if (!IsCodeKey(key)) continue;
      CodeDefinition entry;
      entry.Code = CInt(Val(key));
      entry.Text = GetIniValue(ini, section, key, std::nullopt, true, false);
      if (entry.Text.empty()) entry.Text = std::to_string(entry.Code);
      codes.push_back(std::move(entry));
    }
    return codes;
  }
  QM_RETHROW(procedure)
}

}  // namespace

std::vector<CodeDefinition> GetModelStatus() { return ReadCodeTable("ModelStatusDefinition", "GetModelStatus"); }
std::vector<CodeDefinition> GetClashTypes() { return ReadCodeTable("ClashTypesDefinition", "GetClashTypes"); }

}  // namespace qm
