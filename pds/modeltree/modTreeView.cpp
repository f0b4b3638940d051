/*
 * Fills a project tree level by level and keeps its check marks consistent. TreeInit lays down the
 * root and the disciplines, each with a placeholder child. NodeExpand tells the level from that
 * placeholder, reads the real children, gives them placeholders where another level follows and
 * removes the old one. NodeCheck carries a changed check down and up, while newly read nodes take
 * theirs from the parent or from a saved ini section. TreeSave2INI and TreeLoad4INI keep checks
 * and expansion in sections named after the tree's tag, which TreeInit sets, so TreeInit has to
 * run first.
 */
#include "pds/modeltree/modTreeView.h"

#include <optional>
#include <vector>

#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/INIFileModule.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjectDb.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The root's normal back color, captured by TreeInit. The check functions restore it when a node
// no longer needs the button-face color that marks a mixed branch.
long gTreeNodeBackColor = 0;
// Called before a statement runs, so an exception from it keeps the statement from reaching the
// database.
std::function<void(const std::string&, bool)> gStatementHook;

// The key separators as strings: kChr1 stands between the tokens of a key, kChr2 between a token's
// word and its index.
const std::string kChr1(1, kKeyTokenSep);
const std::string kChr2(1, kKeyIndexSep);

// Tag "P1" with suffix "_x" gives "Check_P1_x", so projects and suffixes keep separate entries in
// one ini file.
std::string CheckSection(const std::string& treeTag, const std::string& suffix) { return "Check_" + treeTag + suffix; }
std::string ExpandSection(const std::string& treeTag, const std::string& suffix) {
  return "Expand_" + treeTag + suffix;
}

// Opens a statement of the tree: on the working database in clash-table mode, else on the schema.
ado::RecordsetPtr OpenTreeStatement(const std::string& project, const std::string& sql, bool workingDb) {
  if (gStatementHook) gStatementHook(sql, workingDb);
  if (workingDb) return MDBRead(sql, WorkingMDBConn(), 3, false);
  return pds::ProjectDbRead(GetProjectSchemaName(project), sql);
}

std::string Text(const ado::RecordsetPtr& rs, std::string_view column) { return rs->Value(column).ToText(); }

// "number [- description]": the description only when it is not empty.
std::string JoinText(const std::string& number, const std::string& description) {
  return description.empty() ? number : number + " - " + description;
}

// The null and empty tests come before the conversion, so a missing value equals no number, not
// even 0.
bool HasValue(const ado::Variant& v, int64_t n) { return !v.IsNull() && !v.IsEmpty() && v.ToLong() == n; }

// The reason of a refused add: the key column's name for a taken key.
std::string AddFailure(const std::string& keyColumn) {
  // For use inside a catch block, as it reads the error being handled.
  Error e = CurrentError();
  return e.Number() == ui::kErrKeyNotUnique ? keyColumn + " not unique" : e.Description();
}

// Runs a statement whose failure is passed over, as the loops of the tree do.
template <class F>
void Skip(F&& f) {
  // A failure also drops the rest of the same lambda, so callers wrap small steps one by one.
  try {
    f();
  } catch (...) {}
}

// Lets waiting input run, then moves on; false when the move failed (the loop ends there).
bool NextRow(const ado::RecordsetPtr& rs) {
  DoEventsIfInput();
  try {
    rs->MoveNext();
    return true;
  } catch (...) {
    // Going on after a failed move would process the same row again and again.
    return false;
  }
}

// The kind of children a node still waits for; None also covers nodes whose children have been
// read.
enum class Level { None, SubProjects, Areas, Models, Drawings };

