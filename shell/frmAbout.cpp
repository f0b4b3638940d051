/*
 * Shows the program's version, notices and log location, and launches the Windows system
 * information program from a button. The constructor places the controls and wires the buttons;
 * FormLoad fills in the texts and then translates the form. StartSysInfo looks the program up
 * through GetKeyValue, first as a full path and then as a folder, and passes the result to
 * StartProgram. That calls the shared starter if one is set, else starts a process of its own; a
 * failure along this path ends in a plain message box.
 */
#include "shell/frmAbout.h"

#include "core/Folders.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/MessageBox.h"
#include "shell/ShellForms.h"
#include "shell/modInit.h"

namespace qm {
namespace {

namespace reg = qm::registry;

constexpr size_t kValueBuffer = 1024;  // bytes, terminator included
constexpr const char* kSysInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kSysInfoLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr const char* kSysInfoExe = "MSINFO32.EXE";
constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";

// The function-local static is built on the first call, so the starter can be set or read whatever
// the order of static initialisation.
SysInfoStarter& Starter() {
  static SysInfoStarter s;
  return s;
}

void StartProgram(const std::string& programPath) {
  // GetKeyValue can return true and leave the path empty, as for a value that is neither REG_SZ
  // nor REG_DWORD. The blank path stops here with error 53, which StartSysInfo turns into the
  // "unavailable" box.
  if (TrimSpaces(programPath).empty()) throw Error(53, std::string(kAppTitle), "File not found");
  if (Starter()) {
    Starter()(programPath);
    return;
  }
  process::StartInfo info;
  info.program = fs::ToHostPath(programPath);
  info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  process::Start(info);  // runs on its own; not waited for
}

// Also runs inside the catch block of StartSysInfo, a click handler, so an exception from the box
// itself is dropped here and cannot escape into Qt's event handling.
void ShowUnavailable() {
  try {
    ui::ShowMessageBox({kUnavailable, 0, std::string(kAppTitle), nullptr});
  } catch (...) {}
}

}  // namespace

std::string AboutNoticeText() {
  const char* const lines[] = {
      "Copyright (C) Brelwick. All rights reserved.",
      "Unauthorised copying or distribution of this program or of any part of it is prohibited.",
      "",
      "Varizevero, the Varizevero logo, PDS, IGDS and RIS are registered trademarks of Varizevero Corporation.",
      "Bentley, the Bentley logo \"B\" and MicroStation are registered trademarks of Bentley Systems "
      "Incorporated.",
      "Microsoft and Windows are registered trademarks of Microsoft Corporation.",
      "All other brands and product names are trademarks of their respective owners."};
  std::string text = GetProductBanner();
  for (const char* line : lines) text += std::string("\r\n") + line;
  return text;
}

void SetSysInfoStarter(SysInfoStarter starter) { Starter() = std::move(starter); }

frmAbout::frmAbout()
    : ui::Form("frmAbout"),
      UniCaption1(*this, "UniCaption1"),
      Picture1(*this, "Picture1"),
      lblNotice(*this, "lblNotice"),
      lblLogFile(*this, "lblLogFile"),
      cmdSysInfo(*this, "cmdSysInfo"),
      cmdOK(*this, "cmdOK"),
      Line1(*this, "Line1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 8400, 5400);
  UniCaption1.Move(0, 0, 8400, 330);
  UniCaption1.SetCaption("About ");
  Picture1.Move(240, 540, 960, 960);
  LoadProgramPicture(Picture1, 64);
  lblNotice.Move(1440, 540, 6720, 3000);
  lblNotice.setWordWrap(true);
  lblNotice.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLogFile.Move(1440, 3600, 6720, 600);
  lblLogFile.setWordWrap(true);
  lblLogFile.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLogFile.setTextInteractionFlags(Qt::TextSelectableByMouse);
  Line1.Move(240, 4260, 7920, 15);
  cmdOK.Move(6600, 4440, 1560, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdSysInfo.Move(4920, 4440, 1560, 420);
  cmdSysInfo.SetCaption("&System Info...");
  connect(&cmdSysInfo, &QPushButton::clicked, this, [] { StartSysInfo(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmAbout::TranslateForm() { TranslateFormA(*this); }

void frmAbout::FormLoad() {
  // Each text has its own try block: one that fails leaves its own control unfilled, and the
  // others still appear.
  try {
    SetDialogTitle(*this, UniCaption1, "About");
  } catch (...) {}
  try {
    lblNotice.SetCaption(AboutNoticeText());
  } catch (...) {}
  try {
    std::string text = MessageTemplate("Log-file location: '%0%'", {GetLOGFilePath()});
    lblLogFile.SetCaption(FormatMessageText(text, true, true));
  } catch (...) {}
  try {
    TranslateForm();
  } catch (...) {}
}

bool frmAbout::GetKeyValue(int32_t root, const std::string& keyName, const std::string& valueName, std::string& value) {
  try {
    // The predefined roots have the top bit set: HKEY_LOCAL_MACHINE, 0x80000002, arrives as a
    // negative int32_t, and the cast restores the unsigned handle value.
    const uint32_t r = static_cast<uint32_t>(root);
    // Reading needs no more than the right to query.
    reg::Value v;
    // The size limit counts Windows-1252 bytes, not the UTF-8 bytes held in memory, so an accented
    // letter counts once. 1024 bytes still pass; 1025 are treated like a value that cannot be
    // read.
    if (reg::OpenKey(r, keyName, "") != reg::Status::kOk ||
        reg::QueryValue(r, keyName, "", valueName, v) != reg::Status::kOk ||
        Utf8ToCp1252(v.data).size() > kValueBuffer) {
      value.clear();
      return false;
    }
    if (v.type == reg::kSz) {
      value = v.data.substr(0, v.data.find('\0'));
    } else if (v.type == reg::kDword && v.data.size() == 4) {
      uint32_t n = 0;
      // REG_DWORD data is little-endian: the bytes 10 27 00 00 (hex) give 0x2710, shown as
      // "10000". The step through unsigned char keeps bytes from 0x80 up from being sign-extended.
      for (size_t i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
      value = std::to_string(n);
    }
    return true;
  } catch (...) {
    value.clear();
    return false;
  }
}

void frmAbout::StartSysInfo() {
  try {
    std::string program;
    if (!GetKeyValue(HKEY_LOCAL_MACHINE, kSysInfoKey, "PATH", program)) {
      std::string folder;
      if (!GetKeyValue(HKEY_LOCAL_MACHINE, kSysInfoLocationKey, "MSINFO", folder) ||
          FindFile(folder, kSysInfoExe, false).empty()) {
        ShowUnavailable();
        return;
      }
      program = folder + "\\" + kSysInfoExe;
    }
    StartProgram(program);
  } catch (...) {
    ShowUnavailable();
  }
}

}  // namespace qm
