#pragma once
#include <QIcon>

namespace qm {

// The pictures of the main window's toolbar, drawn by the program (numbers 1 to 8 as the toolbar
// uses them: approve real, approve false, unapprove, description, approval filter, show, report,
// save). A disabled button shows its picture greyed. Any other number gives an empty icon.
QIcon ToolbarPicture(int picture);

}  // namespace qm