Level LevelOf(const ui::Node& node) {
  // A waiting node has exactly one child, the placeholder, whose key ends in the level's word with
  // index 0. NodeExpand removes it, so a second call for the same node finds None and reads
  // nothing.
  if (node.Children() != 1) return Level::None;
  const std::string child = node.Child()->Key();
  auto like = [&](const std::string& pattern) {
    try {
      return Like(child, pattern);
    } catch (...) {
      return false;
    }
  };
  // Areas hang either directly below a discipline or below one of its sub-projects, so both node
  // kinds pass here and the placeholder's word decides.
  const bool upper = IsDisciplineNode(&node) || IsSubProjectNode(&node);
  if (upper && like("Discipline*SubProject" + kChr2 + "0")) return Level::SubProjects;
  if (upper && like("Discipline*Area" + kChr2 + "0")) return Level::Areas;
  if (IsAreaNode(&node) && like("Discipline*Model" + kChr2 + "0")) return Level::Models;
  if (IsDrawingTypeNode(&node) && like("DrawingType*Drawing" + kChr2 + "0")) return Level::Drawings;
  return Level::None;
}

// The area IN list of a sub-project from pdtable_117: values joined by ", ", "-1" when there is none.
std::string SubProjectAreaList(const std::string& treeTag, int32_t subProjectNdxNo) {
  const std::string sql =
      "SELECT area_index_no FROM pdtable_117 WHERE(sub_project_ndx_no = " + std::to_string(subProjectNdxNo) +
      ") GROUP BY area_index_no;";
  // The working database is used whenever it holds the table, whichever mode NodeExpand runs in.
  ado::RecordsetPtr rs = OpenTreeStatement(treeTag, sql, IsMDBTableExists("pdtable_117", "", WorkingMDBConn()));
  std::string list;
  if (rs->RecordCount() != 0) {
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      // NULL indexes are left out: an empty item would make the list invalid SQL.
      const ado::Variant v = rs->Value(size_t{0});
      if (v.IsNull() || v.IsEmpty()) continue;
      list += (list.empty() ? "" : ", ") + v.ToText();
    }
  }
  rs->Close();
  // Rows 4, NULL and 9 give "4, 9". Without any index, "-1" keeps the caller's IN clause valid
  // SQL.
  return list.empty() ? "-1" : list;
}

// One level's statement and texts, filled by NodeExpand.
struct LevelQuery {
  // An empty status means that the message has already been written. keyColumn is the column named
  // in the warning when a node's key is already taken.
  std::string status, sql, keyColumn, countText;
  bool workingDb = false;
};

}  // namespace

long GetTreeNodeBackColor() { return gTreeNodeBackColor; }

void SetTreeStatementHook(std::function<void(const std::string& sql, bool workingDb)> hook) {
  gStatementHook = std::move(hook);
}

bool IsPlaceholderText(const std::string& text) {
  // Placeholders are told by their caption, so the captions set in TreeInit and NodeExpand must
  // keep this form. Otherwise the partial and all-checked tests would count them as real unchecked
  // children.
  try {
    return Like(text, "Reading*...");
  } catch (...) {
    return false;
  }
}

void TreeInit(const std::string& project, ui::TreeView& tvw, bool clashTableOnly) {
  ado::RecordsetPtr rs;
  try {
    tvw.Nodes().Clear();
    // The tag carries the project from here on: NodeExpand takes the schema from it, and the ini
    // functions their section names.
    tvw.SetTag(project);
    WriteStatus("Read project data ...");
    WriteStatus("Read disciplines ...");
    std::string where;
    // In clash-table mode only disciplines named on either side of a clash are kept. The clash
    // table is part of the statement itself, so that mode runs on the working database.
    if (clashTableOnly)
      where =
          "WHERE(EXISTS(SELECT 1 FROM [" + GetClashTableName() + "] AS a " +
          "WHERE((pdtable_111.discipline_name = a.discipline_a OR pdtable_111.discipline_name = a.discipline_b)))) ";
    rs = OpenTreeStatement(project,
                           "SELECT discipline_indx_no, discipline_name FROM pdtable_111 " + where +
                               "GROUP BY discipline_indx_no, discipline_name;",
                           clashTableOnly);
    const int64_t count = rs->RecordCount();
    // Without rows not even a root is added, and the tree stays empty.
    if (count != 0) {
      ui::Node& root = tvw.Nodes().Add("", ui::kTvwLast, std::string(kRootKey), std::string(kRootKey));
      // Read while the node is fresh, before a check function can have marked it.
      gTreeNodeBackColor = root.BackColor();
      root.SetExpanded(true);
      Skip([&] { rs->MoveFirst(); });
      while (!rs->Eof()) {
        // Declared outside the try block so that the warning can name whatever was read before the
        // failure.
        std::string d, name;
        ado::Variant number;
        try {
          number = rs->Value("discipline_indx_no");
          d = number.ToText();
          name = Text(rs, "discipline_name");
          // When this add is refused the row is reported, no placeholder is tried, and the loop
          // goes on with the next discipline.
          tvw.Nodes().Add(std::string(kRootKey), ui::kTvwChild, DisciplineKey(d), name);
          // Discipline 3 is divided into sub-projects, the others lead straight to areas. LevelOf
          // later reads this choice back from the placeholder's key.
          const bool three = HasValue(number, 3);
          Skip([&] {
            tvw.Nodes().Add(DisciplineKey(d), ui::kTvwChild,
                            PlaceholderKey(DisciplineKey(d), three ? "SubProject" : "Area"),
                            three ? "Reading sub-projects ..." : "Reading areas ...");
          });
        } catch (...) {
          WriteStatus("Warning: Discipline: '" + name + "' (discipline_indx_no: " + d +
                      ") cannot be shown. Reason: " + AddFailure("discipline_indx_no"));
        }
        if (!NextRow(rs)) break;
      }
      // Set after the last insert, so the sort sees all disciplines.
      Skip([&] { root.SetSorted(true); });
    }
    // The count is the number of rows read, including those refused with a warning.
    WriteStatus(std::to_string(count) + " disciplines found");
    rs->Close();
  } catch (...) {
    ResetRecordset(rs, false);
    throw CurrentError().Rethrown("TreeInit");
  }
}

