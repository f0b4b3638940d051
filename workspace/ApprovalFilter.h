#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Like.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TreeView.h"

// The approval filter's work without its window: the filters of the seven rules, the bulk approval
// that applies them, the moves between the component lists, the prefix search and the sections of
// the per-user options file that keep the rules.
namespace qm {

// Sections of the per-user options file. Component tab k (0 piping, 1 equipment, 2 structural)
// belongs to discipline k + 1.
inline constexpr std::string_view kApprovalFilterSection = "ApprovalFilter";
inline constexpr std::string_view kInsideLineKey = "ClashesInsideOneLine";
inline constexpr std::string_view kInsideEquipmentKey = "ClashesInsideOneEquipment";
inline constexpr std::array<std::string_view, 3> kNotUsedComponentsSections = {
    "NotUsedComponentsPiping", "NotUsedComponentsEquipment", "NotUsedComponentsStructural"};
inline constexpr std::array<std::string_view, 2> kDisciplineRuleSections = {"Disciplines", "ModelsInsideDisciplines"};
inline constexpr std::string_view kClashTypesSection = "ClashTypes";
// The model tree's section suffix: this + the current project number.
inline constexpr std::string_view kNotUsedModels = "NotUsedModels";
std::string NotUsedModelsSection();

// What the window's controls hold of each rule. An empty list (or a box off) leaves its rule undefined.
struct ApprovalRules {
  std::vector<std::string> models;                     // ticked model numbers
  std::array<std::vector<std::string>, 3> components;  // the three lists of unused components
  std::vector<std::string> sameDiscipline;             // ticked in the first discipline list
  std::vector<std::string> sameModelAndDiscipline;     // ticked in the second
  bool insideLine = false;
  bool insideEquipment = false;
  std::vector<std::string> clashTypes;  // ticked clash types
};

// The filter of each rule on the clash table; "" when the rule is not defined. Values enter only
// as SQL text literals.
std::string ModelsRuleFilter(const std::vector<std::string>& models);
std::string ComponentsRuleFilter(const std::array<std::vector<std::string>, 3>& components);
std::string SameDisciplineRuleFilter(const std::vector<std::string>& disciplines, bool sameModel);
std::string InsideLineRuleFilter();
std::string InsideEquipmentRuleFilter();
std::string ClashTypesRuleFilter(const std::vector<std::string>& types);
// The filters of the defined rules in the order they are applied.
std::vector<std::string> ApprovalRuleFilters(const ApprovalRules& rules);

// The status front end's call: filter, action code, out count, allowDialog, showMessage; false
// when its description dialog was cancelled.
using ClashStatusCall = std::function<bool(const std::string& filter, int32_t actionCode, int32_t& updatedCount,
                                           bool allowDialog, bool showMessage)>;

// Applies every defined rule with the action code (1 real, 2 false clash), the description dialog
// allowed at most for the first, then reports the total through the status sink and calls refresh.
// Raises error 1 "Approval filter not defined" when no rule is defined and "No clashes updated"
// when no clash changed (no report, no refresh then); a failing rule ends the run, the rules
// before it keep their changes. Returns the total.
int32_t ApplyApprovalRules(const ApprovalRules& rules, int32_t actionCode, bool allowDialog,
                           const ClashStatusCall& setStatus, const std::function<void()>& refresh);

// The model numbers of the ticked model nodes, in the tree's node order.
std::vector<std::string> TickedModels(const ui::TreeView& tvw);

// Rewrites a list section whole: deleted, then one key per item (its text as an INI key) with "1".
// Raises error 1 when the file cannot be written.
void WriteItemSection(const std::string& iniFile, std::string_view section, const std::vector<std::string>& items);
// Which items a list section marks with "1", the section read once. A text matches its own key; a
// key that no item has exactly also matches an item that differs only in letter case, as the
// options file compares names.
std::vector<bool> ItemsMarkedInSection(const std::string& iniFile, std::string_view section,
                                       const std::vector<std::string>& items);

// The items of a list, and those ticked in a check-box list, in list order.
std::vector<std::string> ListItems(const ui::ListBase& list);
std::vector<std::string> CheckedItems(const ui::ListBase& list);

// Moves items from one list to the other: every item, or the selected ones. The moved items are
// appended to the target in their order; the source keeps the others in theirs.
void MoveListItems(ui::ListBase& from, ui::ListBase& to, bool all);

// The prefix search of a typed text: an item matches when the trimmed text is not empty and the
// item in lower case is like the text in lower case followed by "*". A text that is no valid
// pattern is matched as a plain prefix.
class TypedPrefix {
 public:
  explicit TypedPrefix(std::string_view typed);
  bool Matches(std::string_view item) const;

 private:
  std::string prefix_;
  bool blank_ = false;
  std::optional<LikePattern> pattern_;  // none: no valid pattern, matched as a plain prefix
};
// Selects exactly the items of the list that the typed text matches.
void SelectByTypedPrefix(ui::ListBase& list, std::string_view typed);

// The list queries of the window: the discipline names of both sides of the clash table, the
// primary descriptions of the components of disciplines 1 to 3 in clashes, the clash types.
std::string DisciplineListQuery(std::string_view clashTable);
std::string ComponentListQuery();
std::string ClashTypeListQuery(std::string_view clashTable);

}  // namespace qm
