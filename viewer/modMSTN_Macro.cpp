/*
 * Builds the text of a BASIC macro that saves four pictures, and writes it to a file. MacroLines
 * puts the lines together from keyins and variable settings, and CreateSaveImageMacro checks the
 * folder, joins the lines and replaces the file. The temporary folder is read from gTempDir while
 * the text is built, so it must be set before the call and a later change does not reach a macro
 * already written.
 */
#include "viewer/modMSTN_Macro.h"

#include "core/FileOperations.h"
#include "core/Globals.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr const char* kInvertBackground = "savePrefs.extFlags.invertBackground";
constexpr const char* kSaveImage = "msDialogState.modalData.saveImage.";

// The keyin goes between the quotes as it is, so it must not hold a double quote itself.
std::string Keyin(const std::string& keyin) { return "MbeSendCommand \"" + keyin + "\""; }
// The closing & marks the number as a Long in BASIC: a value of 1000 is written as 1000&.
std::string Variable(const std::string& app, const std::string& name, long value) {
  return "MbeSetAppVariable \"" + app + "\", \"" + name + "\", " + std::to_string(value) + "&";
}

std::vector<std::string> MacroLines() {
  struct Picture {
    const char* view;
    long renderMode;
    const char* file;
  };
  static constexpr Picture pictures[] = {{"view iso", 7, "Image1.jpg"},
                                         {"view top", 0, "Image2.jpg"},
                                         {"view back", 0, "Image3.jpg"},
                                         {"view left", 0, "Image4.jpg"}};
  std::vector<std::string> l{"Sub main()", Keyin("MDL SILENTLOAD USERPREF"), Variable("USERPREF", kInvertBackground, 1),
                             Keyin("MBE1 CLOSEMODAL OK")};
  const std::string s = kSaveImage;
  for (const Picture& p : pictures) {
    // The order matters, as the macro plays it back step by step: the image settings come before
    // the first OK, the filter, folder and file name before the second.
    l.insert(l.end(), {Keyin(p.view), Keyin("selview 1"), Keyin("fit active"), Keyin("selview 1"), Keyin("Save Image"),
                       Variable("MGDSHOOK", s + "format", 18), Variable("MGDSHOOK", s + "compression", 90),
                       Variable("MGDSHOOK", s + "colorMode", 1), Variable("MGDSHOOK", s + "renderMode", p.renderMode),
                       Variable("MGDSHOOK", s + "size.x", 1000), Variable("MGDSHOOK", s + "size.y", 1000),
                       Keyin("MBE1 CLOSEMODAL OK"), Keyin("MDL COMMAND MGDSHOOK,fileList_setFilterCmd *.jpg"),
                       Keyin("MDL COMMAND MGDSHOOK,fileList_setDirectoryCmd " + gTempDir),
                       Keyin(std::string("MDL COMMAND MGDSHOOK,fileList_setFileNameCmd ") + p.file),
                       Keyin("MBE1 CLOSEMODAL OK")});
  }
  l.insert(l.end(), {Keyin("MDL SILENTLOAD USERPREF"), Variable("USERPREF", kInvertBackground, 0),
                     Keyin("MBE1 CLOSEMODAL OK"), "End Sub"});
  return l;
}

}  // namespace

bool CreateSaveImageMacro(const std::string& file) {
  try {
    const size_t slash = file.rfind('\\');
    const std::string folder = slash == std::string::npos ? file : file.substr(0, slash + 1);
    if (!IsFileExists(folder, kExistsFolder))
      throw OwnError(kAppTitle, "Directory for SaveImage macro file: '%0%' not existing", {folder});
    std::string text;
    for (const std::string& line : MacroLines()) text += line + "\r\n";
    if (!fs::ReplaceFileAtomically(fs::ToHostPath(file), Utf8ToCp1252(text), 0644))
      throw Error(75, std::string(kAppTitle), "Path/File access error");
    return true;
  } catch (...) {
    const Error e = CurrentError();
    // Puts the first error's source into the description, so a failed write reads as the
    // application title followed by ": Path/File access error".
    throw Error(kErrOwn, "CreateSaveImageMacro", e.Source() + ": " + e.Description());
  }
}

}  // namespace qm
