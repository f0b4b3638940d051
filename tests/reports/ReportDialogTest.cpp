/*
 * Checks how the report dialog reads, shows and saves its choices, and the rules behind them. The
 * plain tests call those rules directly with tables of texts. The window tests go through the real
 * form: Store writes to the user's INI file, WithDialog opens the form, waits until the choices
 * are restored and runs the step, and Stored reads what was saved. Choices to be restored must
 * therefore be stored before WithDialog is called.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/FileOperationModule.h"
#include "core/Options.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Path.h"
#include "tests/reports/ReportFixture.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// Format and scope words ignore case and surrounding blanks, and an unknown word falls back: to
// PDF for the format, to only the selected clashes for the scope.
TEST(ReportDialogTest, StoredChoicesAreReadBackByTheirRules) {
  const std::pair<const char*, ReportType> formats[] = {{"Excel", ReportType::Excel},
                                                        {"  EXCEL  ", ReportType::Excel},
                                                        {"word", ReportType::Word},
                                                        {" Html", ReportType::HTML},
                                                        {"ClashPerArea", ReportType::ClashPerArea},
                                                        {"ACCESS ", ReportType::Access},
                                                        {"PDF", ReportType::PDF},
                                                        {"", ReportType::PDF},
                                                        {"xls", ReportType::PDF}};
  for (const auto& [text, type] : formats) EXPECT_EQ(StoredReportType(text), type) << text;
  for (const auto& [text, all] :
       {std::pair{"All", true}, {" ALL ", true}, {"OnlySelected", false}, {"", false}, {"every", false}})
    EXPECT_EQ(StoredReportAll(text), all) << text;
  // Stricter than the words above: nothing is trimmed or converted, so " 1" and "01" both count as
  // off.
  for (const auto& [text, on] :
       {std::pair{"1", true}, {"0", false}, {" 1", false}, {"1 ", false}, {"yes", false}, {"", false}, {"01", false}})
    EXPECT_EQ(StoredTemplateFlag(text), on) << text;
  // Whatever isn't a whole number from 1 to 1000 silently becomes 1000. Both limits are taken as
  // they are.
  for (const auto& [text, shown] : {std::pair{"0", "1000"},
                                    {"1001", "1000"},
                                    {"99999", "1000"},
                                    {"1.5", "1000"},
                                    {"1,5", "1000"},
                                    {"abc", "1000"},
                                    {"", "1000"},
                                    {"-5", "1000"},
                                    {"250", "250"},
                                    {"1", "1"},
                                    {"1000", "1000"}})
    EXPECT_EQ(StoredClashesPerFile(text), shown) << text;
  // The word written for a type must lead back to the same type, or the dialog would restore
  // another choice than the one saved.
  for (ReportType t : {ReportType::Excel, ReportType::Word, ReportType::HTML, ReportType::PDF, ReportType::Access,
                       ReportType::ClashPerArea})
    EXPECT_EQ(StoredReportType(ReportFormatWord(t)), t);
}

TEST(ReportDialogTest, ProposedNamesAndTheClashesPerFileCheck) {
  const double at = MakeDate(2024, 1, 31, 15, 45, 2);
  // The clash number goes into the name when the second argument is true, the number isn't empty
  // and the type isn't ClashPerArea. The following lines break one of these conditions at a time,
  // and blanks around the number are dropped.
  EXPECT_EQ(DefaultReportFileName("P", true, "4711", ReportType::Excel, "u", at), "P_clash_4711_u_2024-01-31_154502");
  EXPECT_EQ(DefaultReportFileName("P", true, " 4711 ", ReportType::PDF, "u", at), "P_clash_4711_u_2024-01-31_154502");
  EXPECT_EQ(DefaultReportFileName("P", true, "4711", ReportType::ClashPerArea, "u", at), "P_u_2024-01-31_154502");
  EXPECT_EQ(DefaultReportFileName("P", true, "", ReportType::Excel, "u", at), "P_u_2024-01-31_154502");
  EXPECT_EQ(DefaultReportFileName("P", false, "4711", ReportType::Excel, "u", at), "P_u_2024-01-31_154502");
  // Each part of the date and time is padded to two digits, so 9:05:07 becomes 090507 and names
  // keep one length.
  EXPECT_EQ(DefaultReportFileName("P", false, "", ReportType::Word, "u", MakeDate(2024, 12, 1, 9, 5, 7)),
            "P_u_2024-12-01_090507");

  EXPECT_EQ(CheckClashesPerFile("1"), 1);
  EXPECT_EQ(CheckClashesPerFile("1000"), 1000);
  const std::string notCorrect = "Max clashes per file: '%0%' is not correct";
  const std::string outside = notCorrect + ". Please enter the value between 1 and 1000.";
  // Unlike a stored value, typed text raises an error. Text that isn't a whole number, empty
  // included, gets the short message; a whole number outside the limits gets the one that names
  // them.
  for (const auto& [text, message] : {std::pair{"abc", notCorrect},
                                      {"1.5", notCorrect},
                                      {"1,5", notCorrect},
                                      {"", notCorrect},
                                      {"0", outside},
                                      {"1001", outside},
                                      {"99999", outside}}) {
    const Error e = Failure([&] { CheckClashesPerFile(text); });
    EXPECT_EQ(e.Number(), 1) << text;
    // The description carries the template with %0% still in it and the value after "|||"; they
    // are not merged at this point.
    EXPECT_EQ(e.Description(), message + "|||" + text) << text;
  }
}

TEST(ReportDialogTest, AnOutputFileHeldByAWriterOfAnotherProcessIsInUse) {
  const std::filesystem::path dir = MakeScratchDir("free");
  EXPECT_TRUE(IsOutputFileFree(fs::ToWindowsPath(dir / "missing.xls")));
  WriteFile(dir / "held.xls", "x");
  const std::string held = fs::ToWindowsPath(dir / "held.xls");
  EXPECT_TRUE(IsOutputFileFree(held));

  // The pipe tells the parent when the child holds the lock. Without it the check could run before
  // the lock is taken and find the file free.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::WriterLock lock(dir / "held.xls");
    char c = 1;
    (void)!write(ready[1], &c, 1);
    ::sleep(30);
    // Leaves without running the exit handlers or flushing the buffers copied from the parent,
    // which belong to the test program.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_FALSE(IsOutputFileFree(held));
  ::kill(child, SIGKILL);
  // Waits until the child is really gone, since its lock ends with it; the last check could
  // otherwise still find the file in use.
  waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(IsOutputFileFree(held));
}

class ReportDialogWindowTest : public ReportFixture {};

TEST_F(ReportDialogWindowTest, ReportDialogRestoresTheStoredChoices) {
  Start();
  // Nothing stored: PDF and only the selected clashes.
  ASSERT_TRUE(WithDialog([](frmOutput& d) {
    EXPECT_EQ(d.UniCaption1.Caption(), "Report clashes");
    EXPECT_EQ(d.ChosenType(), ReportType::PDF);
    EXPECT_TRUE(d.optReportOnlySelected.Value());
    EXPECT_FALSE(d.optClashesPerArea.Enabled());
    EXPECT_FALSE(d.chkTemplate.Enabled());
    EXPECT_FALSE(d.Frame2.Enabled());
    EXPECT_EQ(d.txtMaxPagesCount.Text(), "1000");
  }));
  // Opening the dialog is enough to write the defaults back; nothing was clicked.
  EXPECT_EQ(Stored("ReportFormat"), "PDF");
  EXPECT_EQ(Stored("ReportClashes"), "OnlySelected");

  // Capitals and blanks, all clashes, a template flag that is not exactly "1".
  Store("ReportFormat", "  EXCEL ");
  Store("ReportClashes", " all ");
  Store("UseTemplate", "yes");
  ASSERT_TRUE(WithDialog([](frmOutput& d) {
    EXPECT_EQ(d.ChosenType(), ReportType::Excel);
    EXPECT_TRUE(d.optReportAll.Value());
    EXPECT_TRUE(d.optClashesPerArea.Enabled());
    EXPECT_TRUE(d.chkTemplate.Enabled());
    // The stored "yes" leaves the box unchecked but usable, because type and scope allow a
    // template. The browse button stays disabled until the box is checked.
    EXPECT_EQ(d.chkTemplate.Value(), 0);
    EXPECT_TRUE(d.Frame2.Enabled());
    EXPECT_FALSE(d.cmdSelect.Enabled());
  }));
  // The restored type is saved again in its standard spelling, without the blanks and capitals.
  EXPECT_EQ(Stored("ReportFormat"), "Excel");

  // The per-area type restored, then cleared by the scope: no type stays chosen.
  Store("ReportFormat", "ClashPerArea");
  Store("ReportClashes", "OnlySelected");
  ASSERT_TRUE(WithDialog([this](frmOutput& d) {
    EXPECT_EQ(d.ChosenType(), ReportType::None);
    EXPECT_FALSE(d.optClashesPerArea.Enabled());
    SelectFirst(1);
    // An answer is ready for the save dialog, so if OK got that far a report could be written. The
    // empty dialogs list below shows that the missing type stops it earlier, and the form stays
    // open.
    dialogAnswer = fs::ToWindowsPath(out / "none.xls");
    d.cmdOK.click();
    EXPECT_TRUE(d.IsLoaded());
  }));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().prompt, "Please select first report type");
  EXPECT_TRUE(dialogs.empty());

  // An unknown word is PDF; offline there is no PDF and no type is chosen.
  Store("ReportFormat", "Lotus");
  ASSERT_TRUE(WithDialog([](frmOutput& d) { EXPECT_EQ(d.ChosenType(), ReportType::PDF); }));
  Store("ReportFormat", "PDF");
  // Makes the project offline. The PDF option is then disabled and a stored PDF choice isn't
  // replaced by another type, while Access can still be restored.
  SetProjectSchemaExists(false);
  ASSERT_TRUE(WithDialog([](frmOutput& d) {
    EXPECT_FALSE(d.optPDFSave.Enabled());
    EXPECT_EQ(d.ChosenType(), ReportType::None);
  }));
  Store("ReportFormat", "Access");
  ASSERT_TRUE(WithDialog([](frmOutput& d) { EXPECT_EQ(d.ChosenType(), ReportType::Access); }));
  SetProjectSchemaExists(true);

  // Clashes per file: only whole numbers from 1 to 1000 are taken.
  for (const auto& [stored, shown] : {std::pair{"0", "1000"},
                                      {"1001", "1000"},
                                      {"99999", "1000"},
                                      {"1.5", "1000"},
                                      {"1,5", "1000"},
                                      {"abc", "1000"},
                                      {"250", "250"}}) {
    // The value is read when the form opens, so each one needs a dialog of its own.
    Store("ClashesPerFile", stored);
    ASSERT_TRUE(
        WithDialog([shown = std::string(shown)](frmOutput& d) { EXPECT_EQ(d.txtMaxPagesCount.Text(), shown); }));
  }
}

TEST_F(ReportDialogWindowTest, ReportDialogTemplateBoxFollowsTheTypeAndFallsBackToTheProgramsTemplate) {
  Start();
  const std::string seed = AddBackslash(GetProgramFolder()) + "Seed\\Template.xls";
  std::filesystem::create_directories(fs::ToHostPath(seed).parent_path());
  WriteFile(fs::ToHostPath(seed), "template");
  // This file is never created, so checking the box must fall back to the seed template.
  Store("TemplateFileExcel", fs::ToWindowsPath(out / "gone.xls"));
  Store("ReportClashes", "All");
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    d.optExport2Excel.click();
    d.chkTemplate.click();
    EXPECT_EQ(d.txtTemplateFile.Text(), seed);
    // The fallback path is saved too, not just shown, and replaces the stored path that led
    // nowhere.
    EXPECT_EQ(Stored("TemplateFileExcel"), seed);
    EXPECT_EQ(Stored("UseTemplate"), "1");
    EXPECT_TRUE(d.cmdSelect.Enabled());
    EXPECT_TRUE(d.cmdOpen.Enabled());

    // Access leaves the box as it was; Word, HTML and PDF clear and disable it.
    d.optAccess.click();
    EXPECT_EQ(d.chkTemplate.Value(), 1);
    EXPECT_TRUE(d.chkTemplate.Enabled());
    EXPECT_TRUE(d.Frame2.Enabled());
    for (ui::UniOption* option : {&d.optExport2Word, &d.optHTML, &d.optPDFSave}) {
      // Returning to Excel before each type checks the box again, so every pass starts from the
      // same state.
      d.optExport2Excel.click();
      EXPECT_EQ(d.chkTemplate.Value(), 1);  // stored "1" restores it
      option->click();
      EXPECT_EQ(d.chkTemplate.Value(), 0) << option->Name();
      EXPECT_FALSE(d.chkTemplate.Enabled()) << option->Name();
      EXPECT_FALSE(d.Frame2.Enabled()) << option->Name();
      EXPECT_EQ(d.txtTemplateFile.Text(), "");
    }
    // Clearing the box through the type leaves the stored flag at "1", which is why Excel could
    // restore it. The scope change below does store "0".
    EXPECT_EQ(Stored("UseTemplate"), "1");

    // Only selected clears the box, also for Excel; it can be checked again.
    d.optExport2Excel.click();
    d.optReportOnlySelected.click();
    EXPECT_EQ(d.chkTemplate.Value(), 0);
    EXPECT_EQ(Stored("UseTemplate"), "0");
    d.chkTemplate.click();
    EXPECT_EQ(d.chkTemplate.Value(), 1);

    // Without the program's template the path stays empty.
    d.chkTemplate.click();
    // Removed while the box is unchecked. The next click then finds neither the stored file nor
    // the seed, and the text stays empty.
    std::filesystem::remove(fs::ToHostPath(seed));
    Store("TemplateFileExcel", fs::ToWindowsPath(out / "gone.xls"));
    d.chkTemplate.click();
    EXPECT_EQ(d.txtTemplateFile.Text(), "");

    // Browse starts in the path's folder and takes the chosen file.
    d.txtTemplateFile.SetText(fs::ToWindowsPath(out / "mine.xls"));
    // Earlier entries are cleared so that the count of one belongs to this click.
    dialogs.clear();
    dialogAnswer = fs::ToWindowsPath(out / "chosen.xls");
    d.cmdSelect.click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, ui::DialogKind::Open);
    // The start folder is taken from the path in the box and ends with a backslash. The file
    // mine.xls itself doesn't exist.
    EXPECT_EQ(dialogs[0].initDir, fs::ToWindowsPath(out) + "\\");
    EXPECT_EQ(dialogs[0].filter, "Excel workbook (*.xls)|*.xls");
    EXPECT_EQ(d.txtTemplateFile.Text(), dialogAnswer);
    EXPECT_EQ(Stored("TemplateFileExcel"), dialogAnswer);
    // An empty answer stands for a cancelled dialog, which must keep the path chosen before.
    dialogAnswer.clear();
    d.cmdSelect.click();
    EXPECT_EQ(d.txtTemplateFile.Text(), fs::ToWindowsPath(out / "chosen.xls"));

    // The request ends in the fixture's shell handler, which records the file name and starts no
    // program.
    d.cmdOpen.click();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), fs::ToWindowsPath(out / "chosen.xls"));
  }));
}

}  // namespace
}  // namespace qm::test
