/*
 * Keeps a keyed collection of nodes in step with the items of a Qt tree widget. A Node holds its
 * item, and the item carries the node's address in a data role, so moves through the tree and Qt's
 * signals lead back to nodes. The collection owns the Node objects and the widget owns the items,
 * so adding and removing have to touch both. Signals pass to the program's handlers, but a counter
 * shared with the nodes holds back check changes made by code. In manual mode, file drags are
 * offered to handlers too.
 */
#include "platform/ui/TreeView.h"

#include "platform/ui/Screen.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QPalette>

#include <algorithm>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::ui {
namespace {

constexpr int kNodeRole = Qt::UserRole + 2;
// The check state the tree last reported: itemChanged also fires for texts and colours.
constexpr int kCheckSeenRole = Qt::UserRole + 3;

// Children are sorted by their text without regard to case.
class NodeItem : public QTreeWidgetItem {
 public:
  explicit NodeItem(const QString& text) : QTreeWidgetItem(QStringList{text}) {}
  bool operator<(const QTreeWidgetItem& other) const override {
    return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
  }
};

Error TreeError(int number) {
  return Error(number, "TreeView",
               number == kErrKeyNotUnique ? "Key is not unique in collection" : "Element not found");
}

// Code that changes a check box: the tree raises no NodeCheck for it.
class ByCode {
 public:
  // A depth count rather than a flag, so guards may nest: checks are reported again once the
  // outermost guard is gone.
  explicit ByCode(int& depth) : depth_(depth) { ++depth_; }
  ~ByCode() { --depth_; }
  ByCode(const ByCode&) = delete;
  ByCode& operator=(const ByCode&) = delete;

 private:
  int& depth_;
};

}  // namespace

Node::Node(TreeView& tree, std::string key, QTreeWidgetItem* item) : tree_(&tree), key_(std::move(key)), item_(item) {
  // NodeOf reads this address back. The item is in the tree by now, so the call raises
  // itemChanged; a new box reads Unchecked (0) and the missing seen state also reads 0, so no
  // check is reported.
  item_->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

int Node::Index() const {
  const auto& all = tree_->nodes_.nodes_;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].get() == this) return static_cast<int>(i) + 1;
  return 0;
}

std::string Node::Text() const { return item_->text(0).toStdString(); }
void Node::SetText(const std::string& text) {
  item_->setText(0, QString::fromStdString(text));
  // The new text may belong elsewhere among the siblings. Top-level nodes have no Parent, so they
  // are not re-sorted.
  if (Node* p = Parent(); p && p->sorted_) p->item_->sortChildren(0, Qt::AscendingOrder);
}

bool Node::Checked() const { return item_->data(0, Qt::CheckStateRole).toInt() != Qt::Unchecked; }
bool Node::PartiallyChecked() const { return item_->data(0, Qt::CheckStateRole).toInt() == Qt::PartiallyChecked; }
void Node::SetChecked(bool checked) { SetCheckState(checked ? Qt::Checked : Qt::Unchecked); }
void Node::SetPartiallyChecked(bool partial) {
  if (Checked()) SetCheckState(partial ? Qt::PartiallyChecked : Qt::Checked);
}
void Node::SetCheckState(int state) {
  ByCode guard(tree_->settingByCode_);
  // Qt emits itemChanged inside this call, before the seen state below is updated; the guard keeps
  // that from passing as a user's click. Recording the state afterwards gives the next real click
  // something to be compared with.
  item_->setCheckState(0, static_cast<Qt::CheckState>(state));
  item_->setData(0, kCheckSeenRole, state);
}

bool Node::Expanded() const { return item_->isExpanded(); }
void Node::SetExpanded(bool expanded) { item_->setExpanded(expanded); }

void Node::SetBackColor(long color) {
  backColor_ = color;
  item_->setBackground(0, WindowsColor(color));
}

void Node::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted) item_->sortChildren(0, Qt::AscendingOrder);
}

