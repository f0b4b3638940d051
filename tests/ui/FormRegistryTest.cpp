/*
 * Checks the registry that hands out one object per form name, and the handler that runs once no
 * form is loaded. Constructions are counted in a shared counter; the second test unloads and loads
 * forms around event processing to see when the handler fires.
 */
#include "platform/ui/FormRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "tests/support/Raised.h"

using namespace qm::ui;

namespace {

int g_made = 0;

class frmProbe : public Form {
 public:
  frmProbe() : Form("frmProbe") { ++g_made; }
};

}  // namespace

TEST(FormRegistryTest, OneObjectPerNameMadeOnFirstUseAndKeptAcrossUnloads) {
  EnsureApplication();
  g_made = 0;
  RegisterForm("frmProbe", [] { return std::make_unique<frmProbe>(); });
  // Names match without regard to case or the trailing space, and asking whether a name is
  // registered builds nothing.
  EXPECT_TRUE(IsFormRegistered("FRMPROBE "));
  EXPECT_EQ(g_made, 0);
  Form& a = FormObject("frmprobe");
  EXPECT_EQ(a.objectName().toStdString(), "frmProbe");
  a.Load();
  a.Unload();
  Form& b = FormObjectAs<frmProbe>("frmProbe");
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(g_made, 1);

  // A new factory replaces the object of an unloaded form.
  RegisterForm("frmProbe", [] { return std::make_unique<frmProbe>(); });
  FormObject("frmProbe");
  EXPECT_EQ(g_made, 2);

  qm::Error e = qm::test::Failure([] { FormObject("frmNowhere"); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Form '%0%' not available|||frmNowhere");
}

TEST(FormRegistryTest, NoFormLoadedHandlerRunsOnlyWhenNothingWasLoadedAgainMeanwhile) {
  EnsureApplication();
  RegisterForm("frmProbe", [] { return std::make_unique<frmProbe>(); });
  Form first("frmFirst");
  int calls = 0;
  SetNoFormLoadedHandler([&] { ++calls; });
  // Unloading the last form and loading the next one within one handler keeps the program going.
  first.Load();
  first.Unload();
  FormObject("frmProbe").Load();
  // Unloading frmFirst left no form loaded, yet frmProbe is loaded before events run here, so
  // calls stays 0.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  FormObject("frmProbe").Unload();
  QElapsedTimer t;
  t.start();
  while (calls == 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  // The handler refers to the local calls, so it is cleared before that goes out of scope.
  SetNoFormLoadedHandler({});
}
