#pragma once

class QWidget;

// The application object of a program with windows.
namespace qm::ui {

// Creates the QApplication when there is none yet (programs call it first in main, GUI tests before
// their first form) and installs the window-message pump.
void EnsureApplication();

// Points qm::Pump at QCoreApplication::processEvents. EnsureApplication does this itself.
void InstallPump();

// The active top-level window of a program with windows; nullptr without one (or without a
// QApplication, as in console programs).
QWidget* ActiveWindow();

}  // namespace qm::ui