int Node::Children() const { return item_->childCount(); }
Node* Node::Child() const { return item_->childCount() ? TreeView::NodeOf(item_->child(0)) : nullptr; }

Node* Node::Next() const {
  QTreeWidgetItem* parent = item_->parent();
  const int at = parent ? parent->indexOfChild(item_) : tree_->indexOfTopLevelItem(item_);
  QTreeWidgetItem* next = parent ? parent->child(at + 1) : tree_->topLevelItem(at + 1);
  return next ? TreeView::NodeOf(next) : nullptr;
}

Node* Node::Previous() const {
  QTreeWidgetItem* parent = item_->parent();
  const int at = parent ? parent->indexOfChild(item_) : tree_->indexOfTopLevelItem(item_);
  if (at <= 0) return nullptr;
  return TreeView::NodeOf(parent ? parent->child(at - 1) : tree_->topLevelItem(at - 1));
}

Node* Node::Parent() const { return item_->parent() ? TreeView::NodeOf(item_->parent()) : nullptr; }

Node* Node::Root() const {
  QTreeWidgetItem* i = item_;
  while (i->parent()) i = i->parent();
  return TreeView::NodeOf(i);
}

Node& TreeNodes::Add(const std::string& relative, int relationship, const std::string& key, const std::string& text) {
  // Both checks come before anything is allocated or inserted, so a throw leaves the tree and the
  // collection unchanged.
  if (!key.empty() && (*this)(key)) throw TreeError(kErrKeyNotUnique);
  Node* rel = nullptr;
  if (!relative.empty() && !(rel = (*this)(relative))) throw TreeError(kErrElementNotFound);
  auto* item = new NodeItem(QString::fromStdString(text));
  if (tree_.Checkboxes()) {
    ByCode guard(tree_.settingByCode_);
    item->setCheckState(0, Qt::Unchecked);
  }
  // Where the item goes: a parent (nullptr: top level) and a position among its children.
  QTreeWidgetItem* parent = nullptr;
  int at = -1;  // -1: at the end
  // With the relative at position 2 among its siblings, kTvwNext inserts at 3 and kTvwPrevious at
  // 2, which pushes the relative to 3. kTvwLast leaves -1, the end of the sibling list. Without a
  // relative the relationship is ignored and the node goes to the end of the top level.
  if (rel && relationship == kTvwChild) {
    parent = rel->Item();
  } else if (rel) {
    parent = rel->Item()->parent();
    const int relAt = parent ? parent->indexOfChild(rel->Item()) : tree_.indexOfTopLevelItem(rel->Item());
    if (relationship == kTvwFirst) at = 0;
    if (relationship == kTvwNext) at = relAt + 1;
    if (relationship == kTvwPrevious) at = relAt;
  }
  if (parent) {
    parent->insertChild(at < 0 ? parent->childCount() : at, item);
  } else {
    tree_.insertTopLevelItem(at < 0 ? tree_.topLevelItemCount() : at, item);
  }
  // Nodes live on the heap, so their addresses, held by the items and byKey_, stay valid when the
  // vector grows.
  nodes_.push_back(std::make_unique<Node>(tree_, key, item));
  Node& node = *nodes_.back();
  if (!key.empty()) byKey_[UCase(key)] = &node;
  // Under a sorted parent the text order overrides the position chosen above.
  if (Node* p = node.Parent(); p && p->Sorted()) parent->sortChildren(0, Qt::AscendingOrder);
  return node;
}

Node* TreeNodes::operator()(const std::string& key) const {
  if (key.empty()) return nullptr;
  auto it = byKey_.find(UCase(key));
  return it == byKey_.end() ? nullptr : it->second;
}

Node* TreeNodes::Item(int index) const {
  if (index < 1 || index > Count()) return nullptr;
  return nodes_[static_cast<size_t>(index - 1)].get();
}

void TreeNodes::Remove(const std::string& key) {
  Node* node = (*this)(key);
  if (!node) throw TreeError(kErrElementNotFound);
  RemoveNode(node);
}

