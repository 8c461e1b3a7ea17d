// The console's start: from the command line to the event loop and back.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class Configuration;
class MainWindow;

// The window's place on a screen whose free area is available: seven
// eighths of its width and height, centred, measured from the desktop's
// origin.
QRect defaultWindowGeometry(const QRect &available);

// Restores the stored geometry when the settings ask for it; otherwise, or
// when none is stored, puts the window in its default place on the
// primary screen.
void placeMainWindow(MainWindow *window, Configuration *configuration);

// The password given with -p. main() takes it out of the argument list
// before Qt or ps can see it.
QString startupPassword();
// Takes the value of every -p out of argv (it becomes empty there) and
// keeps it for startupPassword().
void takePasswordArgument(int argc, char **argv);

// The whole run of the console; returns the exit code. afterShow, when
// given, runs once the window is shown, before the event loop starts.
int consoleMain(int argc, char **argv, const std::function<void(MainWindow *)> &afterShow = {});