bool NodeChildrenInheritCheck(const ui::Node& node, const std::string& treeTag, const std::string& iniFile,
                              const std::string& iniSection) {
  if (iniFile.empty()) return true;
  // A missing entry or "0" means that the children follow this node. "-1", saved for a node with
  // an unchecked child, makes Val return -1, so the result is false and the children's own entries
  // are looked up.
  return Val(GetIniValue(iniFile, CheckSection(treeTag, iniSection), IniKeyFromText(node.Key()), "0", true, false)) ==
         0;
}

void NodeRestoreCheck(ui::Node& node, const std::string& treeTag, bool inherit, const std::string& iniFile,
                      const std::string& iniSection) {
  // The parent's state is copied either way, so an unchecked parent also clears the node; a node
  // without a parent stays as it is.
  if (inherit) {
    if (ui::Node* p = node.Parent()) node.SetChecked(p->Checked());
    return;
  }
  // Any non-empty value checks the node, "0" as well as "-1", because entries are saved for
  // checked nodes only. A missing one leaves the check alone.
  if (!GetIniValue(iniFile, CheckSection(treeTag, iniSection), IniKeyFromText(node.Key()), "", true, false).empty())
    node.SetChecked(true);
}

void NodeExpand(ui::Node& node, ui::TreeView& tvw, const std::string& iniFile, const std::string& iniSection,
                bool clashTableOnly) {
  ado::RecordsetPtr rs;
  try {
    const std::string treeTag = tvw.Tag();
    bool rowsRead = false;
    const Level level = LevelOf(node);
    if (level != Level::None) {
      // Remembered now, because once real children are added and sorted the placeholder need not
      // be the first child.
      const std::string placeholderKey = node.Child()->Key();
      const bool inherit = NodeChildrenInheritCheck(node, treeTag, iniFile, iniSection);
      // The saved entries of the new children, read once for the whole level.
      std::optional<profile::SectionValues> saved;
      if (!inherit) saved = GetIniSection(iniFile, CheckSection(treeTag, iniSection));
      const std::string t = GetClashTableName();
      LevelQuery query;
      query.workingDb = clashTableOnly;
      if (level == Level::SubProjects) {
        // In clash-table mode a sub-project stays only if at least one of its areas, reached
        // through pdtable_117 and pdtable_112, is named on either side of a clash.
        query = {"Reading sub-projects (discipline_indx_no: 3) ...",
                 "SELECT sub_project_ndx_no, sub_project_no, sub_project_name FROM pdtable_116 " +
                     (clashTableOnly
                          ? " WHERE(EXISTS(SELECT 1 FROM [" + t +
                                "] AS a, pdtable_112 AS b, pdtable_117 AS c WHERE(pdtable_116.sub_project_ndx_no = "
                                "c.sub_project_ndx_no AND b.area_index_no = c.area_index_no AND (a.area_a = "
                                "b.area_name OR a.area_b = b.area_name)))) "
                          : std::string()) +
                     "GROUP BY sub_project_ndx_no, sub_project_no, sub_project_name;",
                 "sub_project_ndx_no", " sub-projects found", clashTableOnly};
      } else if (level == Level::Areas) {
        int32_t d = -1;
        std::string list;
        if (IsSubProjectNode(&node)) {
          int32_t subNdx = -1;
          std::string subNo, subName;
          GetSubProjectNodeData(&node, d, subNdx, subNo, subName);
          query.status = "Reading areas from sub-project: '" + subNo +
                         "' (sub_project_ndx_no: " + std::to_string(subNdx) + ") ...";
          // Written at once, since SubProjectAreaList runs a statement of its own first. Clearing
          // the text afterwards keeps the common code below from writing it twice.
          WriteStatus(query.status);
          query.status.clear();
          list = SubProjectAreaList(treeTag, subNdx);
        } else {
          std::string name;
          GetDisciplineNodeData(&node, d, name);
          query.status =
              "Reading areas from discipline: '" + name + "' (discipline_indx_no: " + std::to_string(d) + ") ...";
        }
        // The list is empty only for a discipline node, as SubProjectAreaList returns at least
        // "-1"; the IN clause is then dropped. A sub-project with the list "4, 9" gets "AND
        // area_index_no IN(4, 9)".
        query.sql =
            "SELECT discipline_indx_no, area_index_no, area_name, area_description, interference_mode FROM "
            "pdtable_112 WHERE(discipline_indx_no = " +
            std::to_string(d) + (list.empty() ? std::string() : " AND area_index_no IN(" + list + ")") +
            (clashTableOnly ? " AND EXISTS(SELECT 1 FROM [" + t +
                                  "] AS a WHERE((pdtable_112.area_name = a.area_a OR pdtable_112.area_name = "
                                  "a.area_b)))"
                            : std::string()) +
            ") GROUP BY discipline_indx_no, area_index_no, area_name, area_description, interference_mode;";
        query.keyColumn = "area_index_no";
        query.countText = " areas found";
      } else if (level == Level::Models) {
        int32_t d = -1, a = -1;
        std::string name, description;
        GetAreaNodeData(&node, d, a, name, description);
        // Models are selected by area index alone; the discipline in their keys comes from each
        // row.
        query = {
            "Reading models from area: '" + name + "' (area_index_no: " + std::to_string(a) + ") ...",
            "SELECT discipline_indx_no, area_index_no, model_no, model_description, partition_no, model_type FROM "
            "pdtable_113 WHERE(area_index_no = " +
                std::to_string(a) +
                (clashTableOnly ? " AND EXISTS(SELECT 1 FROM [" + t +
                                      "] AS a WHERE((pdtable_113.model_no = a.model_a OR pdtable_113.model_no = "
                                      "a.model_b))) "
                                : std::string()) +
                ") GROUP BY discipline_indx_no, area_index_no, model_no, model_description, partition_no, model_type;",
            "model_no", " models found", clashTableOnly};
      } else {
        int32_t type = -1;
        std::string typeText;
        GetDrawingTypeNodeData(&node, type, typeText);
        // Drawings carry no clash filter and are read from the project schema in both modes.
        query = {
            "Reading drawings from drawing type: '" + typeText + "' (drawing_type: " + std::to_string(type) + ") ...",
            "SELECT drawing_no, drawing_title, drawing_type FROM pdtable_121 WHERE(drawing_type = " +
                std::to_string(type) + ") GROUP BY drawing_no, drawing_title, drawing_type;",
            "drawing_no", " drawings found", false};
      }
      if (!query.status.empty()) WriteStatus(query.status);
      rs = OpenTreeStatement(treeTag, query.sql, query.workingDb);
      const int64_t count = rs->RecordCount();
      if (count != 0) {
        rowsRead = true;
        // Sorting is off while rows are added and is switched on again once all are in.
        Skip([&] { node.SetSorted(false); });
        Skip([&] { rs->MoveFirst(); });
        while (!rs->Eof()) {
          std::string key, text, warning;
          ui::Node* child = nullptr;
          std::string placeholderWord, placeholderText;
          bool shown = true;
          try {
            if (level == Level::SubProjects) {
              const std::string ndx = Text(rs, "sub_project_ndx_no"), no = Text(rs, "sub_project_no");
              // Set before the key and text are built, so a failure from there on can name the
              // row.
              warning =
                  "Warning: Sub-project: '" + no + "' (sub_project_ndx_no: " + ndx + ") cannot be shown. Reason: ";
              key = node.Key() + kChr1 + KeyToken("SubProject", ndx);
              text = JoinText(no, Text(rs, "sub_project_name"));
              placeholderWord = "Area";
              placeholderText = "Reading areas ...";
            } else if (level == Level::Areas) {
              const std::string a = Text(rs, "area_index_no"), name = Text(rs, "area_name");
              warning = "Warning: Area: '" + name + "' (area_index_no: " + a + ") cannot be shown. Reason: ";
              // The key holds the discipline and the area index but no sub-project, so ImportFile
              // can build it from a model row alone. If area 4 belongs to two sub-projects, it
              // appears under the one read first, and the other gets the "not unique" warning.
              key = AreaKey(Text(rs, "discipline_indx_no"), a);
              text = JoinText(name, Text(rs, "area_description"));
              placeholderWord = "Model";
              placeholderText = "Reading models ...";
            } else if (level == Level::Models) {
              const std::string no = Text(rs, "model_no");
              warning = "Warning: Model: '" + no + "' cannot be shown. Reason: ";
              // Discipline 3 shows no models of model_type 1 (a NULL type is not shown either).
              const ado::Variant type = rs->Value("model_type");
              shown = !HasValue(rs->Value("discipline_indx_no"), 3) ||
                      !(type.IsNull() || type.IsEmpty() || type.ToLong() == 1);
              key = ModelKey(Text(rs, "discipline_indx_no"), no);
              text = JoinText(no, Text(rs, "model_description"));
            } else {
              const std::string no = Text(rs, "drawing_no");
              warning = "Warning: Drawing: '" + no + "' cannot be shown. Reason: ";
              key = KeyToken("DrawingType", Text(rs, "drawing_type")) + kChr1 + KeyToken("Drawing", no);
              text = JoinText(no, Text(rs, "drawing_title"));
            }
            // A hidden model gets no node and no warning, yet it is still part of the total
            // written below.
            if (shown) child = &tvw.Nodes().Add(node.Key(), ui::kTvwChild, key, text);
          } catch (...) {
            // A refused row costs only its own node; the remaining rows are still added.
            WriteStatus(warning + AddFailure(query.keyColumn));
          }
          if (child) {
            Skip([&] {
              // The same rule as NodeRestoreCheck, but looked up in the section already in memory
              // and not in the ini file for each child.
              if (inherit || !saved) {
                NodeRestoreCheck(*child, treeTag, inherit, iniFile, iniSection);
              } else if (const profile::KeyValue* kv = saved->Find(IniKeyFromText(child->Key()));
                         kv && !kv->value.empty()) {
                child->SetChecked(true);
              }
            });
            // The partition number goes into the tag because the model's key has no place for it.
            if (level == Level::Models) Skip([&] { child->SetTag(Text(rs, "partition_no")); });
            // Models and drawings are the last level: their word stays empty, so they get no
            // placeholder and cannot be expanded.
            if (!placeholderWord.empty())
              Skip([&] {
                tvw.Nodes().Add(child->Key(), ui::kTvwChild, PlaceholderKey(child->Key(), placeholderWord),
                                placeholderText);
              });
          }
          if (!NextRow(rs)) break;
        }
        Skip([&] { node.SetSorted(true); });
      }
      // Done even when no rows came, so an empty branch is not queried again. If the statement
      // raises, this is not reached and the node can be expanded anew.
      tvw.Nodes().Remove(placeholderKey);
      WriteStatus(std::to_string(count) + query.countText);
      rs->Close();
    }
    // Saved entries may leave some new children unchecked below a checked node, which then gets
    // the color of a mixed branch.
    if (rowsRead && node.Checked()) {
      bool all = true;
      for (ui::Node* c = node.Child(); c && all; c = c->Next()) all = c->Checked();
      if (!all) node.SetBackColor(ui::kColorButtonFace);
    }
    // The new children can change the partial state of this node and, through it, that of every
    // ancestor.
    if (rowsRead) NodeShowPartialCheckUp(node);
  } catch (...) {
    ResetRecordset(rs, false);
    throw CurrentError().Rethrown("NodeExpand");
  }
}

