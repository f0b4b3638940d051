/*
 * Checks the rules for an entered name without a window, then drives the modal input box through
 * whole showings. Ask queues a script and opens the box; the script runs while ShowMe blocks, and
 * the caller's text changes when OK is accepted. Message boxes are answered from answers_ and
 * their texts collected in boxes_, so answers must be set before the click that needs them.
 */
#include "localisation/frmInputBox.h"

#include "platform/runtime/Error.h"
#include "platform/ui/Screen.h"
#include "tests/localisation/TranslationTestSupport.h"

namespace qm::test {
namespace {

TEST(InputBoxCheck, RefusedAndAcceptedTexts) {
  // The error carries the message and the forbidden characters parted by three bars; the message
  // box shows them as one sentence.
  const std::string special = std::string(kMsgNameSpecialChars) + "|||\\/:*?\"<>|";
  const struct {
    // The value 1 turns the character check on, while 2 and -1 let a:b through. Text made of
    // blanks counts as empty, but blanks around or inside a name are fine.
    std::string text;
    int16_t checkSpecialChars;
    bool allowEmpty;
    std::string error;  // "" when accepted
  } cases[] = {
      {"a:b", 1, false, special},
      {"..\\x", 1, false, special},
      {"a:b", 2, false, ""},
      {"a:b", -1, false, ""},
      {" x ", 1, false, ""},
      {"a b", 1, false, ""},
      {"", 1, false, std::string(kMsgEmptyValue)},
      {"   ", 0, false, std::string(kMsgEmptyValue)},
      {"   ", 1, true, ""},
      {"", 0, true, ""},
  };
  for (const auto& c : cases) {
    // Stays empty when nothing is thrown, which is how an accepted text matches its case.
    std::string error;
    try {
      CheckInputBoxText(c.text, c.checkSpecialChars, c.allowEmpty);
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrOwn);
      error = e.Description();
    }
    EXPECT_EQ(error, c.error) << "'" << c.text << "' " << c.checkSpecialChars;
  }
}

class InputBox : public TranslationTest {
 protected:
  // Shows the box with `script` running while it is up.
  bool Ask(std::string& value, const std::string& prompt, int16_t maxLength, int16_t check, bool allowEmpty,
           std::function<void(frmInputBox&)> script) {
    // Queued before ShowMe, which does not return until the box is closed.
    WhenModal([this, script] {
      auto* box = dynamic_cast<frmInputBox*>(ui::FindForm("frmInputBox"));
      ASSERT_NE(box, nullptr);
      script(*box);
      // A script that leaves the box open ends in Cancel, so the test cannot hang.
      if (box->IsLoaded()) box->cmdCancel.click();
    });
    bool ok = false;
    if (!box_) box_ = std::make_unique<frmInputBox>();  // one window for all showings
    box_->ShowMe(value, prompt, maxLength, check, false, allowEmpty, ok);
    return ok;
  }
  std::unique_ptr<frmInputBox> box_;
};

TEST_F(InputBox, RefusesForbiddenCharactersAndKeepsBlanks) {
  answers_ = {1};
  std::string value = "old";
  // The box must show the default pointer while it is up and bring the hourglass back afterwards.
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  const bool ok = Ask(value, "", 0, 1, false, [&](frmInputBox& box) {
    EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerDefault);
    EXPECT_EQ(box.lblCaption.Caption(), "Input a new name please:");
    EXPECT_EQ(box.UniCaption1.Caption(), "Input Box");
    EXPECT_EQ(box.txtName.Text(), "old");
    EXPECT_EQ(box.txtName.SelLength(), 3);  // typing replaces the default
    box.txtName.SetText("a:b");
    box.cmdOK.click();
    // The refusal must have come before its text is read from the list.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "The name cannot contain any of the following characters: \\/:*?\"<>|");
    EXPECT_TRUE(box.IsLoaded());
    EXPECT_EQ(box.txtName.Text(), "a:b");
    box.txtName.SetText(" x ");
    box.cmdOK.click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, " x ");
  EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerHourglass);
  // The pointer is shared by the whole application, so it is reset for later tests.
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  EXPECT_NE(Ini(ConfigIni(), "frmInputBox", "Top"), "");  // the position is kept
}

TEST_F(InputBox, EmptyRefusedWhenAskedCancelKeepsTheValue) {
  answers_ = {1};
  std::string value = "keep";
  bool ok = Ask(value, "Language name:", 4, 0, false, [&](frmInputBox& box) {
    EXPECT_EQ(box.lblCaption.Caption(), "Language name:");
    EXPECT_EQ(box.txtName.maxLength(), 4);
    box.txtName.SetText("   ");
    box.cmdOK.click();
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Empty value is not allowed"}));
    // The script ends here without OK. Ask cancels, and this edit must not reach value.
    box.txtName.SetText("edit");
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, "keep");

  // The next showing starts from the designed prompt and accepts blanks when allowed.
  ok = Ask(value, "", 0, 0, true, [&](frmInputBox& box) {
    EXPECT_EQ(box.lblCaption.Caption(), "Input a new name please:");
    // The same window is shown again, so the limit of 4 has to go: a maximum of 0 puts back Qt's
    // default of 32767.
    EXPECT_EQ(box.txtName.maxLength(), 32767);
    box.txtName.SetText("  ");
    box.cmdOK.click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, "  ");
}

TEST_F(InputBox, PromptIsTranslated) {
  // Stored before StartIn, so the texts are there when the language is loaded.
  Text("Language name:", "Name der Sprache:");
  Text("Cancel", "Abbrechen");
  StartIn("German");
  std::string value;
  Ask(value, "Language name:", 0, 1, false, [&](frmInputBox& box) {
    EXPECT_EQ(box.lblCaption.Caption(), "Name der Sprache:");
    EXPECT_EQ(box.cmdCancel.Caption(), "Abbrechen");
    EXPECT_TRUE(box.UniCaption1.FontBold());
  });
}

}  // namespace
}  // namespace qm::test
