#pragma once
// The keys that change the selection of a list view, one rule each for every list and grid of the
// forms: Ctrl+A, and a typed character.
#include <QAbstractItemView>
#include <QKeyEvent>

namespace qm::ui {

// Whether the user may select several rows of the view; Ctrl+A selects all only there (elsewhere it
// keeps the selection).
bool SelectsSeveral(const QAbstractItemView& view);

// A list view whose typed search moves the current item to the match as a plain arrow key moves it:
// in a list of several selected items (multi-selection) the selection stays as it is, and Space,
// Ctrl+Space, Shift with a move or a click change it. Qt toggled the item the search landed on, and
// with Shift held for a capital letter extended the selection up to it.
template <class View>
class TypedSearchMoves : public View {
 public:
  using View::View;
  void keyboardSearch(const QString& search) override {
    const QKeyEvent plainMove(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    searchMove_ = &plainMove;
    View::keyboardSearch(search);
    searchMove_ = nullptr;
  }

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override {
    return View::selectionCommand(index, searchMove_ ? searchMove_ : event);
  }

 private:
  const QKeyEvent* searchMove_ = nullptr;
};

}  // namespace qm::ui