void NodeCheckChildren(ui::Node& node) {
  try {
    // The whole branch takes one state here, so a color that marked it as mixed no longer applies.
    if (node.BackColor() == ui::kColorButtonFace) node.SetBackColor(gTreeNodeBackColor);
    for (ui::Node* c = node.Child(); c; c = c->Next()) {
      c->SetChecked(node.Checked());
      if (c->BackColor() == ui::kColorButtonFace) c->SetBackColor(gTreeNodeBackColor);
      // Goes down through all loaded levels. Placeholders take the state too, while children read
      // later get theirs in NodeExpand.
      if (c->Children() > 0) NodeCheckChildren(*c);
    }
  }
  QM_RETHROW("NodeCheckChildren")
}

void NodeCheck(ui::Node& node) {
  try {
    // The caller sets the node's own check first. It is pushed down here, and then each ancestor
    // is worked out from its children. With one of three areas checked, the discipline is checked
    // in the button-face color; clearing that area leaves it unchecked in the normal color.
    NodeCheckChildren(node);
    for (ui::Node* p = &node; p->Parent();) {
      bool someUnchecked = false, anyChecked = false;
      for (ui::Node* s = p->Parent()->Child(); s; s = s->Next()) {
        if (s->Checked()) anyChecked = true;
        else someUnchecked = true;
      }
      p = p->Parent();
      // Only the direct children's checks count for the color, so a checked child that is itself
      // mixed does not color its parent. The partial state set at the end does pass upward.
      p->SetBackColor(someUnchecked ? ui::kColorButtonFace : gTreeNodeBackColor);
      p->SetChecked(anyChecked);
      // With no child checked, the color set above would mark the parent as mixed, so it is put
      // back.
      if (!p->Checked()) p->SetBackColor(gTreeNodeBackColor);
    }
    NodeShowPartialCheckUp(node);
  }
  QM_RETHROW("NodeCheck")
}

