/*
 * Takes four pictures of the current clash, either by a macro run in MicroStation or directly
 * through the review API. The review route clears the screen first: it minimises the program's
 * forms, saves the viewer's layout, maximises the viewer and whitens its background, and then
 * takes one picture per view. Both routes hold back an error until their cleanup is done and only
 * then raise it. The review route lets events run between its steps, so forms may disappear
 * meanwhile.
 */
#include "viewer/SnapShot.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "localisation/MessageModule.h"
#include "platform/automation/Review.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/WinApi.h"
#include "viewer/SPRDisplay.h"
#include "viewer/SPRSession.h"
#include "viewer/SPRWindowLayout.h"
#include "viewer/modMSTN_Macro.h"
#include "viewer/modShowClash.h"

namespace qm {

ui::WindowHandle gSPRMainViewHwnd = 0;

namespace {

using automation::ObjectPtr;

constexpr int32_t kMainWindow = 5;
constexpr int32_t kAllViews = 0;
constexpr int32_t kMainView = 0;
constexpr int32_t kWhite = 16777215;
constexpr double kViewSetting = 2.0;
constexpr int32_t kEnumValue = 2;
// The views of pictures 2 to 4 (top, back, left).
constexpr int32_t kPictureViews[] = {1, 5, 6};

automation::DrApi& Api() { return automation::ApiOf(gReviewApi); }

template <class T>
T& NewRecord(ObjectPtr& holder, const char* progId) {
  holder = automation::CreateObject(progId);
  return automation::RecordOf<T>(holder);
}

void Maximise(ui::WindowHandle h) {
  ui::SendMessageA(h, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, 0);
  ui::BringWindowToTop(h);
}

void TakePicture(const char* file) {
  ObjectPtr holder;
  auto& settings = NewRecord<automation::DrSnapShot>(holder, automation::kDrSnapShotProgId);
  settings.antiAlias = 0;
  settings.height = kSPRSnapShotSize;
  settings.width = kSPRSnapShotSize;
  int32_t status = 0;
  // gTempDir and the name are joined as they are, so gTempDir has to end in a separator.
  Api().SnapShot(gTempDir + file, 1, settings, 0, status);
  SPRCheckResult(status);
}

// Every "tmp" of the text turned into "bas".
std::string TmpToBas(std::string text) {
  // Stepping 3 on skips the text just put in: "qm1.tmp" becomes "qm1.bas". The search is
  // case-sensitive, so the caller lowers the case first.
  for (size_t at = 0; (at = text.find("tmp", at)) != std::string::npos; at += 3) text.replace(at, 3, "bas");
  return text;
}

bool IsLoadedForm(const ui::Form* form) {
  // Compares addresses without touching the form, so it can be asked about a form destroyed while
  // events ran.
  const auto& forms = ui::Forms();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

}  // namespace

void CreateSnapShot() {
  if (GetShowClashesInSPR()) SPRCreateSnapShot();
  else MSTNCreateSnapShot();
}

void MSTNCreateSnapShot() {
  WriteStatus("Creating snapshots with MicroStation ...");
  std::string macro;
  std::optional<Error> failure;
  try {
    if (!gMSTNApp) throw Error(kErrOwn, "", "MicroStation is not available");
    macro = gTempDir + TmpToBas(LCase(GetTempNameA()));
    CreateSaveImageMacro(macro);
    gMSTNApp->Call("MbeSendCommand", {automation::Value("NULL;RESET;MACRO " + macro)});
    WriteStatus("Snapshots created successfully");
  } catch (...) {
    // The error is kept for now, so that the files are deleted after success and failure alike.
    failure = CurrentError();
  }
  if (!macro.empty()) {
    // Deleting may change the recorded file error, so the earlier one is put back afterwards.
    const FileOpError kept = GetFileOpError();
    DeleteFileA(macro);
    // Cuts off "bas" and adds "ba": "qm1.bas" gives "qm1.ba".
    DeleteFileA(macro.substr(0, macro.size() - 3) + "ba");
    SetFileOpError(kept);
  }
  if (failure) throw failure->Rethrown("MSTNCreateSnapShot");
}

int32_t FindMainViewProc(ui::WindowHandle hWnd, int32_t lParam) {
  (void)lParam;
  try {
    const int32_t length = ui::GetWindowTextLengthA(hWnd);
    // One character more than the title, for the closing NUL: "Main View" has 9, so the buffer has
    // 10. The resize below cuts it to what was copied.
    std::string title(static_cast<size_t>(std::max(0, length) + 1), ' ');
    const int32_t got = ui::GetWindowTextA(hWnd, title, length + 1);
    title.resize(static_cast<size_t>(std::max(0, got)));
    if (title != "Main View") return 1;
    gSPRMainViewHwnd = hWnd;
    return 0;
  } catch (...) {
    return 0;
  }
}

void SPRCreateSnapShot() {
  WriteStatus("Creating snapshots with SmartPlant Review ...");
  std::vector<ui::Form*> minimised;
  ObjectPtr window5, window0, view;
  std::optional<Error> failure;
  try {
    if (!gReviewApi) throw Error(kErrOwn, "", "SmartPlant Review is not available");
    const std::vector<ui::Form*> forms = ui::Forms();
    for (ui::Form* f : forms) {
      // Forms hidden or already minimised are not recorded, so the way back does not open them.
      if (f->Visible() && f->WindowState() != ui::kStateMinimized) {
        minimised.push_back(f);
        f->SetWindowState(ui::kStateMinimized);
      }
      DoEventsIfInput();
    }
    // This has to precede the maximising below, as the layout saved here is the one put back at
    // the end.
    SPRSaveWindowPos2Ini(GetUserIniFile());

    int32_t status = 0;
    Api().WindowRecord(kMainWindow, NewRecord<automation::DrWindow>(window5, automation::kDrWindowProgId), status);
    SPRCheckResult(status);
    Api().WindowRecord(kAllViews, NewRecord<automation::DrWindow>(window0, automation::kDrWindowProgId), status);
    SPRCheckResult(status);

    int64_t main = 0;
    Api().WindowHandle(kMainWindow, main, status);
    Maximise(main);
    // A handle of an earlier run is no main view of this one.
    gSPRMainViewHwnd = 0;
    ui::EnumChildWindows(
        main, [](ui::WindowHandle h, int64_t value) { return FindMainViewProc(h, static_cast<int32_t>(value)) != 0; },
        kEnumValue);
    // Without a matching child the handle is still 0, and the pictures are taken without
    // maximising a view.
    if (gSPRMainViewHwnd != 0) Maximise(gSPRMainViewHwnd);

    auto& record = NewRecord<automation::DrView>(view, automation::kDrViewProgId);
    Api().ViewRead(kMainView, record, status);
    SPRCheckResult(status);
    // Kept so that the same record can write the old colour back after the last picture.
    const int32_t background = record.backgroundColor;
    record.backgroundColor = kWhite;
    record.renderMode = kViewSetting;
    Api().ViewWrite(kMainView, record, status);
    SPRCheckResult(status);

    SPRZoom(GetViewMode());
    TakePicture(kSnapShotFiles[0]);
    for (int i = 0; i < 3; ++i) {
      // With i = 0 this sets view 1 for Image2.jpg, with i = 2 view 6 for Image4.jpg.
      SPRSetView(kPictureViews[i], GetViewMode());
      TakePicture(kSnapShotFiles[i + 1]);
    }

    record.backgroundColor = background;
    Api().ViewWrite(kMainView, record, status);
    SPRCheckResult(status);
    SPRSetView(GetView(), GetViewMode());
    WriteStatus("Snapshots created successfully");
  } catch (...) {
    failure = CurrentError();
  }
  window5.reset(), window0.reset(), view.reset();
  try {
    SPRLoadWindowPos5Ini(GetUserIniFile());
  } catch (...) {
    // the layout is put back as far as it goes
  }
  for (ui::Form* f : minimised) {
    try {
      // A form reopened by the user in the meantime is no longer iconic and is left as it is.
      if (IsLoadedForm(f) && ui::IsIconic(f->hWnd())) ui::ShowWindow(f->hWnd(), ui::SW_RESTORE);
    } catch (...) {
      // a window that cannot be restored stays as it is
    }
    DoEventsIfInput();
  }
  // The program's windows go back in front of the viewer, the one the user works in on top.
  for (ui::Form* f : minimised)
    if (IsLoadedForm(f)) ui::BringWindowToTop(f->hWnd());
  if (auto* top = dynamic_cast<ui::Form*>(ui::OwnerWindow())) ui::SetForegroundWindow(top->hWnd());
  if (failure) throw failure->Rethrown("SPRCreateSnapShot");
}

}  // namespace qm
