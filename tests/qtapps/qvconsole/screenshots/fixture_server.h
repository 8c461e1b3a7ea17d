// qvtestserver with the console's catalogue and a sys connection to it, for
// the scenes that show what the object model loads. Every scene file keeps
// its own, so what one scene loads or changes never shows in another.
#pragma once

#include <QString>
#include <QStringList>

#include <sql.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qtapps/qvconsole/meta/recording_callbacks.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

class Database;
class DatabaseView;
class DataItemTree;
class MainWindow;
class Metadata;
class QMenu;
class QTabWidget;
class QTreeWidgetItem;

namespace qvcshots {

struct FixtureServer
{
    std::unique_ptr<qvts::TestServerProcess> process;
    std::unique_ptr<qvtest::OdbcConfig> odbc;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    metatest::RecordingCallbacks callbacks;

    // Starts the server (with further switches when given) and connects;
    // the connection's root once its set-up has ended, or null when the
    // server did not start.
    Metadata *start(const std::vector<std::string> &switches = {});
    // Starts the server and a main window (on a HOME of the scenes' own)
    // that shows the connection's tree once its set-up has ended; root
    // stays null, and the window empty, when the server did not start.
    MainWindow *startWindow();
    // Hands the connection to the window's database view and fills the
    // status bar as a connection made through the dialog does.
    void showIn(MainWindow *window);

    Metadata *root = nullptr;
    // Who the connection logs in as, and further switches of the server
    // that startWindow starts.
    QString user = QStringLiteral("sys");
    QString password = QStringLiteral("sys");
    std::vector<std::string> windowSwitches;
};

// Lets the event loop run until done() or ten seconds have passed.
void waitUntil(const std::function<bool()> &done, int milliseconds = 10000);

// The child entry with that text, once it has come (within ten seconds),
// expanded; null when it does not come.
QTreeWidgetItem *expandChild(QTreeWidgetItem *parent, const QString &text);

// Lets late answers (the busy indicator's end, a second item) arrive.
void settle(int milliseconds = 800);

// Opens path's last entry by a double click in the object tree, each entry
// on the way expanded (an empty path: the connection's own entry); the
// inspector it opened, or null.
QTabWidget *openByPath(DatabaseView *dbView, DataItemTree *tree, const QStringList &path);

// Runs `open`, which shows a menu modally: the menu is closed as soon as it
// is up (on a display busy with the scenes before, not always at the first
// turn of its loop) and given back with the entries it had, or null.
QMenu *menuOpenedBy(const std::function<void()> &open);

} // namespace qvcshots