void NodeShowPartialCheck(ui::Node& node) {
  bool partial = false;
  // An unchecked node is never partial, and a placeholder says nothing about its unread children.
  // The result relies on the children's partial flags, so they must be up to date first.
  if (node.Checked())
    for (ui::Node* c = node.Child(); c && !partial; c = c->Next())
      partial = !IsPlaceholderText(c->Text()) && (!c->Checked() || c->PartiallyChecked());
  node.SetPartiallyChecked(partial);
}

void NodeShowPartialCheckUp(ui::Node& node) {
  // Runs from the node towards the root because each parent looks at the flag just set on its
  // child.
  for (ui::Node* n = &node; n; n = n->Parent()) NodeShowPartialCheck(*n);
}

bool NodeAllChildrenChecked(const ui::Node& node) {
  // True as well for a node without children or with only a placeholder, so an unread node counts
  // as complete.
  for (ui::Node* c = node.Child(); c; c = c->Next())
    if (!c->Checked() && !IsPlaceholderText(c->Text())) return false;
  return true;
}

namespace {
// The Check_ value a checked node saves: "-1", "0" or none.
std::optional<std::string> SavedCheckValue(const ui::Node& node) {
  // "-1" means that some child is unchecked and the children have to be looked up singly. "0"
  // stands for the node with all its children, and nothing is saved when the parent's children are
  // all checked, as the parent then covers this node. If one area with all its models is checked
  // beside an unchecked area, the discipline saves "-1", the area "0" and the models nothing.
  if (!NodeAllChildrenChecked(node)) return "-1";
  if (!node.Parent() || !NodeAllChildrenChecked(*node.Parent())) return "0";
  return std::nullopt;
}
}  // namespace

