#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/TreeView.h"

// Keys of the model tree's nodes. A key is tokens joined by chr(1); each token but the root's is a
// type word, chr(2) and an index value: "Discipline" chr2 3 chr1 "Area" chr2 17. Nodes are
// classified and decoded only through these predicates and parsers, never by their place in the tree.
namespace qm {

inline constexpr char kKeyTokenSep = '\x01';  // chr(1)
inline constexpr char kKeyIndexSep = '\x02';  // chr(2)
inline constexpr std::string_view kRootKey = "Models";

// One token: type word + chr2 + value.
std::string KeyToken(std::string_view typeWord, std::string_view value);
// "Discipline" chr2 d, and the keys below it (area and model keys name the discipline, not the
// sub-project or area they hang under).
std::string DisciplineKey(std::string_view disciplineIndxNo);
std::string SubProjectKey(std::string_view disciplineIndxNo, std::string_view subProjectNdxNo);
std::string AreaKey(std::string_view disciplineIndxNo, std::string_view areaIndexNo);
std::string ModelKey(std::string_view disciplineIndxNo, std::string_view modelNo);
// The placeholder child of a node: its key + chr1 + the children's type word + chr2 + "0".
std::string PlaceholderKey(std::string_view parentKey, std::string_view childTypeWord);

// The predicates on a key alone.
bool IsEquipmentKey(std::string_view key);
bool IsLineIDKey(std::string_view key);
bool IsModelKey(std::string_view key);
bool IsAreaKey(std::string_view key);
bool IsSubProjectKey(std::string_view key);
bool IsDisciplineKey(std::string_view key);
bool IsDrawingKey(std::string_view key);
bool IsDrawingTypeKey(std::string_view key);

// The predicates on a node: false for nullptr.
bool IsEquipmentNode(const ui::Node* node);
bool IsLineIDNode(const ui::Node* node);
bool IsModelNode(const ui::Node* node);
bool IsAreaNode(const ui::Node* node);
bool IsSubProjectNode(const ui::Node* node);
bool IsDisciplineNode(const ui::Node* node);
bool IsDrawingNode(const ui::Node* node);
bool IsDrawingTypeNode(const ui::Node* node);

// The parsers: every number output starts at -1 and every text at "", then, when the node is of
// the parser's kind, each part is decoded from key, text and Tag; a part that cannot be decoded
// keeps its start value. Nothing raises.
void GetDisciplineNodeData(const ui::Node* node, int32_t& disciplineIndxNo, std::string& disciplineName);
void GetSubProjectNodeData(const ui::Node* node, int32_t& disciplineIndxNo, int32_t& subProjectNdxNo,
                           std::string& subProjectNo, std::string& subProjectName);
void GetAreaNodeData(const ui::Node* node, int32_t& disciplineIndxNo, int32_t& areaIndexNo, std::string& areaName,
                     std::string& areaDescription);
void GetModelNodeData(const ui::Node* node, int32_t& disciplineIndxNo, std::string& modelNo,
                      std::string& modelDescription, int32_t& partitionNo);
void GetDrawingTypeNodeData(const ui::Node* node, int32_t& drawingType, std::string& drawingTypeText);

// A node text "number - description" split at its first " - ": both parts trimmed of blanks; no
// separator gives the whole trimmed text and "".
void SplitNodeText(std::string_view text, std::string& first, std::string& second);

}  // namespace qm
