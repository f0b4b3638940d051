/*
 * Turns the chosen approval rules into SQL conditions, has the matching clashes given a status,
 * and supplies the lists the rules are chosen from. ApprovalRuleFilters makes the conditions, and
 * ApplyApprovalRules hands them one at a time to setStatus and adds up the counts. Chosen items
 * are kept as keys with the value 1 in an ini section, which WriteItemSection rewrites and
 * ItemsMarkedInSection reads back. The other functions work on list boxes, on selection by typed
 * text and on the queries that fill the lists.
 */
#include "workspace/ApprovalFilter.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr int32_t kErrInvalidPattern = 93;

// The values as SQL text literals joined by the separator.
std::string QuotedList(const std::vector<std::string>& values, std::string_view separator) {
  std::string list;
  for (const std::string& v : values) {
    if (!list.empty()) list += separator;
    list += SQLString(v);
  }
  return list;
}

// The first two pieces of the component joins: component a and component b of one clash record.
constexpr std::string_view kComponentJoins =
    "clash_id IN (SELECT pdtable_132.unique_clash_id FROM (pdtable_132 INNER JOIN pdtable_134 ON "
    "pdtable_132.comp_a_unique_id = pdtable_134.unique_comp_id) "
    "INNER JOIN (pdtable_132 AS pdtable_132_1 INNER JOIN pdtable_134 AS pdtable_134_1 ON "
    "pdtable_132_1.comp_b_unique_id = pdtable_134_1.unique_comp_id) ON ";
// Both sides in one model and of the discipline that follows.
constexpr std::string_view kSameModelOfDiscipline =
    "WHERE (((pdtable_132.model_index_no_a)=[pdtable_132].[model_index_no_b]) AND "
    "((pdtable_132.discipline_index_a)=";

}  // namespace

std::string NotUsedModelsSection() { return std::string(kNotUsedModels) + GetCurrentProjectNo(); }

// One listed model on either side is enough. The text has an OR at its top level, so it needs
// brackets before it is joined to another condition with AND.
std::string ModelsRuleFilter(const std::vector<std::string>& models) {
  if (models.empty()) return "";
  const std::string list = QuotedList(models, ", ");
  return "model_a IN (" + list + ") OR model_b IN (" + list + ")";
}

// The three lists are merged, so the condition does not tell which of them a component came from.
// The last three brackets close the second list, the WHERE condition and the IN that
// kComponentJoins opens.
std::string ComponentsRuleFilter(const std::array<std::vector<std::string>, 3>& components) {
  std::vector<std::string> all;
  for (const auto& tab : components) all.insert(all.end(), tab.begin(), tab.end());
  if (all.empty()) return "";
  const std::string list = QuotedList(all, ",");
  return std::string(kComponentJoins) +
         "pdtable_132.unique_clash_id = pdtable_132_1.unique_clash_id WHERE (pdtable_134.primary_descript IN (" + list +
         ") OR pdtable_134_1.primary_descript IN (" + list + ")))";
}

std::string SameDisciplineRuleFilter(const std::vector<std::string>& disciplines, bool sameModel) {
  if (disciplines.empty()) return "";
  return "discipline_a IN (" + QuotedList(disciplines, ", ") + ") AND discipline_a = discipline_b" +
         (sameModel ? " AND model_a = model_b" : "");
}

// Takes clashes inside one model where both components have discipline index 1 and the same
// secondary_descript. The equipment rule below is built alike, with index 2 and primary_descript.
std::string InsideLineRuleFilter() {
  return std::string(kComponentJoins) +
         "(pdtable_132.unique_clash_id = pdtable_132_1.unique_clash_id) AND (pdtable_134.secondary_descript = "
         "pdtable_134_1.secondary_descript) " +
         std::string(kSameModelOfDiscipline) + "1) AND ((pdtable_132_1.discipline_index_b)=1)))";
}

std::string InsideEquipmentRuleFilter() {
  return std::string(kComponentJoins) +
         "(pdtable_132.unique_clash_id = pdtable_132_1.unique_clash_id) AND (pdtable_134.primary_descript = "
         "pdtable_134_1.primary_descript) " +
         std::string(kSameModelOfDiscipline) + "2) AND ((pdtable_132_1.discipline_index_b)=2)))";
}

std::string ClashTypesRuleFilter(const std::vector<std::string>& types) {
  if (types.empty()) return "";
  return "type IN (" + QuotedList(types, ", ") + ")";
}