void NodeSaveCheck(const ui::Node& node, const std::string& iniFile, const std::string& treeTag,
                   const std::string& iniSection) {
  // The node's own check is not tested here, so this is to be called for checked nodes only.
  if (auto v = SavedCheckValue(node))
    WriteIniValue(iniFile, CheckSection(treeTag, iniSection), IniKeyFromText(node.Key()), *v);
}

void TreeSave2INI(const std::string& iniFile, ui::TreeView& tvw, const std::string& iniSection) {
  try {
    // An empty tree leaves the saved sections alone, so a tree that found no rows does not wipe an
    // earlier state.
    if (tvw.Nodes().Count() == 0) return;
    const std::string treeTag = tvw.Tag();
    const std::string c = CheckSection(treeTag, iniSection), e = ExpandSection(treeTag, iniSection);
    // Both sections are cleared first, or entries of nodes that are now unchecked or collapsed
    // would survive.
    WriteIniValue(iniFile, c, std::nullopt, std::nullopt);
    WriteIniValue(iniFile, e, std::nullopt, std::nullopt);
    // Both sections written in node order, each with one rewrite of the file.
    std::vector<profile::KeyValue> checks, expanded;
    for (const auto& n : tvw.Nodes()) {
      if (n->Checked())
        if (auto v = SavedCheckValue(*n)) checks.push_back({IniKeyFromText(n->Key()), *v});
      // Only the key counts for an expanded node; its value stays empty.
      if (n->Expanded()) expanded.push_back({IniKeyFromText(n->Key()), ""});
    }
    if (!checks.empty()) WriteIniValues(iniFile, c, checks);
    if (!expanded.empty()) WriteIniValues(iniFile, e, expanded);
  } catch (...) {
    throw CurrentError().RethrownColon("TreeSave2INI");
  }
}

