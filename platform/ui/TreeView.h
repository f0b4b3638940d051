#pragma once
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

// The tree-view control: keyed nodes with check boxes, lazily filled by the program from its
// Expand event.
namespace qm::ui {

// Where Add puts a node in relation to the relative node.
inline constexpr int kTvwFirst = 0, kTvwLast = 1, kTvwNext = 2, kTvwPrevious = 3, kTvwChild = 4;
// Raised by Nodes.Add for a key that is taken, and for a relative key or a key that is missing.
inline constexpr int kErrKeyNotUnique = 35602, kErrElementNotFound = 35601;
// Node colours are Windows colours; these two are system colours (high byte set).
inline constexpr long kColorWindow = 0x80000005, kColorButtonFace = 0x8000000F;

class TreeView;

// The clipboard format of a file list (CF_HDROP), the one format a drop carries here.
inline constexpr int kClipFormatFiles = 15;
// Drop effects.
inline constexpr int kDropEffectNone = 0, kDropEffectCopy = 1;

// What a drag brings to a control: the files of a file list, as Windows paths, in their order.
struct DataObject {
  std::vector<std::string> files;
  bool GetFormat(int format) const { return format == kClipFormatFiles && !files.empty(); }
};

class Node : public UiObject {
 public:
  Node(TreeView& tree, std::string key, QTreeWidgetItem* item);
  std::string TypeName() const override { return "Node"; }
  const std::string& Key() const { return key_; }
  int Index() const;  // position in the Nodes collection, from 1
  std::string Text() const override;
  void SetText(const std::string& text) override;
  // Checked also while only partly ticked. Setting it from code raises no NodeCheck event.
  bool Checked() const;
  void SetChecked(bool checked);
  // The box of a checked node shows a partial tick (Qt::PartiallyChecked) while on; an unchecked node
  // ignores it, and SetChecked shows a full tick again. A user's click on a partial tick ticks the
  // node fully (NodeCheck with Checked true).
  bool PartiallyChecked() const;
  void SetPartiallyChecked(bool partial);
  // Expanding raises the Expand event, also from code.
  bool Expanded() const;
  void SetExpanded(bool expanded);
  long BackColor() const { return backColor_; }
  void SetBackColor(long color);
  // Keeps the children sorted by text while on.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  int Children() const;
  Node* Child() const;  // the first child, nullptr when none
  Node* Next() const;   // the next sibling, nullptr when none
  Node* Previous() const;
  Node* Parent() const;
  Node* Root() const;  // the top-level node above it (itself when top-level)
  bool Enabled() const override { return true; }
  void SetEnabled(bool) override {}
  bool Visible() const override { return true; }
  void SetVisible(bool) override {}
  QTreeWidgetItem* Item() const { return item_; }

 private:
  void SetCheckState(int state);
  TreeView* tree_;
  std::string key_;
  QTreeWidgetItem* item_;
  long backColor_ = kColorWindow;
  bool sorted_ = false;
};

// The Nodes collection: in the order the nodes were added; keys compare without case.
class TreeNodes {
 public:
  explicit TreeNodes(TreeView& tree) : tree_(tree) {}
  // relative "" makes a top-level node. Raises kErrKeyNotUnique for a taken key (an empty key is
  // allowed, any number of times) and kErrElementNotFound for an unknown relative.
  Node& Add(const std::string& relative, int relationship, const std::string& key, const std::string& text);
  Node* operator()(const std::string& key) const;  // nullptr when missing
  Node* Item(int index) const;                     // from 1; nullptr when out of range
  int Count() const { return static_cast<int>(nodes_.size()); }
  // Removes the node with everything below it; raises kErrElementNotFound for an unknown key.
  void Remove(const std::string& key);
  void Clear();
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  friend class Node;
  friend class TreeView;
  void RemoveNode(Node* node);
  TreeView& tree_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<std::string, Node*> byKey_;  // upper-cased key -> node, so look-ups stay fast in big trees
};

class TreeView : public QTreeWidget, public Control {
 public:
  TreeView(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  ~TreeView() override;
  TreeNodes& Nodes() { return nodes_; }
  const TreeNodes& Nodes() const { return nodes_; }
  bool Checkboxes() const { return checkboxes_; }
  void SetCheckboxes(bool on);
  Node* SelectedItem() const;
  static Node* NodeOf(const QTreeWidgetItem* item);

  std::function<void(Node&)> OnExpand;
  std::function<void(Node&)> OnCollapse;
  std::function<void(Node&)> OnNodeCheck;  // the user ticked or cleared a box
  // Dropping on the tree (manual drop mode): the drag-over handler sets the effect it accepts
  // (kDropEffectNone refuses the drop); a drop with an accepted effect raises OnOLEDragDrop.
  void SetOLEDropMode(bool manual);
  std::function<void(const DataObject& data, int& effect)> OnOLEDragOver;
  std::function<void(const DataObject& data)> OnOLEDragDrop;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  friend class Node;
  friend class TreeNodes;
  void OfferDrop(QDropEvent* e);
  TreeNodes nodes_;
  bool checkboxes_ = false;
  bool oleDrop_ = false;
  int settingByCode_ = 0;
};

}  // namespace qm::ui
