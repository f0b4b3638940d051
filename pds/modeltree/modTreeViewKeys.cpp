/*
 * Builds the string keys of the tree's nodes, classifies nodes by matching those keys against
 * wildcard patterns, and takes keys, texts and tags apart again into numbers and names. Builders
 * nest: a discipline token is the prefix to which sub-project, area and model tokens are appended.
 * The getters reset their outputs, ask the matching predicate whether the node is of their kind,
 * and only then decode. Builders, patterns and parsers share the two separator characters and the
 * type words, so a change to either must be made in all three.
 */
#include "pds/modeltree/modTreeViewKeys.h"

#include <vector>

#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// These strings are set up at run time, so the builders and predicates must not be called from
// another source file's static initialisers, which may run earlier.
const std::string kChr1(1, kKeyTokenSep);
const std::string kChr2(1, kKeyIndexSep);

// "Discipline" chr2 * chr1 <word> chr2 *
std::string DisciplinePattern(std::string_view word) {
  // The star also runs across separators, so a pattern for one level matches deeper keys too. The
  // predicates below therefore exclude other kinds explicitly.
  return "Discipline" + kChr2 + "*" + kChr1 + std::string(word) + kChr2 + "*";
}

bool Matches(std::string_view key, const std::string& pattern) {
  try {
    // The key is the text and not the pattern, so a wildcard character inside a model number has
    // no special effect.
    return Like(key, pattern);
  } catch (...) {
    return false;
  }
}

// The parts are views into s, so the caller's string must outlive them. Empty parts are kept: an
// empty input gives one empty part, and a trailing separator gives an empty last one.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t p = s.find(sep);
    parts.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return parts;
    s.remove_prefix(p + 1);
  }
}

// The value of a "word chr2 value" token as a whole number; unchanged when it is none.
void TokenNumber(std::string_view token, int32_t& out) {
  auto parts = Split(token, kKeyIndexSep);
  // A value that itself contains chr2 gives three or more parts and is rejected rather than cut
  // short.
  if (parts.size() != 2) return;
  try {
    // The assignment happens only after the conversion succeeds, so a throw leaves the caller's -1
    // in place.
    out = CLng(parts[1]);
  } catch (...) {}
}

void TokenText(std::string_view token, std::string& out) {
  auto parts = Split(token, kKeyIndexSep);
  if (parts.size() == 2) out = std::string(parts[1]);
}

// The two tokens of a sub-project, area or model key; false when the key has another count.
bool TwoTokens(std::string_view key, std::string_view& first, std::string_view& second) {
  auto tokens = Split(key, kKeyTokenSep);
  if (tokens.size() != 2) return false;
  first = tokens[0];
  second = tokens[1];
  return true;
}

std::string KeyOf(const ui::Node* node) { return node ? node->Key() : std::string(); }

}  // namespace

// The value is not escaped. A chr1 or chr2 inside it would change the token or part count, and the
// parsers would then leave their start values.
std::string KeyToken(std::string_view typeWord, std::string_view value) {
  return std::string(typeWord) + kChr2 + std::string(value);
}
std::string DisciplineKey(std::string_view d) { return KeyToken("Discipline", d); }
std::string SubProjectKey(std::string_view d, std::string_view s) {
  return DisciplineKey(d) + kChr1 + KeyToken("SubProject", s);
}
std::string AreaKey(std::string_view d, std::string_view a) { return DisciplineKey(d) + kChr1 + KeyToken("Area", a); }
std::string ModelKey(std::string_view d, std::string_view m) { return DisciplineKey(d) + kChr1 + KeyToken("Model", m); }
// For area 17 of discipline 3 and the word "Model" the result has three tokens: Discipline 3, Area
// 17, Model 0. IsModelKey accepts it, but TwoTokens does not, so GetModelNodeData leaves its
// discipline at -1 and its model number empty.
std::string PlaceholderKey(std::string_view parentKey, std::string_view childTypeWord) {
  return std::string(parentKey) + kChr1 + KeyToken(childTypeWord, "0");
}

bool IsEquipmentKey(std::string_view key) {
  static const std::string p = DisciplinePattern("Model") + kChr1 + "EQP" + kChr2 + "*";
  return Matches(key, p);
}
bool IsLineIDKey(std::string_view key) {
  static const std::string p = DisciplinePattern("Model") + kChr1 + "LineID" + kChr2 + "*";
  return Matches(key, p);
}
bool IsModelKey(std::string_view key) {
  static const std::string p = DisciplinePattern("Model");
  // Line and equipment keys extend a model key by one more token, so the model pattern matches
  // them as well.
  return Matches(key, p) && !IsLineIDKey(key) && !IsEquipmentKey(key);
}
bool IsAreaKey(std::string_view key) {
  static const std::string p = DisciplinePattern("Area");
  // A model placeholder below an area contains both the Area and the Model token; this test makes
  // it count as a model.
  return Matches(key, p) && !IsModelKey(key);
}
bool IsSubProjectKey(std::string_view key) {
  static const std::string p = DisciplinePattern("SubProject");
  return Matches(key, p) && !IsModelKey(key);
}
bool IsDisciplineKey(std::string_view key) {
  static const std::string p = "Discipline" + kChr2 + "*";
  return Matches(key, p) && !IsAreaKey(key) && !IsSubProjectKey(key) && !IsModelKey(key);
}
bool IsDrawingKey(std::string_view key) {
  static const std::string p = "DrawingType" + kChr2 + "*" + kChr1 + "Drawing" + kChr2 + "*";
  return Matches(key, p);
}
bool IsDrawingTypeKey(std::string_view key) {
  static const std::string p = "DrawingType" + kChr2 + "*";
  // The trailing star would also accept a drawing key, which starts with the same DrawingType
  // token.
  return Matches(key, p) && !IsDrawingKey(key);
}

