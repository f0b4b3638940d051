// The configuration wizard's decisions and the base of its pages.
#include "review/modDRVWizard.h"

#include <vector>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Text.h"

namespace qm {

// Proposes a DRV folder beside the project directory. "C:\Jobs\P1\" with project "P1" loses its
// last backslash, is cut after the one before, and gives "C:\Jobs\DRV\P1.dri". The directory is
// expected to end with a backslash; an empty one leads to tempDir.
std::string DefaultDRIFile(const std::string& projectDirectory, const std::string& projectNo,
                           const std::string& tempDir) {
  std::string folder;
  if (!projectDirectory.empty()) {
    const std::string rest = projectDirectory.substr(0, projectDirectory.size() - 1);
    const size_t slash = rest.rfind('\\');
    folder = (slash == std::string::npos ? std::string() : rest.substr(0, slash + 1)) + "DRV\\";
  }
  if (IsBlank(folder)) folder = tempDir;
  // The test for empty must come first, as back() is undefined on an empty string.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder + projectNo + ".dri";
}

// Keeps the closing backslash: "C:\Jobs\a.dri" gives "C:\Jobs\", and a bare file name gives an
// empty string.
std::string DRIFileFolder(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : std::string(TrimSpaces(path.substr(0, slash + 1)));
}

// Throws at the first failed test and returns normally if the path can be used. It has a side
// effect: a missing folder is created, even if the user cancels the wizard later.
void CheckDRIFile(const std::string& path, bool existing) {
  if (IsBlank(path)) throw OwnError(kAppTitle, "Design Review configurations file not defined");
  if (existing && !IsFileExists(path, kExistsFile))
    throw OwnError(kAppTitle, "Design Review configurations file: '%0%' not existing", {path});
  const std::string folder = DRIFileFolder(path);
  if (!IsFileExists(folder, kExistsFolder)) {
    ClearFileOpError();
    if (!CreateFolderA(folder)) RaiseFileOpError();
  }
  // Clears any earlier file error, so that the one raised next belongs to this test.
  ClearFileOpError();
  if (!IsFolderWritable(folder)) RaiseFileOpError();
}

void StoreDRIFile(const std::string& path) {
  const std::string file = GetUserIniFile();
  const auto refused = [&] { return OwnError(kAppTitle, "File '%0%': write permission denied", {file}); };
  if (IsFileReadOnly(file)) throw refused();
  if (!WriteIniValue(file, "Options" + GetCurrentProjectNo(), "DRIFile", path)) throw refused();
}

void DRVWizardPage::HandOver(ui::Form& next) {
  // Read before hiding, then applied after Load, so that the next page opens where this one stood
  // whatever its loading did to the position.
  const double left = Left(), top = Top();
  // Hidden and not unloaded: later pages read the controls of earlier ones, and FormUnload would
  // close the whole wizard.
  Hide();
  next.Load();
  next.SetLeft(left);
  next.SetTop(top);
  next.Show(true, nullptr);
}

void DRVWizardPage::SetTitle(ui::Control& bar, std::string text) {
  text = FormatMessageText(text, true, true);
  bar.SetCaption(text);
  SetCaption(text);
}

// Places the buttons from the right edge, using the page's size, so the page must have been sized
// by Move first. At 7200 by 3960 the row lies at 3360, with Back at 2880, Next at 4200 and Cancel
// at 5640; without Cancel, Next moves to 5640.
void DRVWizardPage::SetUpButtons(ui::ButtonBase* back, ui::ButtonBase& next, const std::string& nextCaption,
                                 ui::ButtonBase* cancel) {
  const double top = Height() - 420 - 180;
  const double right = Width() - 240;
  next.Move(right - (cancel ? 2760 : 1320), top, 1320, 420);
  next.SetCaption(nextCaption);
  next.SetDefault(true);
  if (cancel) {
    cancel->Move(right - 1320, top, 1320, 420);
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
  }
  if (back) {
    back->Move(right - 4080, top, 1320, 420);
    back->SetCaption("< Back");
    back->SetVisible(false);
  }
}

// Closing one page closes the wizard: the other loaded forms whose names match the pattern are
// unloaded too. The list is held in a local vector because unloading changes the set of loaded
// forms, and a page that fails does not stop the rest.
void DRVWizardPage::FormUnload(bool& cancel) {
  (void)cancel;
  std::vector<ui::Form*> loaded = ui::Forms();
  for (ui::Form* f : loaded) {
    if (f == this || !Like(UCase(f->Name()), "FRMDRVWIZARD*") || UCase(f->Name()) == UCase(Name())) continue;
    try {
      f->Unload();
    } catch (...) {}
  }
}

void DRVWizardPage::showEvent(QShowEvent* e) {
  ui::Form::showEvent(e);
  // Runs after the base class has handled the event, and at every showing, so an override of
  // Activate must bear being repeated.
  Activate();
}

}  // namespace qm
