#pragma once
#include <QIcon>

namespace qm {

// The clash toolbar's button pictures, drawn by the program: images 1 to 15 of its image list
// (keys "i_1" to "i_15"; 15 is not used by a button). An image outside the list is empty.
inline constexpr int kClashToolBarImageCount = 15;
QIcon ClashToolBarPicture(int image);

}  // namespace qm
