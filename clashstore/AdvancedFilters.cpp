#include "clashstore/AdvancedFilters.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "platform/ado/Command.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

constexpr const char* kNotDefined = "NOT DEFINED";

struct FilterColumn {
  const char* name;
  const char* a;
  const char* b;  // nullptr: one side only
};

const FilterColumn kFilters[] = {
    {"Discipline", "discipline_a", "discipline_b"},
    {"Area", "area_a", "area_b"},
    {"Model", "model_a", "model_b"},
    {"Model status", "model_status_a", "model_status_b"},
    {"Component", "comp_a", "comp_b"},
    {"SiteID", "site_id_a", "site_id_b"},
    {"Clash type", "type", nullptr},
};

std::string TableOf(const FilterColumn& f) { return std::string("AdvancedFilter_") + f.name; }
std::string SectionOf(const FilterColumn& f) { return std::string("AdvancedFilter") + f.name; }

std::string OptionsFile(const std::string& iniFile) { return TrimSpaces(iniFile).empty() ? GetUserIniFile() : iniFile; }

int32_t Execute(const std::string& sql) {
  int32_t affected = 0;
  MDBWrite(sql, GetWorkingMDBConn(), affected);
  return affected;
}

// The hidden values of each filter, in the order of kFilters, from one read of the options file:
// the section's keys as written (a key is never split), decoded from the form the dialogs give keys
// that cannot hold their text as it is.
std::vector<std::vector<std::string>> HiddenValues(const std::string& file) {
  std::vector<std::string> sections;
  for (const FilterColumn& f : kFilters) sections.push_back(SectionOf(f));
  std::vector<std::vector<std::string>> hidden;
  for (const profile::SectionValues& section : GetIniSections(file, sections)) {
    std::vector<std::string>& values = hidden.emplace_back();
    for (const profile::KeyValue& kv : section.Entries())
      if (!TrimSpaces(kv.key).empty()) values.push_back(TextFromIniKey(kv.key));
  }
  return hidden;
}

// IsNotDefinedFilterValue in the condition (Trim takes blanks only, as IsBlank does).
std::string NotDefined(const char* field) {
  return "([" + std::string(field) + "] IS NULL OR Trim([" + field + "]) = '')";
}

// One side carries a value that is not hidden; `list` is the IN list (values or a sub-query),
// empty when "NOT DEFINED" is the only hidden value.
std::string SideKept(const char* field, const std::string& list, bool notDefined, const char* andWord,
                     const char* orWord) {
  const std::string nd = NotDefined(field);
  if (list.empty()) return "NOT " + nd;
  const std::string v = "NOT [" + std::string(field) + "] IN(" + list + ")";
  return notDefined ? "(NOT " + nd + andWord + v + ")" : nd + orWord + v;
}

// A clash stays when side a or side b carries a value that is not hidden.
std::string ColumnCondition(const FilterColumn& f, const std::string& list, bool notDefined, const char* andWord,
                            const char* orWord) {
  std::string c = SideKept(f.a, list, notDefined, andWord, orWord);
  if (f.b) c += orWord + SideKept(f.b, list, notDefined, andWord, orWord);
  return c;
}

// The seven column conditions and the report-file condition, each in brackets, joined by AND.
std::string Combine(std::vector<std::string> elements) {
  const std::string report = GetPDSReportFile("");
  if (!TrimSpaces(report).empty()) {
    std::string ids;
    for (const std::string& id : ReadPDSReportFile(report)) ids += (ids.empty() ? "" : ", ") + id;
    elements.push_back("clash_id IN(" + (ids.empty() ? std::string("-1") : ids) + ")");
  }
  std::string result;
  for (const std::string& e : elements) {
    if (TrimSpaces(e).empty()) continue;
    if (!TrimSpaces(result).empty()) result += " AND ";
    result += "(" + e + ")";
  }
  return result;
}

// The first `count` characters of a UTF-8 text.
std::string_view FirstChars(std::string_view s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

const std::vector<std::string>& AdvancedFilterNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const FilterColumn& f : kFilters) n.emplace_back(f.name);
    return n;
  }();
  return names;
}

bool IsNotDefinedFilterValue(std::string_view value) { return IsBlank(value); }

bool AdvancedFilterFields(const std::string& name, std::string& fieldA, std::string& fieldB) {
  for (const FilterColumn& f : kFilters)
    if (name == f.name) {
      fieldA = f.a;
      fieldB = f.b ? f.b : "";
      return true;
    }
  return false;
}