bool TreeGetNode(const std::string& key, ui::TreeView& tvw, ui::Node*& node) {
  node = nullptr;
  try {
    // A failed lookup is turned into false with a null node, so callers can probe for keys that
    // may not exist.
    node = tvw.Nodes()(key);
  } catch (...) {
    node = nullptr;
  }
  return node != nullptr;
}

void TreeLoad4INI(const std::string& iniFile, ui::TreeView& tvw, const std::string& iniSection) {
  try {
    const std::string treeTag = tvw.Tag();
    // The steps below depend on their order: expanding first creates the nodes, then the saved
    // checks are set, spread down and passed up, and the colors and partial marks come last, from
    // the final checks.
    const std::string c = CheckSection(treeTag, iniSection), e = ExpandSection(treeTag, iniSection);
    ui::Node* node = nullptr;
    const profile::SectionValues checks = GetIniSection(iniFile, c);
    auto checkValue = [&](const std::string& key) -> const std::string* {
      const profile::KeyValue* kv = checks.Find(IniKeyFromText(key));
      return kv ? &kv->value : nullptr;
    };
    // A root saved as "0" had all disciplines checked, and these have no "0" of their own. They
    // are checked before the expansion so that children that inherit are read as checked.
    if (const std::string* v = checkValue(std::string(kRootKey));
        v && *v == "0" && TreeGetNode(std::string(kRootKey), tvw, node))
      for (ui::Node* d = node->Child(); d; d = d->Next()) d->SetChecked(true);

    std::vector<std::string> keys, values;
    GetIniSection2Array(iniFile, e, keys, values, true);
    // TreeSave2INI wrote the keys in node order, parents first, so a nested node exists by the
    // time its key comes up. Keys without a node are passed over.
    for (const std::string& k : keys) {
      if (TreeGetNode(TextFromIniKey(k), tvw, node)) {
        // Comes before the expansion because inheriting children copy the check at the moment they
        // are read.
        if (const std::string* v = checkValue(node->Key()); v && !v->empty()) node->SetChecked(true);
        node->SetExpanded(true);  // the form's Expand handler reads the children
      }
      DoEventsIfInput();
    }

    GetIniSection2Array(iniFile, c, keys, values);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!TreeGetNode(TextFromIniKey(keys[i]), tvw, node)) continue;
      node->SetChecked(true);
      // With "0" the children have no "0" entries of their own, so their checks are restored from
      // the parent.
      if (Val(values[i]) == 0)
        for (ui::Node* ch = node->Child(); ch; ch = ch->Next()) ch->SetChecked(true);
    }

    const auto& nodes = tvw.Nodes();
    // Going forward, parents come before their children, so a check spreads through all loaded
    // levels in one pass. A node without an entry counts as "0", while "-1" stops the spread at
    // that node.
    for (int i = 1; i <= nodes.Count(); ++i) {
      Skip([&] {
        ui::Node* n = nodes.Item(i);
        if (!n->Checked() || n->Children() == 0) return;
        const std::string* v = checkValue(n->Key());
        if (Val(v ? *v : "0") == 0)
          for (ui::Node* ch = n->Child(); ch; ch = ch->Next()) ch->SetChecked(true);
      });
    }
    // Going backward, children come before their parents, so one checked model reaches its area,
    // discipline and root in a single pass.
    for (int i = nodes.Count(); i >= 1; --i) {
      Skip([&] {
        ui::Node* n = nodes.Item(i);
        if (n->Checked() && n->Parent() && !n->Parent()->Checked()) n->Parent()->SetChecked(true);
      });
    }
    for (const auto& n : nodes)
      if (n->Checked() && !NodeAllChildrenChecked(*n)) n->SetBackColor(ui::kColorButtonFace);
    // Children come after their parents in the collection: from the last node up, each box sees its
    // children's final state.
    for (int i = nodes.Count(); i >= 1; --i) NodeShowPartialCheck(*nodes.Item(i));
  }
  QM_RETHROW("TreeLoad4INI")
}