std::vector<std::string> ApprovalRuleFilters(const ApprovalRules& rules) {
  std::vector<std::string> filters = {
      ModelsRuleFilter(rules.models),
      ComponentsRuleFilter(rules.components),
      SameDisciplineRuleFilter(rules.sameDiscipline, false),
      SameDisciplineRuleFilter(rules.sameModelAndDiscipline, true),
      rules.insideLine ? InsideLineRuleFilter() : "",
      rules.insideEquipment ? InsideEquipmentRuleFilter() : "",
      ClashTypesRuleFilter(rules.clashTypes),
  };
  // A rule with nothing chosen gives an empty text, which holds no condition and must not reach
  // setStatus as a filter.
  std::erase(filters, std::string());
  return filters;
}

// Runs the rules in the order of ApprovalRuleFilters and sums their counts: 3, 0 and 5 give 8. No
// rule in use and no clash updated raise different errors, and in both cases neither the status
// text nor the refresh follows.
int32_t ApplyApprovalRules(const ApprovalRules& rules, int32_t actionCode, bool allowDialog,
                           const ClashStatusCall& setStatus, const std::function<void()>& refresh) {
  bool notDefined = true;
  int32_t total = 0;
  for (const std::string& filter : ApprovalRuleFilters(rules)) {
    int32_t count = 0;  // stays 0 when the description dialog is cancelled
    setStatus(filter, actionCode, count, allowDialog, false);
    total += count;
    notDefined = false;
    allowDialog = false;  // the later rules use the description the first one stored
  }
  if (notDefined) throw OwnError("ApplyApprovalRules", "Approval filter not defined");
  if (total == 0) throw OwnError("ApplyApprovalRules", "No clashes updated");
  WriteStatus(std::to_string(total) + " total clashes approved");
  if (refresh) refresh();
  return total;
}

std::vector<std::string> TickedModels(const ui::TreeView& tvw) {
  std::vector<std::string> models;
  for (const auto& node : tvw.Nodes()) {
    // Ticked nodes that are not models are passed over, since only a model node gives a model
    // number.
    if (!node->Checked() || !IsModelNode(node.get())) continue;
    int32_t discipline = -1, partition = -1;
    std::string modelNo, description;
    GetModelNodeData(node.get(), discipline, modelNo, description, partition);
    models.push_back(modelNo);
  }
  return models;
}

void WriteItemSection(const std::string& iniFile, std::string_view section, const std::vector<std::string>& items) {
  // Emptied first, because items no longer chosen would otherwise keep their marks. With no items
  // it stays that way, and if the write below fails the old marks are already gone.
  WriteIniValue(iniFile, section, std::nullopt, std::nullopt);
  if (items.empty()) return;
  const std::vector<std::string> keys = IniKeysFromTexts(items);
  std::vector<profile::KeyValue> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) values.push_back({key, "1"});
  if (WriteIniValues(iniFile, section, values) == 0)
    throw OwnError("WriteItemSection", "Settings could not be written to '%0%'", {iniFile});
}

// Looks an item up by the decoded text of the stored keys first and by its own encoded key second.
// An item found neither way stays unmarked, as does one whose value is not "1".
std::vector<bool> ItemsMarkedInSection(const std::string& iniFile, std::string_view section,
                                       const std::vector<std::string>& items) {
  const profile::SectionValues stored = GetIniSection(iniFile, section);
  std::unordered_map<std::string, bool> byText;  // decoded key -> marked; the first key of a text wins
  for (const profile::KeyValue& kv : stored.Entries()) byText.emplace(TextFromIniKey(kv.key), kv.value == "1");
  const std::unordered_set<std::string> itemTexts(items.begin(), items.end());
  std::vector<bool> marked(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    if (auto it = byText.find(items[i]); it != byText.end()) {
      // The decoded text decides even when it says unmarked; the second lookup is not tried then.
      marked[i] = it->second;
    } else if (const profile::KeyValue* kv = stored.Find(IniKeyFromText(items[i]));
               kv && !itemTexts.contains(TextFromIniKey(kv->key))) {
      // Reached only when the key's decoded text is not itself in the list, so that one item does
      // not take over the mark of another.
      marked[i] = kv->value == "1";
    }
  }
  return marked;
}