// Removes the children first: deleting the parent's item alone would free their items too, but
// leave their Nodes and keys in the collection. Each pass deletes the first child, so the loop
// ends.
void TreeNodes::RemoveNode(Node* node) {
  while (Node* child = node->Child()) RemoveNode(child);
  QTreeWidgetItem* item = node->Item();
  if (!node->Key().empty()) byKey_.erase(UCase(node->Key()));
  // Erasing destroys the Node, which is why its item and key were read before.
  std::erase_if(nodes_, [node](const auto& n) { return n.get() == node; });
  delete item;
}

void TreeNodes::Clear() {
  byKey_.clear();
  nodes_.clear();
  tree_.clear();
}

TreeView::TreeView(Form& form, const std::string& name, int index, QWidget* container)
    : QTreeWidget(container ? container : &form), Control(form, "TreeView", name, index, this), nodes_(*this) {
  setHeaderHidden(true);
  setColumnCount(1);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
    if (Node* n = NodeOf(i); n && OnExpand) OnExpand(*n);
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) {
    if (Node* n = NodeOf(i); n && OnCollapse) OnCollapse(*n);
  });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i, int) {
    if (settingByCode_ || !checkboxes_) return;
    Node* n = NodeOf(i);
    // A click on a partly ticked box ticks it (Qt's toggle), which is a change too.
    const int state = i->data(0, Qt::CheckStateRole).toInt();
    // Equal states mean that something else, such as a text, has changed. A click that turns a
    // partial tick (1) into a full one (2) differs and is reported.
    if (!n || state == i->data(0, kCheckSeenRole).toInt()) return;
    // Stored before the handler runs; this call raises itemChanged again, and the nested run stops
    // at the comparison above.
    i->setData(0, kCheckSeenRole, state);
    if (OnNodeCheck) OnNodeCheck(*n);
  });
}

TreeView::~TreeView() = default;

void TreeView::SetCheckboxes(bool on) {
  checkboxes_ = on;
  ByCode guard(settingByCode_);
  for (const auto& n : nodes_) {
    if (on && !n->Item()->data(0, Qt::CheckStateRole).isValid()) n->Item()->setCheckState(0, Qt::Unchecked);
  }
}

namespace {
DataObject DataOf(const QMimeData* mime) {
  DataObject data;
  if (!mime) return data;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) data.files.push_back(fs::ToWindowsPath(url.toLocalFile().toStdString()));
  return data;
}
}  // namespace

void TreeView::SetOLEDropMode(bool manual) {
  oleDrop_ = manual;
  setAcceptDrops(manual);
  viewport()->setAcceptDrops(manual);
}

void TreeView::OfferDrop(QDropEvent* e) {
  // Starts as a refusal, so without a handler, or with one that leaves the effect alone, the drag
  // is ignored.
  int effect = kDropEffectNone;
  if (OnOLEDragOver) OnOLEDragOver(DataOf(e->mimeData()), effect);
  if (effect == kDropEffectNone) return e->ignore();
  // Copy is reported for any accepted effect, so the source is not told that its files were moved.
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void TreeView::dragEnterEvent(QDragEnterEvent* e) {
  if (!oleDrop_) return QTreeWidget::dragEnterEvent(e);
  OfferDrop(e);
}

void TreeView::dragMoveEvent(QDragMoveEvent* e) {
  if (!oleDrop_) return QTreeWidget::dragMoveEvent(e);
  OfferDrop(e);
}

void TreeView::dropEvent(QDropEvent* e) {
  if (!oleDrop_) return QTreeWidget::dropEvent(e);
  e->setDropAction(Qt::CopyAction);
  e->accept();
  if (OnOLEDragDrop) OnOLEDragDrop(DataOf(e->mimeData()));
}

Node* TreeView::SelectedItem() const { return currentItem() ? NodeOf(currentItem()) : nullptr; }

Node* TreeView::NodeOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<Node*>(item->data(0, kNodeRole).value<quintptr>());
}

}  // namespace qm::ui
