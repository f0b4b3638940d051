#pragma once
#include <string>

// The MicroStation BASIC macro of the clash snapshots (module modMSTN_Macro).
namespace qm {

// Writes the macro that saves "Image1.jpg" to "Image4.jpg" of gTempDir from MicroStation's view 1
// (isometric solid, then top, back and left as wireframes, 1000 x 1000 JPEG) into `file`
// (Windows-1252, CR LF). True when written; every failure raises error 1 with the source
// "CreateSaveImageMacro" and the failing error's source and description as its description.
bool CreateSaveImageMacro(const std::string& file);

}  // namespace qm
