#pragma once
#include <QIcon>
#include <QPixmap>

// The pictures of the two clash viewers, drawn by the program: the viewer choice shows them beside
// its options and the viewer stand-ins take them as their window icons.
namespace qm::ui {

enum class ViewerPictureKind { MicroStation, Review };

// A square picture of side pixels (transparent background).
QPixmap ViewerPicture(ViewerPictureKind kind, int side);
// The picture at the sizes a window frame and a task bar ask for.
QIcon ViewerIcon(ViewerPictureKind kind);

}  // namespace qm::ui