bool IsEquipmentNode(const ui::Node* node) { return node && IsEquipmentKey(node->Key()); }
bool IsLineIDNode(const ui::Node* node) { return node && IsLineIDKey(node->Key()); }
bool IsModelNode(const ui::Node* node) { return node && IsModelKey(node->Key()); }
bool IsAreaNode(const ui::Node* node) { return node && IsAreaKey(node->Key()); }
bool IsSubProjectNode(const ui::Node* node) { return node && IsSubProjectKey(node->Key()); }
bool IsDisciplineNode(const ui::Node* node) { return node && IsDisciplineKey(node->Key()); }
bool IsDrawingNode(const ui::Node* node) { return node && IsDrawingKey(node->Key()); }
bool IsDrawingTypeNode(const ui::Node* node) { return node && IsDrawingTypeKey(node->Key()); }

void SplitNodeText(std::string_view text, std::string& first, std::string& second) {
  // Blanks on both sides are required, so a plain hyphen does not split: "A-1 - Deck - North"
  // gives "A-1" and "Deck - North". The text must not be a view into either output, because first
  // is overwritten before second is cut.
  size_t p = text.find(" - ");
  if (p == std::string_view::npos) {
    first = std::string(TrimSpaces(text));
    second.clear();
    return;
  }
  first = std::string(TrimSpaces(text.substr(0, p)));
  second = std::string(TrimSpaces(text.substr(p + 3)));
}

void GetDisciplineNodeData(const ui::Node* node, int32_t& disciplineIndxNo, std::string& disciplineName) {
  disciplineIndxNo = -1;
  disciplineName.clear();
  // The predicate is false for nullptr too, so the node is dereferenced only past this line.
  if (!IsDisciplineNode(node)) return;
  TokenNumber(node->Key(), disciplineIndxNo);
  disciplineName = node->Text();
}

void GetDrawingTypeNodeData(const ui::Node* node, int32_t& drawingType, std::string& drawingTypeText) {
  drawingType = -1;
  drawingTypeText.clear();
  if (!IsDrawingTypeNode(node)) return;
  TokenNumber(node->Key(), drawingType);
  drawingTypeText = node->Text();
}

namespace {
// Sub-project and area nodes: both numbers from a two-token key, number and description from the text.
void NumberedNodeData(const ui::Node* node, bool ofKind, int32_t& disciplineIndxNo, int32_t& indexNo,
                      std::string& number, std::string& description) {
  // Resetting comes before the kind check, so a node of another kind never leaves values from an
  // earlier call in the outputs.
  disciplineIndxNo = indexNo = -1;
  number.clear();
  description.clear();
  // The callers compute ofKind with a predicate that rejects nullptr, which is what allows
  // node->Text() below.
  if (!ofKind) return;
  // The local copy owns the characters that a and b point into.
  const std::string key = KeyOf(node);
  std::string_view a, b;
  if (TwoTokens(key, a, b)) {
    TokenNumber(a, disciplineIndxNo);
    TokenNumber(b, indexNo);
  }
  // Runs even when the key did not have two tokens, so number and description can be filled while
  // both indexes are still -1.
  SplitNodeText(node->Text(), number, description);
}
}  // namespace

void GetSubProjectNodeData(const ui::Node* node, int32_t& disciplineIndxNo, int32_t& subProjectNdxNo,
                           std::string& subProjectNo, std::string& subProjectName) {
  NumberedNodeData(node, IsSubProjectNode(node), disciplineIndxNo, subProjectNdxNo, subProjectNo, subProjectName);
}

void GetAreaNodeData(const ui::Node* node, int32_t& disciplineIndxNo, int32_t& areaIndexNo, std::string& areaName,
                     std::string& areaDescription) {
  NumberedNodeData(node, IsAreaNode(node), disciplineIndxNo, areaIndexNo, areaName, areaDescription);
}

void GetModelNodeData(const ui::Node* node, int32_t& disciplineIndxNo, std::string& modelNo,
                      std::string& modelDescription, int32_t& partitionNo) {
  disciplineIndxNo = partitionNo = -1;
  modelNo.clear();
  modelDescription.clear();
  if (!IsModelNode(node)) return;
  const std::string key = KeyOf(node);
  std::string_view a, b;
  if (TwoTokens(key, a, b)) {
    TokenNumber(a, disciplineIndxNo);
    // The model number is taken from the key as text, since it need not be numeric.
    TokenText(b, modelNo);
  }
  // The number part of the text is discarded; the key's value stands even if the model number
  // itself contains " - ".
  std::string number;
  SplitNodeText(node->Text(), number, modelDescription);
  try {
    // The partition is held in neither key nor text, only in the node's Tag.
    partitionNo = CLng(Val(node->Tag()));
  } catch (...) {}
}

}  // namespace qm
