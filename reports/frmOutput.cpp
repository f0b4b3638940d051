/*
 * Runs the dialog in which the user picks a report type, the clashes to report and an optional
 * Excel template, and then has the report written. Loading resets the controls and starts a timer,
 * whose tick puts the remembered choices back, mostly through the same handlers that serve a
 * click. Those handlers write the choices to the per-user options file as they are made, so the
 * file and not the window carries them to the next load. OK gathers the controls into one request,
 * hands it to WriteReport and closes the window only when the result is 0.
 */
#include "reports/frmOutput.h"

#include <QEvent>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "shell/ShellForms.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

// Members are constructed in the order the header declares them, not in the order of this list.
// Frame1 and Frame2 must therefore be declared there before the controls that take them as parent.
frmOutput::frmOutput()
    : ui::Form("frmOutput"),
      UniCaption1(*this, "UniCaption1"),
      Frame1(*this, "Frame1"),
      optExport2Excel(*this, "optExport2Excel", -1, &Frame1),
      optExport2Word(*this, "optExport2Word", -1, &Frame1),
      optHTML(*this, "optHTML", -1, &Frame1),
      optPDFSave(*this, "optPDFSave", -1, &Frame1),
      optAccess(*this, "optAccess", -1, &Frame1),
      optClashesPerArea(*this, "optClashesPerArea", -1, &Frame1),
      Label3(*this, "Label3", -1, &Frame1),
      txtMaxPagesCount(*this, "txtMaxPagesCount", -1, &Frame1),
      optReportAll(*this, "optReportAll"),
      optReportOnlySelected(*this, "optReportOnlySelected"),
      chkTemplate(*this, "chkTemplate"),
      UniLabel1(*this, "UniLabel1"),
      Frame2(*this, "Frame2"),
      txtTemplateFile(*this, "txtTemplateFile", -1, &Frame2),
      cmdSelect(*this, "cmdSelect", -1, &Frame2),
      cmdOpen(*this, "cmdOpen", -1, &Frame2),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel"),
      Dialog(*this, "Dialog"),
      Timer1(*this, "Timer1"),
      Line1(*this, "Line1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 6600, 5760);
  UniCaption1.Move(0, 0, 6600, 330);
  UniCaption1.SetCaption("Report clashes");

  Frame1.Move(120, 450, 6360, 2460);
  Frame1.SetCaption("Report type");
  struct TypeRow {
    ui::UniOption* option;
    const char* caption;
  };
  const TypeRow rows[] = {
      {&optExport2Excel, "Export to Microsoft Excel"}, {&optExport2Word, "Export to Microsoft Word"},
      {&optHTML, "HTML report (Internet Explorer)"},   {&optPDFSave, "PDF report (with images)"},
      {&optAccess, "Export to Microsoft Access"},      {&optClashesPerArea, "Clashes quantity per area (Excel)"}};
  // Six rows, 340 apart, run from 330 to 2030, and the last ends at 2330, inside the frame's
  // height of 2460. The fourth row, PDF, starts at 330 + 3 * 340 = 1350, the same top as
  // txtMaxPagesCount, so a change to the order or spacing of the rows must move the count field
  // and its label too.
  double top = 330;
  for (const TypeRow& row : rows) {
    row.option->Move(240, top, 3600, 300);
    row.option->SetCaption(row.caption);
    top += 340;
  }
  Label3.Move(3900, 1395, 1380, 255);
  Label3.SetCaption("Clashes per file");
  Label3.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  txtMaxPagesCount.Move(5400, 1350, 780, 330);
  txtMaxPagesCount.SetText("1000");

  optReportAll.Move(240, 3030, 3000, 300);
  optReportAll.SetCaption("Report all clashes");
  optReportOnlySelected.Move(3300, 3030, 3180, 300);
  optReportOnlySelected.SetCaption("Report only selected clashes");

  chkTemplate.Move(240, 3480, 4200, 300);
  chkTemplate.SetCaption("Use Excel template file:");
  UniLabel1.Move(240, 3810, 6240, 450);
  UniLabel1.setWordWrap(true);
  UniLabel1.SetCaption("Select a template file to create a report with your company logo and settings");
  Frame2.Move(120, 4260, 6360, 660);
  txtTemplateFile.Move(120, 180, 4080, 330);
  cmdSelect.Move(4320, 150, 900, 390);
  cmdSelect.SetCaption("Browse");
  cmdOpen.Move(5340, 150, 900, 390);
  cmdOpen.SetCaption("Open");

  Line1.Move(120, 5040, 6360, 15);
  cmdOK.Move(3960, 5160, 1200, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(5280, 5160, 1200, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);

  const std::pair<ui::UniOption*, ReportType> types[] = {
      {&optExport2Excel, ReportType::Excel}, {&optExport2Word, ReportType::Word},
      {&optHTML, ReportType::HTML},          {&optPDFSave, ReportType::PDF},
      {&optAccess, ReportType::Access},      {&optClashesPerArea, ReportType::ClashPerArea}};
  // The clicked signal comes from a user's click, not from setting the option in code, so code
  // that selects a type has to call ChooseType itself. The capture copies type under its own name
  // because a structured binding cannot be captured directly before C++20.
  for (const auto& [option, type] : types)
    connect(option, &QRadioButton::clicked, this, [this, type = type] { ChooseType(type); });
  connect(&optReportAll, &QRadioButton::clicked, this, [this] { optReportAll_Click(); });
  connect(&optReportOnlySelected, &QRadioButton::clicked, this, [this] { optReportOnlySelected_Click(); });
  // Unlike clicked, stateChanged and textChanged also fire when code changes the value. Setting
  // the box in code thus runs chkTemplate_Click, which sets the path and so runs
  // txtTemplateFile_Change.
  connect(&chkTemplate, &QCheckBox::stateChanged, this, [this] { chkTemplate_Click(); });
  connect(&txtTemplateFile, &QLineEdit::textChanged, this, [this] { txtTemplateFile_Change(); });
  connect(&cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
  connect(&cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    // An exception must not escape from a slot into Qt's event loop.
    try {
      Unload();
    } catch (...) {}
  });
  Timer1.OnTimer = [this] { Timer1_Timer(); };
}

void frmOutput::TranslateForm() { TranslateFormA(*this); }

void frmOutput::WriteChoice(const char* key, const std::string& value) {
  // A failed write is not reported: the choice only goes unremembered.
  try {
    WriteIniValue(GetUserIniFile(), ReportSection(), key, value);
  } catch (...) {}
}

// A failed read gives the default, so an unreadable options file does not stop the dialog from
// loading.
std::string frmOutput::ReadChoice(const char* key, const std::string& defaultValue) {
  try {
    return GetIniValue(GetUserIniFile(), ReportSection(), key, defaultValue);
  } catch (...) {
    return defaultValue;
  }
}

// None means that no type option is set, a state the dialog can be in after loading.
ReportType frmOutput::ChosenType() const {
  if (optExport2Excel.Value()) return ReportType::Excel;
  if (optExport2Word.Value()) return ReportType::Word;
  if (optHTML.Value()) return ReportType::HTML;
  if (optPDFSave.Value()) return ReportType::PDF;
  if (optAccess.Value()) return ReportType::Access;
  if (optClashesPerArea.Value()) return ReportType::ClashPerArea;
  return ReportType::None;
}

// Gives nullptr for None, so callers must test the result before using it.
ui::UniOption* frmOutput::TypeOption(ReportType type) {
  switch (type) {
    case ReportType::Excel: return &optExport2Excel;
    case ReportType::Word: return &optExport2Word;
    case ReportType::HTML: return &optHTML;
    case ReportType::PDF: return &optPDFSave;
    case ReportType::Access: return &optAccess;
    case ReportType::ClashPerArea: return &optClashesPerArea;
    case ReportType::None: break;
  }
  return nullptr;
}

void frmOutput::ResetToDesign() {
  // The options are cleared before the template box. Clearing a ticked box runs chkTemplate_Click,
  // which would store "UseTemplate" as 0 if an Excel option were still set.
  for (ui::UniOption* option : {&optExport2Excel, &optExport2Word, &optHTML, &optPDFSave, &optAccess,
                                &optClashesPerArea, &optReportAll, &optReportOnlySelected})
    option->SetValue(false);
  chkTemplate.SetValue(0);
  txtTemplateFile.SetText("");
  txtMaxPagesCount.SetText("1000");
  // Undoes the disabling that the handlers left behind in the previous showing, such as the
  // template box after a Word report.
  for (ui::Control* c : Controls()) c->SetEnabled(true);
}

void frmOutput::FormLoad() {
  try {
    // The window object outlives an unload: each load starts from the state it was designed with.
    ResetToDesign();
    SetDialogTitle(*this, UniCaption1, "Report clashes");
    RestoreFormPosition(*this);
    TranslateForm();
    // Must follow ResetToDesign, which puts 1000 back into this field. The other choices wait for
    // the timer tick.
    txtMaxPagesCount.SetText(StoredClashesPerFile(ReadChoice("ClashesPerFile", "1000")));
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmOutput::showEvent(QShowEvent* e) {
  ui::Form::showEvent(e);
  Form_Activate();
}

void frmOutput::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  // ActivationChange is also sent when the window loses activation, hence the second test.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

// Runs on showing and on each activation. It only derives enabled states from the current values,
// so repeating it changes no choice and writes nothing.
void frmOutput::Form_Activate() {
  const bool checked = chkTemplate.Value() == 1;
  cmdSelect.SetEnabled(checked);
  cmdOpen.SetEnabled(checked);
  Frame2.SetEnabled(optExport2Excel.Value());
}

void frmOutput::Timer1_Timer() {
  // The interval goes to 0 before the work, so that the restore runs once per load.
  Timer1.SetInterval(0);
  try {
    // This must be settled before the stored type is applied, because the test below relies on it.
    // With nothing stored, "" reads as PDF; if the project schema does not exist, the PDF option
    // is disabled and no type gets selected.
    optPDFSave.SetEnabled(IsProjectSchemaExists());
    const ReportType stored = StoredReportType(ReadChoice("ReportFormat", ""));
    if (stored == ReportType::Access) optAccess.SetValue(true);
    else if (stored != ReportType::PDF || optPDFSave.Enabled()) ChooseType(stored);
    // The clash choice comes after the type, because the handler for only selected clashes
    // withdraws clashes per area and unticks the template box, either of which the type may just
    // have set. With nothing stored, only selected clashes is chosen.
    if (StoredReportAll(ReadChoice("ReportClashes", ""))) optReportAll_Click();
    else optReportOnlySelected_Click();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmOutput::ChooseType(ReportType type) {
  ui::UniOption* option = TypeOption(type);
  if (!option) return;
  // The option is set before the template box is touched. When the type changes from Excel to
  // Word, the Excel option is then already off as the box is unticked, so chkTemplate_Click leaves
  // the stored "UseTemplate" alone and a later return to Excel can restore it.
  option->SetValue(true);
  switch (type) {
    case ReportType::Excel:
    case ReportType::ClashPerArea:
      chkTemplate.SetEnabled(true);
      // If this changes the box from unticked to ticked, chkTemplate_Click runs and fills in the
      // template path.
      chkTemplate.SetValue(StoredTemplateFlag(ReadChoice("UseTemplate", "")) ? 1 : 0);
      Frame2.SetEnabled(true);
      break;
    case ReportType::Word:
    case ReportType::HTML:
    case ReportType::PDF:
      chkTemplate.SetValue(0);
      chkTemplate.SetEnabled(false);
      Frame2.SetEnabled(false);
      break;
    case ReportType::Access:
    case ReportType::None: break;
  }
  WriteChoice("ReportFormat", ReportFormatWord(type));
}

void frmOutput::optReportAll_Click() {
  optClashesPerArea.SetEnabled(true);
  optReportAll.SetValue(true);
  WriteChoice("ReportClashes", "All");
}

// Clashes per area is offered only for a report of all clashes, so it is both disabled and
// deselected here. That can leave no type chosen.
void frmOutput::optReportOnlySelected_Click() {
  optClashesPerArea.SetEnabled(false);
  optClashesPerArea.SetValue(false);
  chkTemplate.SetValue(0);
  optReportOnlySelected.SetValue(true);
  WriteChoice("ReportClashes", "OnlySelected");
}

void frmOutput::chkTemplate_Click() {
  const bool checked = chkTemplate.Value() == 1;
  if (checked) txtTemplateFile.SetText(TemplateFileForCheckedBox(ReadChoice("TemplateFileExcel", "")));
  else txtTemplateFile.SetText("");
  // Stored only while one of the two Excel types is set, since the other types untick the box
  // without the user having decided against a template.
  if (optClashesPerArea.Value() || optExport2Excel.Value()) WriteChoice("UseTemplate", checked ? "1" : "0");
  cmdSelect.SetEnabled(checked);
  cmdOpen.SetEnabled(checked);
}

void frmOutput::txtTemplateFile_Change() {
  const std::string text = txtTemplateFile.Text();
  // Unticking the box empties the field. Skipping the empty text keeps the last path in the
  // options file, from where ticking the box again brings it back.
  if (!text.empty()) WriteChoice("TemplateFileExcel", text);
}

void frmOutput::cmdSelect_Click() {
  try {
    const std::string current = txtTemplateFile.Text();
    // WriteReport is given this same Dialog object, so its fields are set afresh for each use. The
    // folder is the path up to and including its last slash: "C:\Forms\a.xls" gives "C:\Forms\",
    // and a bare file name leaves it empty.
    Dialog.InitDir.clear();
    if (!current.empty()) {
      const size_t slash = current.find_last_of("\\/");
      if (slash != std::string::npos) Dialog.InitDir = std::string(TrimSpaces(current.substr(0, slash + 1)));
    }
    Dialog.Filter = "Excel workbook (*.xls)|*.xls";
    Dialog.FileName.clear();
    Dialog.Flags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;
    Dialog.CancelError = false;
    // The dialog stays on screen behind the file box: hiding a modal window would end it.
    if (Dialog.ShowOpen() && !Dialog.FileName.empty()) txtTemplateFile.SetText(Dialog.FileName);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmOutput::cmdOpen_Click() {
  try {
    int32_t result = 0;
    ShellExec("Open", txtTemplateFile.Text(), "", "", result);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmOutput::cmdOK_Click() {
  // The main window may not be found. Its log list is then left out of the kept controls and the
  // source passed to WriteReport stays empty.
  auto* main = dynamic_cast<frmQuellmgr*>(ui::FindForm("frmQuellmgr"));
  ControlList kept{&optExport2Excel, &optExport2Word, &optHTML, &optPDFSave};
  if (main) kept.push_back(&main->lstLog);
  // The returned string and the same list are needed again by UnlockFormControls, so neither may
  // change in between.
  const std::string lock = LockFormControls(kept);
  ReportRequest r;
  r.type = ChosenType();
  // With neither of the two clash options set, the request counts as only selected clashes.
  r.onlySelected = !optReportAll.Value();
  r.templateChecked = chkTemplate.Value() == 1;
  r.templateFile = txtTemplateFile.Text();
  r.clashesPerFile = txtMaxPagesCount.Text();
  if (ui::UniOption* option = TypeOption(r.type)) r.typeCaption = option->Caption();
  r.title = UniCaption1.Caption();
  ReportSource source;
  if (main) source = MainWindowReportSource(*main);
  const int32_t error = WriteReport(r, source, Dialog);
  UnlockFormControls(lock, kept);
  // On any other result, such as 32755 for a cancelled save dialog, the window stays open with its
  // choices and the user can try again.
  if (error == 0) {
    try {
      Unload();
    } catch (...) {}
  }
}

// Leaves cancel untouched, so the unload is not refused here, and a position that cannot be saved
// does not stop it either.
void frmOutput::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

void RegisterReportForms() {
  // Registers a factory under the form's name; no window is built by this call itself.
  ui::RegisterForm("frmOutput", [] { return std::make_unique<frmOutput>(); });
}

}  // namespace qm