void CreateAdvancedFilterTables() {
  try {
    WriteStatus("Creating advanced filter tables ...");
    for (const FilterColumn& f : kFilters) {
      const std::string t = TableOf(f);
      WriteStatus("Creating " + t + " table ...");
      MDBDropTable(t, "", GetWorkingMDBConn());
      Execute("CREATE TABLE [" + t + "] ([name] VARCHAR(255));");
      MDBCreateIndex(t, "name", "", GetWorkingMDBConn(), false);
    }
    WriteStatus("Advanced filter tables created successfully");
  }
  QM_RETHROW("CreateAdvancedFilterTables")
}

void FillAdvancedFilterTables(const std::string& iniFile) {
  try {
    const std::vector<std::vector<std::string>> hidden = HiddenValues(OptionsFile(iniFile));
    // All seven tables or none.
    MDBTransaction transaction(GetWorkingMDBConn());
    for (size_t i = 0; i < std::size(kFilters); ++i) {
      const std::string t = TableOf(kFilters[i]);
      Execute("DELETE FROM [" + t + "];");
      ado::Command insert;
      insert.SetActiveConnection(GetWorkingMDBConn());
      insert.SetCommandText("INSERT INTO [" + t + "] VALUES (?);");
      insert.SetPrepared(true);
      for (const std::string& value : hidden[i]) insert.Execute(nullptr, {ado::Variant(value)});
    }
    transaction.Commit();
  }
  QM_RETHROW("FillAdvancedFilterTables")
}

std::string GetAdvancedFilter(const std::string& iniFile, const std::string& skipColumn) {
  try {
    const std::vector<std::vector<std::string>> hidden = HiddenValues(OptionsFile(iniFile));
    std::vector<std::string> elements;
    for (size_t i = 0; i < std::size(kFilters); ++i) {
      const FilterColumn& f = kFilters[i];
      const std::vector<std::string>& values = hidden[i];
      if (skipColumn == f.name || values.empty()) continue;
      bool notDefined = false;
      std::string list;
      for (const std::string& v : values) {
        if (v == kNotDefined) {
          notDefined = true;
          continue;
        }
        list += (list.empty() ? "" : ",") + SQLString(v);
      }
      elements.push_back(ColumnCondition(f, list, notDefined, " AND ", " OR "));
    }
    return Combine(std::move(elements));
  }
  QM_RETHROW("GetAdvancedFilter")
}

std::string GetAdvancedFilter3() {
  RecordsetPtr rs;
  try {
    std::vector<std::string> elements;
    for (const FilterColumn& f : kFilters) {
      const std::string s = "SELECT Name FROM [" + TableOf(f) + "]";
      rs = MDBRead(s, GetWorkingMDBConn(), ado::adLockOptimistic, false);
      if (!rs->Eof()) {
        bool notDefined = false;
        for (; !rs->Eof() && !notDefined; rs->MoveNext()) {
          const ado::Variant v = rs->Value(size_t{0});
          notDefined = !v.IsNull() && v.ToText() == kNotDefined;
        }
        elements.push_back(ColumnCondition(f, s, notDefined, " And ", " Or "));
      }
      ResetRecordset(rs, false);
    }
    std::string result = Combine(std::move(elements));
    return result;
  } catch (...) {
    Error e = CurrentError();
    try {
      ResetRecordset(rs, false);
    } catch (...) {}
    throw e.Rethrown("GetAdvancedFilter3");
  }
}

std::vector<std::string> ReadPDSReportFile(const std::string& file) {
  try {
    WriteStatus("Reading PDS report file '" + file + "' ...");
    const std::vector<std::string> lines = ReadFile2Array(file);
    RaiseFileOpError();
    std::vector<std::string> ids;
    for (const std::string& line : lines) {
      const std::string_view s = TrimSpaces(FirstChars(line, 10));
      if (s.find_first_of(",.") == std::string_view::npos) {
        const std::optional<double> n = ParseNumber(s);
        if (n && *n > 0) {
          char text[64];
          std::snprintf(text, sizeof text, "%.0f", std::floor(*n));
          ids.emplace_back(text);
        }
      }
      Pump();
    }
    WriteStatus(std::to_string(ids.size()) + " clash IDs imported");
    return ids;
  }
  QM_RETHROW("ReadPDSReportFile")
}

}  // namespace qm
