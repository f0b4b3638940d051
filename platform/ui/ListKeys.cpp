/*
 * Tells whether a list view's selection mode lets several items be selected.
 */
#include "platform/ui/ListKeys.h"

namespace qm::ui {

bool SelectsSeveral(const QAbstractItemView& view) {
  return view.selectionMode() != QAbstractItemView::SingleSelection &&
         view.selectionMode() != QAbstractItemView::NoSelection;
}

}  // namespace qm::ui
