#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The notice of the About box: product line with the program's version, the maker's notice, an
// empty line and the trademark notices, joined by CR LF.
std::string AboutNoticeText();

// How the system information program is started (its Windows path); raises when it cannot be.
// Tests record instead; an empty starter restores the real start (not waited for).
using SysInfoStarter = std::function<void(const std::string& programPath)>;
void SetSysInfoStarter(SysInfoStarter starter);

// The About box: product, version and notices, and a button that starts the system information
// program of the computer.
class frmAbout : public ui::Form {
  Q_OBJECT

 public:
  frmAbout();

  ui::UniCaption UniCaption1;
  ui::PictureBox Picture1;
  ui::Label lblNotice;
  ui::Label lblLogFile;  // where this run's log is
  ui::UniButton cmdSysInfo;
  ui::UniButton cmdOK;
  ui::Line Line1;

  // Starts the system information program found through the registry, or tells in a plain box
  // that it is unavailable. Needs no window.
  static void StartSysInfo();
  // One registry value as text: REG_SZ up to its first NUL, REG_DWORD as its decimal number, any
  // other type leaves value as it was. False (value "") when the key or value cannot be read.
  static bool GetKeyValue(int32_t root, const std::string& keyName, const std::string& valueName, std::string& value);
  void TranslateForm() override;

 protected:
  void FormLoad() override;
};

}  // namespace qm