std::vector<std::string> ListItems(const ui::ListBase& list) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(list.ListCount()));
  for (int i = 0; i < list.ListCount(); ++i) items.push_back(list.List(i));
  return items;
}

std::vector<std::string> CheckedItems(const ui::ListBase& list) {
  const std::vector<bool> checked = list.CheckMarks();
  std::vector<std::string> items;
  for (int i = 0; i < list.ListCount(); ++i)
    if (checked[static_cast<size_t>(i)]) items.push_back(list.List(i));
  return items;
}

// Moves the selected items, or all of them, and keeps their order: from A, B, C with B selected, A
// and C stay and B is added to the other list.
void MoveListItems(ui::ListBase& from, ui::ListBase& to, bool all) {
  const std::vector<bool> selected = from.Selection();
  std::vector<std::string> moved, kept;
  for (int i = 0; i < from.ListCount(); ++i)
    (all || selected[static_cast<size_t>(i)] ? moved : kept).push_back(from.List(i));
  // Leaves before anything is cleared, so a call with nothing selected does not disturb either
  // list.
  if (moved.empty()) return;
  // The lists are rebuilt in one go: item by item, tens of thousands of items take minutes.
  from.Clear();
  from.AddItems(kept);
  to.AddItems(moved);
}

// Typed wildcards work, as the text becomes a Like pattern with * at its end. Text that is no
// valid pattern, such as "[ab" with its open bracket, raises error 93; pattern_ then stays empty
// and Matches compares the plain beginning instead. Other errors go on to the caller.
TypedPrefix::TypedPrefix(std::string_view typed) : prefix_(LCase(typed)), blank_(TrimSpaces(typed).empty()) {
  try {
    pattern_.emplace(prefix_ + "*", false);
  } catch (const Error& e) {
    if (e.Number() != kErrInvalidPattern) throw;
  }
}

bool TypedPrefix::Matches(std::string_view item) const {
  // Without this, empty text would become the pattern * and select the whole list.
  if (blank_) return false;
  // Both sides are in lower case, so "pu" finds "Pump" by pattern and by plain comparison alike.
  const std::string lower = LCase(item);
  return pattern_ ? pattern_->Matches(lower) : lower.starts_with(prefix_);
}

// Replaces the whole selection, so items selected before are dropped unless they match, and blank
// text clears it.
void SelectByTypedPrefix(ui::ListBase& list, std::string_view typed) {
  TypedPrefix prefix(typed);
  std::vector<bool> selected(static_cast<size_t>(list.ListCount()));
  for (int i = 0; i < list.ListCount(); ++i) selected[static_cast<size_t>(i)] = prefix.Matches(list.List(i));
  list.SetSelection(selected);
}

// Reads both sides, so a discipline found only as discipline_b is listed too. UNION drops the
// duplicates between the two halves.
std::string DisciplineListQuery(std::string_view clashTable) {
  const std::string t(clashTable);
  return "SELECT [discipline_a] AS [discipline_name] FROM [" + t + "] GROUP BY [discipline_a] " +
         "UNION SELECT [discipline_b] AS [discipline_name] FROM [" + t + "] GROUP BY [discipline_b];";
}

// Groups by description and discipline together, so a description used in two disciplines gives
// two rows. Components without a description are left out, as are disciplines other than 1 to 3.
std::string ComponentListQuery() {
  return "SELECT primary_descript AS comp_name, pdtable_132.discipline_index_a AS discipline_no FROM pdtable_132 "
         "INNER JOIN pdtable_134 ON pdtable_132.comp_a_unique_id = pdtable_134.unique_comp_id  WHERE ("
         "discipline_index_a In (1,2,3) AND primary_descript Is Not Null) GROUP BY primary_descript, "
         "discipline_index_a UNION "
         "SELECT primary_descript AS comp_name, pdtable_132.discipline_index_b AS discipline_no FROM pdtable_132 "
         "INNER JOIN pdtable_134 ON pdtable_132.comp_b_unique_id = pdtable_134.unique_comp_id  WHERE ("
         "discipline_index_b In (1,2,3) AND primary_descript Is Not Null) GROUP BY primary_descript, "
         "discipline_index_b;";
}

// The grouping gives one row for a type, however many clashes have it.
std::string ClashTypeListQuery(std::string_view clashTable) {
  return "SELECT [type] FROM [" + std::string(clashTable) + "] GROUP BY [type];";
}

}  // namespace qm
