/*
 * Shows the project's models in a tree with the disciplines ticked, then builds the new
 * configuration from what is left ticked. A one-shot timer started at load fills the tree; the
 * button runs Process on it with the path from page 1 and the choices of pages 0 and 2, so those
 * pages must still be loaded. While the build runs, building_ and closeAfterBuild_ turn a request
 * to close into one that is carried out afterwards. A build that succeeds leads to page 4.
 */
#include "review/frmDRVWizard3.h"

#include <vector>

#include "core/AppState.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDRVWizard1.h"
#include "review/frmDRVWizard2.h"
#include "review/modDesignReview.h"

namespace qm {

namespace {

frmDRVWizard0& Page0() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0"); }
frmDRVWizard2& Page2() { return ui::FormObjectAs<frmDRVWizard2>("frmDRVWizard2"); }

}  // namespace

frmDRVWizard3::frmDRVWizard3()
    : DRVWizardPage("frmDRVWizard3"),
      UniCaption1(*this, "UniCaption1"),
      Label3(*this, "Label3"),
      tvwTreeView(*this, "tvwTreeView"),
      chkAddWeldGraphics(*this, "chkAddWeldGraphics"),
      lblStatus(*this, "lblStatus"),
      cmdBack(*this, "cmdBack"),
      cmdNext(*this, "cmdNext"),
      cmdCancel(*this, "cmdCancel"),
      Timer1(*this, "Timer1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 7200);
  UniCaption1.Move(0, 0, 7200, 330);
  Label3.Move(240, 480, 6720, 330);
  Label3.SetCaption("Remove ticks on models you don't want to use and click Next to continue");
  tvwTreeView.Move(240, 870, 6720, 4080);
  tvwTreeView.SetCheckboxes(true);
  chkAddWeldGraphics.Move(240, 5040, 6720, 330);
  chkAddWeldGraphics.SetCaption("Add weld graphics");
  // Two lines: status lines name whole paths.
  lblStatus.Move(240, 5460, 6720, 600);
  lblStatus.setTextFormat(Qt::PlainText);
  lblStatus.setWordWrap(true);
  lblStatus.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetUpButtons(&cmdBack, cmdNext, "Create now", &cmdCancel);
  Timer1.SetInterval(0);
  Timer1.OnTimer = [this] { TimerTick(); };
  tvwTreeView.OnExpand = [this](ui::Node& n) { TreeEvent(n, true); };
  tvwTreeView.OnNodeCheck = [this](ui::Node& n) { TreeEvent(n, false); };
  connect(&cmdNext, &QPushButton::clicked, this, [this] { CreateClick(); });
}

void frmDRVWizard3::TranslateForm() { TranslateFormA(*this); }

void frmDRVWizard3::FormLoad() {
  SetTitle(UniCaption1, "Design Review Configuration Wizard [Step 4]");
  lblStatus.SetCaption("");
  // A page loaded again starts from its design state.
  tvwTreeView.Nodes().Clear();
  chkAddWeldGraphics.SetValue(0);
  TranslateForm();
  Timer1.SetInterval(1);
}

void frmDRVWizard3::Activate() {
  cmdBack.SetVisible(false);
  // The box starts unticked at load, so while it is hidden the build is told to add no weld
  // graphics.
  chkAddWeldGraphics.SetVisible(Page2().optComplete.Value() && Page0().optCreateNew.Value());
}

// A close while the build runs waits for the build: it must never work on a destroyed tree.
void frmDRVWizard3::QueryUnload(bool& cancel, int unloadMode) {
  (void)unloadMode;
  // Only the request is noted here; CreateClick unloads the page once Process has returned.
  if (building_) {
    closeAfterBuild_ = true;
    cancel = true;
  }
}

void frmDRVWizard3::TimerTick() {
  Timer1.SetInterval(0);
  // Cancel and the tree stay usable while the tree is being filled.
  const ControlList kept{&cmdCancel, &tvwTreeView};
  const std::string lock = LockFormControls(kept);
  try {
    TreeInit(GetCurrentProjectNo(), tvwTreeView, false);
    // The node pointers are gathered first, because handling a tick or pending input may change
    // the node collection, which would upset a loop running directly over it.
    std::vector<ui::Node*> nodes;
    for (const auto& n : tvwTreeView.Nodes()) nodes.push_back(n.get());
    for (ui::Node* n : nodes) {
      if (IsDisciplineNode(n) && !n->Checked()) {
        n->SetChecked(true);
        // Runs the same handling as a tick by the user, so that the rest of the tree follows the
        // discipline node.
        TreeEvent(*n, false);
      }
      // Lets waiting input through between nodes, so that the page keeps responding on a large
      // project.
      DoEventsIfInput();
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  UnlockFormControls(lock, kept);
}

void frmDRVWizard3::TreeEvent(ui::Node& node, bool expand) {
  try {
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
    if (expand) NodeExpand(node, tvwTreeView, GetUserIniFile(), "", false);
    else NodeCheck(node);
  } catch (...) {
    // The pointer is reset before the message too, or the message box would appear under the
    // hourglass.
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    ShowMessage(CurrentError(), 48);
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmDRVWizard3::CreateClick() {
  ControlList kept{&cmdCancel};
  // The main window's log list is kept unlocked as well, if that window is open, so that it can be
  // used during the build.
  if (ui::Form* main = ui::FindForm("frmQuellmgr"))
    if (const ui::Control* log = main->FindControl("lstLog")) kept.push_back(log);
  const std::string lock = LockFormControls(kept);
  bool built = false;
  building_ = true;
  try {
    // Must come before Process, which works on the same tree: the ticked branches have to be
    // expanded down to the models first.
    NodeExpandAllSelected(GetUserIniFile(), tvwTreeView, "model", 0, "", false);
    // For a new configuration this is simply the choice on page 2: Complete gives true, Express
    // gives false.
    const bool generateDRV = Page2().optComplete.Value() || Page0().optUseExisting.Value();
    Process(tvwTreeView, GetCurrentProjectNo(), GetProjFileInfo(),
            ui::FormObjectAs<frmDRVWizard1>("frmDRVWizard1").txtDRIFile.Text(), generateDRV,
            chkAddWeldGraphics.Value() == 1, false);
    built = true;
  } catch (...) {
    // Once the user has asked to close, a failure of the build is no longer reported.
    if (!closeAfterBuild_) ShowMessage(CurrentError(), 48);
  }
  // Cleared before the Unload below; with it still set, QueryUnload would cancel that close as
  // well.
  building_ = false;
  UnlockFormControls(lock, kept);
  if (closeAfterBuild_) {
    closeAfterBuild_ = false;
    Unload();
    return;
  }
  // After a failed build the page stays open, so that the user can change the ticks and try again.
  if (built) HandOver(ui::FormObject("frmDRVWizard4"));
}

}  // namespace qm
