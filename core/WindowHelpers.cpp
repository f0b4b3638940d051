#include "core/WindowHelpers.h"

#include <cmath>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowFrame.h"
#include "platform/ui/WindowRecords.h"

namespace qm {

bool IsFormLoaded(const std::string& formName) {
  try {
    return ui::FindForm(formName) != nullptr;
  } catch (...) {
    return false;
  }
}

namespace {

// file() names the INI file for each key written.
template <class FileOf>
void SavePosition(ui::Form& frm, FileOf file) {
  const int state = frm.WindowState();
  if (state == ui::kStateMinimized) return;
  const std::string section = frm.Name();
  WriteIniValue(file(), section, "WindowState", CStr(state));
  // A maximised form stores the normal place it goes back to, which restoring gives it again.
  const QPoint at = ui::NormalFramePosition(frm);
  const QSize size = ui::NormalSize(frm);
  auto twips = [](int pixels) { return CStrSingle(static_cast<float>(ui::PixelsToTwips(pixels))); };
  WriteIniValue(file(), section, "Top", twips(at.y()));
  WriteIniValue(file(), section, "Left", twips(at.x()));
  const int border = frm.BorderStyle();
  if (border == ui::kBorderSizable || border == ui::kBorderSizableToolWindow) {
    WriteIniValue(file(), section, "Height", twips(size.height()));
    WriteIniValue(file(), section, "Width", twips(size.width()));
  }
}

// Every step is tried on its own; a failing one leaves the form as far as it got.
template <class Step>
void Attempt(Step&& step) {
  try {
    step();
  } catch (...) {}
}

// The stored top, left and, for a sizable border, height and width, each where the screen allows.
void RestoreNormalPlace(ui::Form& frm, std::string_view configIniFile) {
  const std::string section = frm.Name();
  // A stored value counts when it is a number above 0; anything else leaves 0.
  auto stored = [&](const char* key, double current) {
    double value = 0;
    Attempt([&] {
      std::string text = GetIniValue(configIniFile, section, key, CStrSingle(static_cast<float>(current)));
      if (IsNumeric(text) && Val(text) > 0) value = RoundHalfEven(Val(text));
    });
    return value;
  };
  const double top = stored("Top", frm.Top());
  const double left = stored("Left", frm.Left());
  const double height = stored("Height", frm.Height());
  const double width = stored("Width", frm.Width());
  const double screenW = ui::Screen::Width(), screenH = ui::Screen::Height();
  if (top >= 0 && top < screenH) Attempt([&] { frm.SetTop(top); });
  if (left >= 0 && left < screenW) Attempt([&] { frm.SetLeft(left); });
  const int border = frm.BorderStyle();
  if (border != ui::kBorderSizable && border != ui::kBorderSizableToolWindow) return;
  if (height > 0 && frm.Top() + height <= screenH) Attempt([&] { frm.SetHeight(height); });
  // The width may reach 200 twips past the right screen edge; the height has no such allowance.
  if (width > 0 && frm.Left() + width <= screenW + 200) Attempt([&] { frm.SetWidth(width); });
}

}  // namespace

void SaveFormPosition(ui::Form& frm) {
  SavePosition(frm, [] { return GetConfigIniFile(); });
}

void SaveFormPosition(ui::Form& frm, std::string_view configIniFile) {
  SavePosition(frm, [&] { return std::string(configIniFile); });
}

void RestoreFormPosition(ui::Form& frm) {
  std::string file;
  try {
    file = GetConfigIniFile();
  } catch (...) {
    return;
  }
  RestoreFormPosition(frm, file);
}

void RestoreFormPosition(ui::Form& frm, std::string_view configIniFile) {
  if (frm.WindowState() == ui::kStateMinimized) return;
  bool maximised = false;
  Attempt([&] { maximised = Val(GetIniValue(configIniFile, frm.Name(), "WindowState", std::nullopt)) == 2; });
  // A maximised form takes its stored place too: made normal, it comes back there. One that cannot
  // be maximised (a fixed border, stored maximised by earlier versions) stays there at its own size.
  RestoreNormalPlace(frm, configIniFile);
  if (maximised && frm.Maximisable()) Attempt([&] { frm.SetWindowState(ui::kStateMaximized); });
}

ui::WindowHandle FindWindowByTitle(const std::string& pattern) {
  try {
    // The registry is read afresh after each pump: a handler may have unloaded forms meanwhile.
    for (size_t i = ui::Forms().size(); i-- > 0;) {
      if (i >= ui::Forms().size()) continue;
      ui::Form* f = ui::Forms()[i];
      if (Like(f->Caption(), pattern)) return f->hWnd();
      Pump();
    }
    for (const auto& r : ui::ListWindowRecords()) {
      if (ui::FormByHandle(r.handle)) continue;  // seen above
      if (Like(r.title, pattern)) return r.handle;
      Pump();
    }
  } catch (...) {}
  return 0;
}

void DisableXButton(ui::Form& frm) { frm.SetCloseBoxEnabled(false); }

int32_t SetWindowTopMost(ui::WindowHandle hWnd, bool topMost) {
  if (ui::Form* f = ui::FormByHandle(hWnd)) {
    f->SetTopMost(topMost);
    return 1;
  }
  return ui::SetRecordTopMost(hWnd, topMost) ? 1 : 0;
}

}  // namespace qm
