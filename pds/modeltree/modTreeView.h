#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/ui/TreeView.h"

// The model tree: a PDS project's disciplines, sub-projects, areas and models, filled lazily from
// the project schema ("pd_" + the tree's Tag, through gCRIS) or, in clash-table mode, from the
// working database limited to what occurs in the clash table. The tree belongs to the calling
// form, which calls NodeExpand from its Expand event and NodeCheck from its NodeCheck event.
// The saved state lives in the form's INI file, sections "Check_" / "Expand_" + Tag + suffix.
namespace qm {

// The root's back colour right after the last TreeInit that made a root (0 before).
long GetTreeNodeBackColor();

// Empties the tree, sets its Tag to the project and reads the disciplines, each with a placeholder
// child. Raises on failure, with "TreeInit" in front of the source.
void TreeInit(const std::string& project, ui::TreeView& tvw, bool clashTableOnly);
// Replaces the placeholder of a node by the next level; does nothing for any other node. An empty
// iniFile: the new children take the node's check state.
void NodeExpand(ui::Node& node, ui::TreeView& tvw, const std::string& iniFile, const std::string& iniSection,
                bool clashTableOnly);
bool NodeChildrenInheritCheck(const ui::Node& node, const std::string& treeTag, const std::string& iniFile,
                              const std::string& iniSection);
void NodeRestoreCheck(ui::Node& node, const std::string& treeTag, bool inherit, const std::string& iniFile,
                      const std::string& iniSection);

// Check state: a node with children is checked when one of them is; a checked node with an
// unchecked child is highlighted (kColorButtonFace).
void NodeCheck(ui::Node& node);
void NodeCheckChildren(ui::Node& node);
// The box of a checked node shows a partial tick while one of its children (placeholders aside) is
// unchecked or partly ticked; the second form does so for the node and every node above it.
void NodeShowPartialCheck(ui::Node& node);
void NodeShowPartialCheckUp(ui::Node& node);
bool NodeAllChildrenChecked(const ui::Node& node);
void NodeSaveCheck(const ui::Node& node, const std::string& iniFile, const std::string& treeTag,
                   const std::string& iniSection);
void TreeSave2INI(const std::string& iniFile, ui::TreeView& tvw, const std::string& iniSection);
bool TreeGetNode(const std::string& key, ui::TreeView& tvw, ui::Node*& node);
void TreeLoad4INI(const std::string& iniFile, ui::TreeView& tvw, const std::string& iniSection);
// Expands checked nodes until no checked node of the levels asked ("area,model,lineid,eqp,drawing")
// still holds its placeholder. disciplineFilter 0: every discipline.
void NodeExpandAllSelected(const std::string& iniFile, ui::TreeView& tvw, const std::string& levels,
                           int32_t disciplineFilter, const std::string& iniSection, bool clashTableOnly);

// Sees every statement the tree opens, with true for the working database (tests, benchmark).
// An empty function removes it.
void SetTreeStatementHook(std::function<void(const std::string& sql, bool workingDb)> hook);

// True for a placeholder's text ("Reading*...").
bool IsPlaceholderText(const std::string& text);

}  // namespace qm
