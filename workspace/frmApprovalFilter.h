#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"
#include "platform/ui/TreeView.h"
#include "workspace/ApprovalFilter.h"

namespace qm {

// The approval filter: a standing set of rules that say which clashes may be approved wholesale,
// applied at once as real or false clashes. The main window shows it modally; it returns nothing.
// The rules live in the per-user options file (the model selection per project).
class frmApprovalFilter : public ui::Form {
  Q_OBJECT

 public:
  frmApprovalFilter();
  ~frmApprovalFilter() override;

  ui::UniCaption UniCaption1;
  ui::SSTab SSTab;
  ui::UniButton cmdClose;
  ui::Timer Timer1;
  std::array<std::unique_ptr<ui::UniButton>, 2> btnChangeStatus;
  // Tab "Models".
  std::unique_ptr<ui::UniLabel> UniLabel1;
  std::unique_ptr<ui::TreeView> tvwTreeView;
  // Tab "Components": SSTab1 with one tab per discipline; index k belongs to tab k.
  std::unique_ptr<ui::SSTab> SSTab1;
  std::array<std::unique_ptr<ui::UniFrame>, 3> fraAllComp, fraNotUsed;
  std::array<std::unique_ptr<ui::ListBox>, 3> lstAllComp, lstNotUsed;
  std::array<std::unique_ptr<ui::UniText>, 3> txtAllComp, txtNotUsed;
  std::array<std::unique_ptr<ui::UniButton>, 4> cmdButton1, cmdButton2, cmdButton3;
  // Tab "Options".
  std::array<std::unique_ptr<ui::UniFrame>, 2> fraDisciplines;
  std::array<std::unique_ptr<ui::ListBox>, 2> lstDisciplines;
  std::unique_ptr<ui::UniFrame> fraInternal, fraClashTypes;
  std::unique_ptr<ui::UniCheck> chkInsideEquipment, chkInsideLine;
  std::unique_ptr<ui::ListBox> lstClashTypes;

  // The status front end and the main window's refresh as the bulk approval calls them (tests
  // may put their own in place).
  ClashStatusCall SetStatus;
  std::function<void()> RefreshMainWindow;

  void TranslateForm() override;

  // Fills the tree and the lists from the working database and restores every rule; raises with
  // "LoadSettings" in its source. The first tick of Timer1 runs it.
  void LoadSettings();
  // Arrow button (0 ">>", 1 ">", 2 "<", 3 "<<") + 4 x component tab.
  void MoveComponents(int index);
  // The bulk approval: index 0 approves as real clashes, 1 as false clashes.
  void ChangeStatus(int index);
  // What the controls hold of each rule now.
  ApprovalRules CurrentRules() const;
  // Ticks the models a dropped list file names (only its first file, extension "txt" in any case).
  void DropModelList(const ui::DataObject& data);

  static constexpr double kFixedWidth = 7800, kFixedHeight = 8500;  // twips

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildModelsTab(QWidget* page);
  void BuildComponentsTab(QWidget* page);
  void BuildOptionsTab(QWidget* page);
  void TimerTick();
  void TreeExpand(ui::Node& node);
  void TreeNodeCheck(ui::Node& node);
  void TreeCollapse(ui::Node& node);
  void WriteCheckBox(const ui::UniCheck& box, std::string_view key);
  void WriteCheckedSection(const ui::ListBox& list, std::string_view section);
  bool loading_ = false;
  bool collapsing_ = false;
};

}  // namespace qm
