#pragma once
#include <QIcon>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"
#include "platform/ui/UniGrid.h"
#include "platform/ui/UniMenu.h"

namespace qm {

// Lays editor exactly over the grid's cell (row, col); a text editor takes the cell's text, all of
// it selected. Never raises.
void UniGridEditCell(ui::UniGrid& grid, ui::Control& editor, int32_t row, int32_t col, bool setFocus);

// Adds one menu item with its picture (from the form's image list ImageList1 when imageIndex > 0),
// state and, when tagCaption, the untranslated caption in its Tag. nullptr when the item was not
// made (key taken, parent missing); never raises.
ui::MenuItem* UniMenuAddItem(ui::MenuItems& menus, const std::string& key, const std::string& caption,
                             const std::string& parentKey, bool tagCaption, const std::string& addText = "",
                             const QIcon& picture = {}, const QIcon& picture2 = {}, bool enabled = true,
                             bool visible = true, int32_t imageIndex = 0);
ui::MenuItem* UniMenuAddItem(ui::UniMenu& menu, const std::string& key, const std::string& caption,
                             const std::string& parentKey, bool tagCaption, const std::string& addText = "",
                             const QIcon& picture = {}, const QIcon& picture2 = {}, bool enabled = true,
                             bool visible = true, int32_t imageIndex = 0);

// Gives every control of the form the state of a newly loaded window, without raising its events:
// texts empty, boxes unticked, no option selected, everything enabled; then `more`, still without
// events.
void ResetFormControls(ui::Form& form, const std::function<void()>& more = {});

}  // namespace qm
