// The start of every console test program: one QApplication, offscreen, in
// a fresh temporary HOME, with the console's resources and event types set
// up as main() sets them up.
#pragma once

#include <QString>

namespace qvctest {

// Runs the program's GoogleTest tests and returns their exit status. Before
// Qt starts it sets QT_QPA_PLATFORM=offscreen and HOME (and XDG_RUNTIME_DIR)
// to a new temporary folder that is removed afterwards. extraStartup, when
// given, runs after the console's own start-up registrations: a program
// that tests a higher layer passes that layer's registration there.
int runGuiTests(int argc, char **argv, void (*extraStartup)() = nullptr);

// The HOME that the test main made.
QString testHome();

} // namespace qvctest
