// Scenes for people to look at: each makes a widget that scripts/screenshots
// shows on a virtual display and saves as build/screenshots/<name>.png.
// A scene file registers its scenes with a static Scene object:
//
//   static qvcshots::Scene aboutDialog("about_dialog", [] { return new AboutDialog(nullptr, {}); });
#pragma once

#include <QWidget>

#include <functional>

namespace qvcshots {

struct Scene {
    Scene(const char *name, std::function<QWidget *()> make);
};

} // namespace qvcshots
