/*
 * Drives the directory object picker from creation to delivered selection, with ini files in the
 * site directory supplying the computer, workgroup and directory accounts. Pick creates and
 * initializes a picker, answers its modal dialog from a timer and turns the returned data object
 * into plain strings. The ini files have to be written before the dialog is shown. The test then
 * compares the class, path and name of the chosen entries, and covers cancelling and an unknown
 * class as well.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "platform/runtime/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/DsObjectPicker.h"
#include "tests/support/TestEnv.h"

namespace qm::ui {
namespace {

struct Picked {
  std::string cls, path, name;
};

// Shows the system's picker, chooses the entries whose text starts with one of `names` and
// presses OK (or cancels); returns what the data object delivers.
std::vector<Picked> Pick(uint32_t flType, uint32_t options, std::vector<QString> names, bool ok,
                         QStringList* offered = nullptr) {
  std::shared_ptr<DsObjectPicker> picker;
  Guid cls, iid;
  CLSIDFromString(kCLSID_DsObjectPicker, cls);
  CLSIDFromString(kIID_IDsObjectPicker, iid);
  EXPECT_EQ(CoCreateDsObjectPicker(cls, 3, iid, picker), kS_OK);
  DsScopeInitInfo scope;
  scope.flType = flType;
  scope.flBothModes = 0x3FF;
  scope.flDownlevel = 0x80000007u;
  DsInitInfo init;
  init.aDsScopeInfos.push_back(scope);
  init.flOptions = options;
  EXPECT_EQ(picker->Initialize(init), kS_OK);
  // InvokeDialog blocks until the dialog closes, so the answer is queued first and runs inside the
  // dialog's own event loop. The captured locals are still alive then.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dlg);
    auto* list = dlg->findChild<QListWidget*>("lstObjects");
    for (int i = 0; i < list->count(); ++i) {
      QString text = list->item(i)->text();
      if (offered) offered->push_back(text);
      // The two spaces after the name make the match end at the whole name: "amy" does not select
      // an entry for "amyx".
      for (const QString& n : names)
        if (text.startsWith(n + "  ")) list->item(i)->setSelected(true);
    }
    // Entries are already selected at this point even when cancelling, so an empty result then
    // comes from the cancel and not from a lack of choice.
    ok ? dlg->accept() : dlg->reject();
  });
  std::shared_ptr<DsDataObject> data;
  std::optional<int32_t> hr = picker->InvokeDialog(0, data);
  std::vector<Picked> out;
  // An empty optional also differs from kS_OK and then fails the check below; only a cancel,
  // kS_FALSE, may end here without data.
  if (hr != kS_OK) {
    EXPECT_EQ(hr, kS_FALSE);
    return out;
  }
  DsStgMedium medium;
  EXPECT_EQ(data->GetData({RegisterClipboardFormat("cfstr_dsop_ds_selection_list"), 1, -1, 1}, medium), kS_OK);
  for (const DsSelection& s : *medium.hGlobal->Lock())
    out.push_back({Utf16ToUtf8(s.pwzClass), Utf16ToUtf8(s.pwzADsPath), Utf16ToUtf8(s.pwzName)});
  return out;
}

TEST(DsObjectPickerTest, OffersTheComputersAndTheDirectorysUsersAndGroups) {
  EnsureApplication();
  test::WriteFile(test::SiteDir() / "site.ini", "[Computer]\r\nName=PC7\r\nLanGroup=WG\r\n");
  // The group has no line of its own: "PDS Admins" appears only as amy's value, yet is expected
  // among the entries as a group of CORP.
  test::WriteFile(test::SiteDir() / "directory.ini", "[CORP]\r\namy=PDS Admins\r\n");
  auto got = Pick(0x377, 3, {"amy", "PDS Admins"}, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].cls + " " + got[0].path + " " + got[0].name, "user WinNT://CORP/amy amy");
  EXPECT_EQ(got[1].cls + " " + got[1].path + " " + got[1].name, "group WinNT://CORP/PDS Admins PDS Admins");

  // The computer's own accounts carry the workgroup and the computer in their path.
  QStringList offered;
  // One name can pick two entries, since a user and a group may share it.
  got = Pick(0x1, 3, {"root"}, true, &offered);
  ASSERT_EQ(got.size(), 2u);  // the user root and the group root
  EXPECT_EQ(got[0].path, "WinNT://WG/PC7/root");
  for (const QString& t : offered) EXPECT_FALSE(t.startsWith("amy  ")) << t.toStdString();

  // Cancel delivers nothing; a wrong class is not made.
  EXPECT_TRUE(Pick(0x376, 3, {"amy"}, false).empty());
  std::shared_ptr<DsObjectPicker> picker;
  Guid wrong;
  EXPECT_EQ(CoCreateDsObjectPicker(wrong, 3, wrong, picker), kREGDB_E_CLASSNOTREG);
  EXPECT_FALSE(picker);
}

}  // namespace
}  // namespace qm::ui
