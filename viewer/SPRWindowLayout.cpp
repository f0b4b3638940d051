/*
 * Saves the show state and rectangle of the review application's main window and its titled views
 * to an INI file, and applies them again. Both entry points run Walk, which gets the main window
 * from the review API, finds the MDI client among its children and hands the matching windows to
 * the save or the load function. gReviewApi must be attached first. Loading leaves a window alone
 * when its section is incomplete.
 */
#include "viewer/SPRWindowLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/INIFileModule.h"
#include "platform/automation/Review.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/ui/WinApi.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

constexpr int32_t kMainWindow = 5;
constexpr int32_t kTextBuffer = 255;

// A text read into a buffer of blanks: NULs removed, trimmed, lower case.
std::string Cleaned(std::string buffer) {
  // The NUL ending the text stands between it and the padding blanks, so it has to go before
  // TrimSpaces can strip them.
  buffer.erase(std::remove(buffer.begin(), buffer.end(), '\0'), buffer.end());
  return LCase(TrimSpaces(buffer));
}

std::string ClassOf(ui::WindowHandle h) {
  std::string buffer(kTextBuffer, ' ');
  ui::GetClassNameA(h, buffer, kTextBuffer);
  return Cleaned(buffer);
}

std::string TitleOf(ui::WindowHandle h) {
  std::string buffer(kTextBuffer, ' ');
  ui::GetWindowTextA(h, buffer, kTextBuffer);
  return Cleaned(buffer);
}

// The number of a whole-number text; 13 otherwise.
int32_t WholeNumber(const std::string& text) {
  const double d = CDbl(text);
  // A fraction is refused here before CLng could round it: "12.5" has the floor 12 and raises 13,
  // while "12" passes.
  if (d != std::floor(d)) throw Error(13, "", "Type mismatch");
  return CLng(d);
}

void Walk(const std::string& iniFile, bool save) {
  // Without an API object SPRCheckResult raises even for status 0, so the calls below have an
  // object to work on.
  if (!gReviewApi) SPRCheckResult(0);
  int64_t main = 0;
  int32_t status = 0;
  automation::ApiOf(gReviewApi).WindowHandle(kMainWindow, main, status);
  SPRCheckResult(status);
  if (save) {
    // The old sections go first, so that a view not open now leaves no values of an earlier save
    // behind.
    WriteIniValue(iniFile, kSPRWindowSection, std::nullopt, std::nullopt);
    for (const char* s : kSPRViewSections) WriteIniValue(iniFile, s, std::nullopt, std::nullopt);
  }
  auto one = [&](const std::string& section, ui::WindowHandle h) {
    if (save) SaveWindowInfo2Ini(iniFile, section, h);
    else LoadWindowInfo5Ini(iniFile, section, h);
  };
  one(kSPRWindowSection, main);
  ui::WindowHandle client = ui::GetWindow(main, ui::GW_CHILD);
  while (client != 0 && ClassOf(client) != "mdiclient") client = ui::GetWindow(client, ui::GW_HWNDNEXT);
  // ClassOf lowers the case, hence the lower-case name above. Without an MDI client the main
  // window alone is handled, with no error.
  if (client == 0) return;
  int found = 0;
  for (ui::WindowHandle view = ui::GetWindow(client, ui::GW_CHILD); view != 0 && found < 4;
       view = ui::GetWindow(view, ui::GW_HWNDNEXT)) {
    const std::string title = TitleOf(view);
    for (const char* s : kSPRViewSections)
      if (title == s) {
        ++found;
        one(s, view);
        break;
      }
  }
}

}  // namespace

void SPRSaveWindowPos2Ini(const std::string& iniFile) {
  try {
    Walk(iniFile, true);
  } catch (...) {
    throw CurrentError().RethrownColon("SPRSaveWindowPos2Ini");
  }
}

void SPRLoadWindowPos5Ini(const std::string& iniFile) {
  try {
    Walk(iniFile, false);
  } catch (...) {
    throw CurrentError().RethrownColon("SPRLoadWindowPos5Ini");
  }
}

void SaveWindowInfo2Ini(const std::string& iniFile, const std::string& section, ui::WindowHandle hWnd) {
  try {
    const int32_t visible = ui::IsWindowVisible(hWnd);
    WriteIniValue(iniFile, section, "Visible", std::to_string(visible));
    // A hidden window gets Visible alone; loading then reads WinState as -1 and changes nothing.
    if (visible == 0) return;
    ui::WINDOWPLACEMENT wp;
    if (ui::GetWindowPlacement(hWnd, wp) == 0) return;
    WriteIniValue(iniFile, section, "WinState", std::to_string(wp.showCmd));
    // This is the restored rectangle even while the window is maximised. Left 100, top 50, right
    // 900 and bottom 650 are written as those four numbers in that order.
    const ui::RECT& r = wp.rcNormalPosition;
    const std::string stx(1, kNormalPositionSeparator);
    WriteIniValue(iniFile, section, "NormalPosition",
                  std::to_string(r.left) + stx + std::to_string(r.top) + stx + std::to_string(r.right) + stx +
                      std::to_string(r.bottom));
  } catch (...) {
    throw CurrentError().RethrownColon("SaveWindowInfo2Ini");
  }
}

void LoadWindowInfo5Ini(const std::string& iniFile, const std::string& section, ui::WindowHandle hWnd) {
  try {
    ui::WINDOWPLACEMENT wp;
    // The current placement is read first, so that the fields not kept in the file go back
    // unchanged.
    if (ui::GetWindowPlacement(hWnd, wp) == 0) return;
    const int32_t state = CLng(Val(GetIniValue(iniFile, section, "WinState", "-1")));
    const std::string position = GetIniValue(iniFile, section, "NormalPosition", "");
    const double visible = Val(GetIniValue(iniFile, section, "Visible", "0"));
    const std::string stx(1, kNormalPositionSeparator);
    // The pattern demands three separators, which guarantees the four parts indexed below.
    if (state == -1 || visible == 0 || !Like(position, "*" + stx + "*" + stx + "*" + stx + "*")) return;
    wp.showCmd = static_cast<uint32_t>(state);
    if (ui::IsWindowVisible(hWnd) == 0) ui::ShowWindow(hWnd, state);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = position.find(kNormalPositionSeparator, start)) != std::string::npos; start = at + 1)
      parts.push_back(position.substr(start, at - start));
    // The loop adds a part at each separator it meets; the text behind the last one is still to be
    // added.
    parts.push_back(position.substr(start));
    wp.rcNormalPosition = {WholeNumber(parts[0]), WholeNumber(parts[1]), WholeNumber(parts[2]), WholeNumber(parts[3])};
    ui::SetWindowPlacement(hWnd, wp);
  } catch (...) {
    throw CurrentError().RethrownColon("LoadWindowInfo5Ini");
  }
}

}  // namespace qm
