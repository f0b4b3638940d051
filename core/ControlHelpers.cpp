/*
 * Places an editor over a grid cell, adds menu items with their pictures and state, and clears the
 * controls of a form. The three jobs share no state and work only on the objects passed in. The
 * menu function taking a UniMenu hands its item collection to the other one, which does all the
 * work.
 */
#include "core/ControlHelpers.h"

#include <QSignalBlocker>
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"

namespace qm {

void UniGridEditCell(ui::UniGrid& grid, ui::Control& editor, int32_t row, int32_t col, bool setFocus) {
  long left = 0, top = 0, width = 0, height = 0;
  // When the cell has no boundary the editor keeps its old place and text, but is still shown
  // below.
  if (grid.CellBoundary(row, col, left, top, width, height)) {
    // The bounds are in twips, so pixels are converted: at 15 twips per pixel, grid lines shift
    // the editor by 30 and widen it by 15.
    const double px = ui::Screen::TwipsPerPixelX(), py = ui::Screen::TwipsPerPixelY();
    const bool g = grid.GridLines() != 0;
    // Grid lines shift the cell's inside by two pixels and widen it by one.
    editor.SetLeft(grid.Left() + left + (g ? 2 * px : 0));
    editor.SetTop(grid.Top() + top + (g ? 2 * py : 0));
    editor.SetWidth(width + (g ? px : 0));
    editor.SetHeight(height + (g ? py : 0));
    const std::string type = editor.TypeName();
    if (auto* text = dynamic_cast<ui::TextBoxBase*>(&editor); text && (type == "UniText" || type == "TextBox")) {
      std::string cell = grid.Cell(row, col).Text();
      text->SetText(cell);
      text->SetSelStart(0);
      // Counted in QString's UTF-16 units, not in the bytes of the UTF-8 text: "é" is two bytes
      // but one unit.
      text->SetSelLength(static_cast<int>(QString::fromStdString(cell).size()));
    }
  }
  grid.EditInPlaceWith(editor.Widget());
  editor.SetVisible(true);
  editor.ZOrder();
  if (setFocus) {
    // A disabled control cannot take the focus, so enabling comes first.
    editor.SetEnabled(true);
    editor.SetFocus();
  }
}

ui::MenuItem* UniMenuAddItem(ui::MenuItems& menus, const std::string& key, const std::string& caption,
                             const std::string& parentKey, bool tagCaption, const std::string& addText,
                             const QIcon& picture, const QIcon& picture2, bool enabled, bool visible,
                             int32_t imageIndex) {
  ui::MenuItem* item = menus.Add(key, caption, parentKey, addText, picture, picture2);
  if (imageIndex > 0) {
    // Looked up by key: a key that was taken gives its existing item the picture.
    ui::MenuItem* target = menus(key);
    ui::Form* form = menus.Menu().Parent();
    auto* images = form ? form->FindControlAs<ui::ImageListBase>("ImageList1") : nullptr;
    const QIcon* image = images ? images->ListImage(imageIndex) : nullptr;
    if (target && image) target->SetPicture(*image);
  }
  // Tested only after the picture step, which also serves a key already taken; state and tag go to
  // new items only.
  if (!item) return nullptr;
  item->SetEnabled(enabled);
  item->SetVisible(visible);
  if (tagCaption) item->SetTag(caption);
  return item;
}

ui::MenuItem* UniMenuAddItem(ui::UniMenu& menu, const std::string& key, const std::string& caption,
                             const std::string& parentKey, bool tagCaption, const std::string& addText,
                             const QIcon& picture, const QIcon& picture2, bool enabled, bool visible,
                             int32_t imageIndex) {
  return UniMenuAddItem(menu.Menus(), key, caption, parentKey, tagCaption, addText, picture, picture2, enabled, visible,
                        imageIndex);
}

void ResetFormControls(ui::Form& form, const std::function<void()>& more) {
  // All controls are blocked before the first change and until the function returns, so a change
  // that reaches another control, or one made by `more`, raises nothing.
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  for (ui::Control* c : form.Controls()) blockers.push_back(std::make_unique<QSignalBlocker>(c->Widget()));
  for (ui::Control* c : form.Controls()) {
    if (auto* t = dynamic_cast<ui::TextBoxBase*>(c)) t->SetText("");
    if (auto* k = dynamic_cast<ui::CheckBase*>(c)) k->SetValue(0);
    if (auto* o = dynamic_cast<ui::OptionBase*>(c)) {
      // Qt keeps the checked button of an exclusive group checked, so exclusiveness is lifted
      // while it is cleared.
      o->setAutoExclusive(false);
      o->SetValue(false);
      o->setAutoExclusive(true);
    }
    c->SetEnabled(true);
  }
  if (more) more();
}

}  // namespace qm