void NodeExpandAllSelected(const std::string& iniFile, ui::TreeView& tvw, const std::string& levels,
                           int32_t disciplineFilter, const std::string& iniSection, bool clashTableOnly) {
  try {
    // The commas around the list make has() match whole words: "Area,Model" becomes
    // ",area,model,". Entries must therefore be separated by a comma without blanks.
    const std::string list = "," + LCase(levels) + ",";
    auto has = [&](const char* word) { return list.find(std::string(",") + word + ",") != std::string::npos; };
    // NodeExpand adds and removes nodes and so shifts their positions, which is why the scan
    // restarts at the first node after each expansion. It ends when a full scan expands nothing.
    for (bool expanded = true; expanded;) {
      expanded = false;
      const auto& nodes = tvw.Nodes();
      for (int i = 1; i <= nodes.Count() && !expanded; ++i) {
        ui::Node* n = nodes.Item(i);
        // Only checked nodes that still hold their placeholder are candidates.
        if (!n->Checked() || n->Children() != 1 || !IsPlaceholderText(n->Child()->Text())) continue;
        bool go = false;
        int32_t d = -1, a = -1;
        std::string s1, s2;
        if (IsDisciplineNode(n)) {
          GetDisciplineNodeData(n, d, s1);
          // Areas must be read before models can be, so "model" opens this level too. "lineid"
          // opens discipline 1, and "eqp" without "lineid" opens discipline 2.
          go = has("area") || has("model") || (has("lineid") ? d == 1 : has("eqp") && d == 2);
        } else if (IsSubProjectNode(n)) {
          go = has("area") || has("model");
        } else if (IsAreaNode(n)) {
          GetAreaNodeData(n, d, a, s1, s2);
          // The discipline filter applies only to reading models below an area, and 0 admits every
          // discipline. Levels above are opened without regard to it.
          go = (has("model") && (disciplineFilter == 0 || disciplineFilter == d)) ||
               (has("lineid") ? d == 1 : has("eqp") && d == 2);
        } else if (IsDrawingTypeNode(n)) {
          go = has("drawing");
        }
        if (!go) continue;
        // Removes the placeholder even when no rows come, so the node is no candidate in the next
        // scan and the loop comes to an end.
        NodeExpand(*n, tvw, iniFile, iniSection, clashTableOnly);
        expanded = true;
      }
    }
  }
  QM_RETHROW("NodeExpandAllSelected")
}

}  // namespace qm
