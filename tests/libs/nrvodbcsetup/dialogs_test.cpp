// The data-source dialog and its advanced settings, answered through timers.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <fstream>

#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/gui_util.h"
#include "libs/nrvodbcsetup/setup_test_util.h"
#include "support/file_dialog.h"

using namespace guitest;
using setuptest::attributes;
using setuptest::Keys;

namespace {

// Drives the data-source dialog and its advanced dialog through numeric control ids, then compares
// what they saved in the profile files. The helpers find widgets named "ctl" plus the id. A modal
// dialog blocks its caller, so each test queues a handler first and then makes the call or click
// that opens the dialog; the handler runs from a timer inside the dialog's event loop. It ends by
// pressing button 1 to accept or 2 to cancel, which lets the blocked call return.
void setText(QWidget *dialog, int id, const QString &text)
{
    // Searched without control(), because finding no QLineEdit is not yet an error: the id may
    // belong to a plain-text edit. Only when that is missing too does control() fail the test.
    if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("ctl%1").arg(id)))
        edit->setText(text);
    else if (auto *plain = control<QPlainTextEdit>(dialog, id))
        plain->setPlainText(text);
}

QString text(QWidget *dialog, int id)
{
    if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("ctl%1").arg(id)))
        return edit->text();
    // An id that fits neither kind of edit fails the test and reads as an empty string, so no null
    // pointer is followed.
    auto *plain = control<QPlainTextEdit>(dialog, id);
    return plain ? plain->toPlainText() : QString();
}

// Serves check boxes and radio buttons alike, since both derive from QAbstractButton. A missing
// control fails the test and counts as unchecked.
bool checked(QWidget *dialog, int id)
{
    auto *b = control<QAbstractButton>(dialog, id);
    return b && b->isChecked();
}

// Sets the state outright instead of toggling it, so asking for the present state changes nothing.
// Qt emits toggled() for a change made this way but not clicked(), so enable rules tested through
// it must react to toggled().
void setChecked(QWidget *dialog, int id, bool on)
{
    if (auto *b = control<QAbstractButton>(dialog, id))
        b->setChecked(on);
}

// Qt reports a widget as disabled when its parent is, so this tells whether the user could use the
// control at that moment.
bool enabled(QWidget *dialog, int id)
{
    QWidget *w = control(dialog, id);
    return w && w->isEnabled();
}

// Gives each test empty profiles, an existing key file and a visible parent window. The profile
// readers go to disk on each call, so a check made after configure() sees what was really saved.
class SetupDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        setuptest::reset_profiles("");
        // The file has to exist, because the dialog refuses a private key path that it cannot
        // find.
        keyFile = setuptest::config().path("id_rsa");
        std::ofstream(keyFile) << "key\n";
        // NewDataSourceWritesEveryKey depends on this position near the corner: it expects the
        // setup code to move the window to (100, 100).
        window.setGeometry(10, 20, 300, 200);
        window.show();
    }
    // ConfigDSN with a window; the handler answers dialog 1001.
    bool configure(WORD request, const std::string &attrs, std::function<void(QWidget *)> handler)
    {
        // Must come before ConfigDSN, which returns only after the dialog has closed. A handler
        // that presses neither button leaves the call blocked.
        onDialog("dlg1001", handler);
        return ConfigDSN(&window, request, "Brenvik QV7", attrs.c_str());
    }
    // A missing section comes back as an empty map, the same as an empty section, so tests for
    // absence use count() on the sections instead.
    Keys section(const std::string &name) { return setuptest::read_ini(setuptest::odbc_ini_path())[name]; }
    Keys servers() { return setuptest::read_ini(setuptest::nrv_ini_path())["Servers"]; }

    QWidget window;
    std::string keyFile;
};

// Checks the defaults shown for a new data source, then compares the complete saved section, so
// that an extra key fails the test as much as a missing one.
TEST_F(SetupDialogs, NewDataSourceWritesEveryKey)
{
    // Filled inside the handler, because the dialog is gone by the time configure() returns.
    QPoint placed;
    bool ok = configure(ODBC_ADD_DSN, attributes({}), [&](QWidget *d) {
        placed = d->pos();
        EXPECT_EQ(d->windowTitle(), "Brenvik ODBC Driver Setup");
        EXPECT_EQ(text(d, 1101), "");
        EXPECT_EQ(text(d, 1109), "");
        EXPECT_EQ(text(d, 1111), "3");
        EXPECT_TRUE(checked(d, 1105));
        EXPECT_FALSE(checked(d, 1107));
        EXPECT_TRUE(checked(d, 1113));
        EXPECT_FALSE(checked(d, 1114));  // no clear-text fallback for a new data source
        EXPECT_FALSE(checked(d, 1137));
        // The key file field and its browse button are off because 1137 is unticked.
        EXPECT_FALSE(enabled(d, 1116));
        EXPECT_FALSE(enabled(d, 1139));
        setText(d, 1101, "sales");
        setText(d, 404, "Sales DB");
        // The first host has no port and the second has one, so ServerPort2=7000 is expected below
        // but no ServerPort1.
        setText(d, 1109, "h1, h2:7000");
        setText(d, 1111, "5");
        // With 1106 and 1107 on, ForceConnect and RandomServerAddress are both saved as Y.
        setChecked(d, 1106, true);
        setChecked(d, 1107, true);
        click(d, 1);
    });
    EXPECT_TRUE(ok);
    // The parent is moved away from the screen's corner, the dialog opens beside it.
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    // The dialog stands 30 pixels right of and below the moved parent: 100 + 30 = 130 both ways.
    EXPECT_EQ(placed, QPoint(130, 130));
    // Settings left alone are written with their defaults. Values whose check box stays off, such
    // as the private key or the cursor cache size, get no key at all.
    Keys expected = {{"Driver", "Brenvik QV7"},
                     {"Description", "Sales DB"},
                     {"ServerAddress1", "h1"},
                     {"ServerAddress2", "h2"},
                     {"ServerPort2", "7000"},
                     {"Timeout", "5"},
                     {"ForceConnect", "Y"},
                     {"RandomServerAddress", "Y"},
                     {"SSLEnabled", "Y"},
                     {"SSLAllowFallback", "N"},
                     {"QV7TrimTrailingSpaces", "Y"},
                     {"QV7PreserveCursors", "N"},
                     {"QV7UseAtNow", "Y"},
                     {"QV7ReportStrBytesInChars", "N"},
                     {"QV7ODBCDbg", "N"},
                     {"QV7ODBCDbgAppend", "N"},
                     {"QV7AcceptLongVarchar", "Y"}};
    EXPECT_EQ(section("sales"), expected);
    EXPECT_EQ(servers(), (Keys{{"sales", "Sales DB"}}));
}

// Renaming must remove the old section and its line in the Servers list, while values not touched
// in the dialog move to the new name.
TEST_F(SetupDialogs, ExistingDataSourceShownAndRenamed)
{
    // Uses the unnumbered ServerAddress and ServerPort. They are shown as "plain:7001" and saved
    // again as ServerAddress1 and ServerPort1.
    setuptest::reset_profiles("[old]\nDriver=Brenvik QV7\nServerAddress=plain\nServerPort=7001\nTimeout=0\n"
                              "SSLEnabled=N\nRandomServerAddress=Y\nForceConnect=Y\nPrivateKey=" +
                                  keyFile + "\n",
                              "[Servers]\nold=old\n");
    bool ok = configure(ODBC_CONFIG_DSN, attributes({"DSN=old"}), [&](QWidget *d) {
        EXPECT_EQ(text(d, 1101), "old");
        EXPECT_EQ(text(d, 1109), "plain:7001");
        EXPECT_EQ(text(d, 1111), "0");
        EXPECT_TRUE(checked(d, 1106));
        EXPECT_TRUE(checked(d, 1107));
        EXPECT_FALSE(checked(d, 1113));
        EXPECT_TRUE(checked(d, 1114));  // an existing data source keeps the driver's default
        // Ticked because the section holds a PrivateKey, which also makes the file field usable.
        EXPECT_TRUE(checked(d, 1137));
        EXPECT_EQ(text(d, 1116).toStdString(), keyFile);
        EXPECT_TRUE(enabled(d, 1116));
        setText(d, 1101, "new");
        click(d, 1);
    });
    EXPECT_TRUE(ok);
    setuptest::Sections ini = setuptest::read_ini(setuptest::odbc_ini_path());
    EXPECT_EQ(ini.count("old"), 0u);
    Keys renamed = ini["new"];
    // The old section had no Description, so the new name serves as one.
    EXPECT_EQ(renamed["Description"], "new");
    EXPECT_EQ(renamed["ServerAddress1"], "plain");
    EXPECT_EQ(renamed["ServerPort1"], "7001");
    EXPECT_EQ(renamed.count("ServerAddress"), 0u);
    EXPECT_EQ(renamed["PrivateKey"], keyFile);
    // Zero is a valid timeout and must not turn into the default of 3.
    EXPECT_EQ(renamed["Timeout"], "0");
    EXPECT_EQ(renamed["SSLAllowFallback"], "Y");
    EXPECT_EQ(servers(), (Keys{{"new", "new"}}));
}

// The list typed in replaces the stored servers as a whole. Keys left from a longer old list would
// otherwise add servers that the user had removed.
TEST_F(SetupDialogs, AddressListReplacesEveryOlderServerKey)
{
    setuptest::reset_profiles("[qv]\nDriver=Brenvik QV7\nServerAddress1=a\nServerPort1=1\nServerAddress2=b\n"
                              "ServerAddress3=c\nServerPort3=3\nServerAddress=plain\n");
    bool ok = configure(ODBC_CONFIG_DSN, attributes({"DSN=qv"}), [&](QWidget *d) {
        // Only the numbered entries are listed, not the plain ServerAddress, and b shows no colon
        // because it has no stored port.
        EXPECT_EQ(text(d, 1109), "a:1, b, c:3");
        setText(d, 1109, "first, second:7000");
        click(d, 1);
    });
    EXPECT_TRUE(ok);
    Keys keys = section("qv");
    EXPECT_EQ(keys["ServerAddress1"], "first");
    // The old value was 1 and "first" is given without a port, so a key left here would pair the
    // new host with the old port.
    EXPECT_EQ(keys.count("ServerPort1"), 0u);
    EXPECT_EQ(keys["ServerAddress2"], "second");
    EXPECT_EQ(keys["ServerPort2"], "7000");
    EXPECT_EQ(keys.count("ServerAddress3"), 0u);
    EXPECT_EQ(keys.count("ServerPort3"), 0u);
    EXPECT_EQ(keys.count("ServerAddress"), 0u);
}

// The first dialog checks that OK follows the name and that the key file controls follow 1137. The
// second shows that the name "default" locks both name and description.
TEST_F(SetupDialogs, EnableRules)
{
    configure(ODBC_ADD_DSN, attributes({"DSN=x"}), [&](QWidget *d) {
        EXPECT_EQ(control<QLineEdit>(d, 1101)->maxLength(), 32);
        EXPECT_EQ(control<QLineEdit>(d, 404)->maxLength(), 255);
        // The name was "x", so this is a real change and the edit emits textChanged at once; OK
        // can be checked on the next line.
        setText(d, 1101, "");
        EXPECT_FALSE(enabled(d, 1));
        setText(d, 1101, "y");
        EXPECT_TRUE(enabled(d, 1));
        setChecked(d, 1137, true);
        EXPECT_TRUE(enabled(d, 1116));
        EXPECT_TRUE(enabled(d, 1139));
        setChecked(d, 1137, false);
        EXPECT_FALSE(enabled(d, 1116));
        EXPECT_FALSE(enabled(d, 1139));
        // This dialog is only looked at, so it is left through Cancel and nothing is saved.
        click(d, 2);
    });
    bool ok = configure(ODBC_ADD_DSN, attributes({"DSN=default"}), [&](QWidget *d) {
        EXPECT_FALSE(enabled(d, 1101));
        EXPECT_FALSE(enabled(d, 404));
        // Neither locked field stops the save: with an address given, OK stores the section under
        // "default".
        setText(d, 1109, "h");
        click(d, 1);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(section("default")["ServerAddress1"], "h");
}

// Each case enters one bad value and expects its message, a dialog that stays open, and a false
// result once Cancel is pressed.
TEST_F(SetupDialogs, ValidationMessagesKeepTheDialogOpen)
{
    const std::string invalidList =
        "The address list is invalid. It must be a non-empty list of IP addresses, each optionally followed by a "
        "colon and a port number, separated by commas.\n\ne.g. 192.168.10.1, 192.168.10.2:6550, 192.168.10.3";
    const std::string badTimeout = "Timeout value must be a non-negative integer.";
    // In each row the other fields are valid, so the message can only come from the one under
    // test. The timeout rows use address "h", for example, and the address rows use timeout "0".
    struct Case {
        const char *name, *key, *timeout, *addresses;
        bool useKey;
        std::string text, caption;
    } cases[] = {
        {"", "", "3", "h", false, "The data source name may not be blank.", "No data source name"},
        {"x", "", "3", "h", true,
         "If you have key authentication enabled, you must specify the name of your private key file.",
         "No private key given"},
        {"x", "/nonexistent/key", "3", "h", true,
         "The private key file could not be found. Check that the file name is correct and that you have "
         "permission to read it.",
         "Private key file not found"},
        {"x", "", "-1", "h", false, badTimeout, "Invalid settings"},
        {"x", "", "", "h", false, badTimeout, "Invalid settings"},
        {"x", "", "3x", "h", false, badTimeout, "Invalid settings"},
        {"x", "", "0", "h:", false, invalidList, "Invalid address list"},
        {"x", "", "0", "h:port", false, invalidList, "Invalid address list"},
        {"x", "", "0", "", false, invalidList, "Invalid address list"},
        {"a[b]", "", "0", "h", false, "a[b] cannot be used as a data source name.", "Brenvik QV7 ODBC Driver Setup"},
    };
    for (const Case &c : cases) {
        Message seen;
        bool stillOpen = false;
        bool ok = configure(ODBC_ADD_DSN, attributes({}), [&](QWidget *d) {
            // For the blank name this sets "" over "", which emits no textChanged, so OK can still
            // be pressed. EnableRules empties a filled name instead and finds OK disabled.
            setText(d, 1101, c.name);
            setChecked(d, 1137, c.useKey);
            setText(d, 1116, c.key);
            setText(d, 1111, c.timeout);
            setText(d, 1109, c.addresses);
            // Queued before the click, because click() does not return until the message box has
            // been closed.
            onMessage(&seen);
            click(d, 1);
            // Read before Cancel, which hides the dialog whatever the validation did.
            stillOpen = d->isVisible();
            click(d, 2);
        });
        EXPECT_FALSE(ok) << c.text;
        EXPECT_TRUE(stillOpen) << c.text;
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.caption, c.caption);
    }
    // Checked once after all cases: no refused input may have left a section behind.
    EXPECT_EQ(setuptest::read_ini(setuptest::odbc_ini_path()).size(), 0u);
}

// The advanced dialog opens on top of the main one. Its values reach the profile only when the
// main dialog is accepted as well.
TEST_F(SetupDialogs, AdvancedSettings)
{
    bool ok = configure(ODBC_ADD_DSN, attributes({}), [&](QWidget *d) {
        // Nested handler: it must be waiting before 1138 is clicked, as that click blocks until
        // the advanced dialog closes.
        onDialog("dlg1003", [&](QWidget *a) {
            EXPECT_EQ(a->windowTitle(), "Brenvik ODBC Driver Setup (Advanced)");
            EXPECT_TRUE(checked(a, 1118));
            EXPECT_FALSE(checked(a, 1119));
            // The number is shown although its box 1119 is off, so ticking the box offers a ready
            // default; 1125 and 1124 work the same way.
            EXPECT_EQ(text(a, 1121), "100000000");
            EXPECT_FALSE(enabled(a, 1121));
            EXPECT_TRUE(checked(a, 1122));
            EXPECT_FALSE(checked(a, 1123));
            EXPECT_FALSE(checked(a, 1124));
            EXPECT_EQ(text(a, 1125), "32");
            EXPECT_FALSE(enabled(a, 1125));
            EXPECT_TRUE(checked(a, 1145));
            EXPECT_FALSE(checked(a, 1128));
            EXPECT_TRUE(checked(a, 1129));
            // These four belong to logging and follow 1128, even though 1129 is already selected.
            for (int id : {1129, 1130, 1132, 1140})
                EXPECT_FALSE(enabled(a, id)) << id;
            setChecked(a, 1119, true);
            EXPECT_TRUE(enabled(a, 1121));
            setText(a, 1121, "5000");
            setChecked(a, 1124, true);
            EXPECT_TRUE(enabled(a, 1125));
            setText(a, 1125, "40");
            setChecked(a, 1128, true);
            for (int id : {1129, 1130, 1132, 1140})
                EXPECT_TRUE(enabled(a, id)) << id;
            // Choosing 1130 in place of the preselected 1129 is what gives QV7ODBCDbgAppend=Y
            // below.
            setChecked(a, 1130, true);
            setText(a, 1132, "/tmp/qv.log");
            setChecked(a, 1118, false);
            setChecked(a, 1145, false);
            click(a, 1);
        });
        // Returns after the advanced dialog has closed, so name and address are filled in while
        // its settings are already held.
        click(d, 1138);
        setText(d, 1101, "adv");
        setText(d, 1109, "h");
        click(d, 1);
    });
    EXPECT_TRUE(ok);
    Keys keys = section("adv");
    // An unticked box is written as N rather than left out.
    EXPECT_EQ(keys["QV7TrimTrailingSpaces"], "N");
    EXPECT_EQ(keys["QV7PreserveCursors"], "Y");
    EXPECT_EQ(keys["QV7MaxCursorCacheSize"], "5000");
    EXPECT_EQ(keys["QV7MaxColumnNameLength"], "40");
    EXPECT_EQ(keys["QV7ODBCDbg"], "Y");
    EXPECT_EQ(keys["QV7ODBCDbgAppend"], "Y");
    EXPECT_EQ(keys["QV7ODBCDbgFileName"], "/tmp/qv.log");
    EXPECT_EQ(keys["QV7AcceptLongVarchar"], "N");
}

// Each case breaks one advanced setting and expects its message with the advanced dialog still
// open.
TEST_F(SetupDialogs, AdvancedValidationMessages)
{
    struct Case {
        // Ticks the enabling box first, since the number or file name is checked for a feature
        // that is switched on.
        std::function<void(QWidget *)> fill;
        std::string text;
    } cases[] = {
        {[](QWidget *a) { setChecked(a, 1119, true), setText(a, 1121, "0"); },
         "Maximum cursor cache size must be a positive integer."},
        {[](QWidget *a) { setChecked(a, 1124, true), setText(a, 1125, "4a"); },
         "Column name cap must be a positive integer."},
        {[](QWidget *a) { setChecked(a, 1128, true), setText(a, 1132, ""); },
         "You've enabled debug logging but not specified a destination file name for the log file."},
    };
    for (const Case &c : cases) {
        Message seen;
        configure(ODBC_ADD_DSN, attributes({}), [&](QWidget *d) {
            onDialog("dlg1003", [&](QWidget *a) {
                // A valid change made ahead of the bad one. Its default is Y, so an N in the saved
                // section shows that the change was kept.
                setChecked(a, 1118, false);
                c.fill(a);
                onMessage(&seen);
                click(a, 1);
                EXPECT_TRUE(a->isVisible());
                // Cancel closes this dialog without taking back the change to 1118, which the main
                // dialog's OK then saves.
                click(a, 2);
            });
            click(d, 1138);
            setText(d, 1101, "partial");
            setText(d, 1109, "h");
            click(d, 1);
        });
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.caption, "Invalid settings");
        // What was stored before the failing check stays.
        EXPECT_EQ(section("partial")["QV7TrimTrailingSpaces"], "N");
    }
}

// Answers the choosers for the key file and the log file and checks that the chosen path lands in
// the matching field. Both dialogs are cancelled at the end, so nothing is saved.
TEST_F(SetupDialogs, FileChoosers)
{
    // Has no extension, so that the chooser's default suffix has something to add: "debug" must
    // come back as "debug.log".
    std::string logFile = setuptest::config().path("debug");
    configure(ODBC_ADD_DSN, attributes({}), [&](QWidget *d) {
        setChecked(d, 1137, true);
        // Matched by type, so the timer passes over the setup dialog, which stays the active modal
        // widget until the chooser opens.
        onModal([](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; },
                [&](QWidget *w) {
                    auto *chooser = qobject_cast<QFileDialog *>(w);
                    EXPECT_EQ(chooser->windowTitle(), "Private key file");
                    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
                    qvtest::chooseInFileDialog(chooser, QString::fromStdString(keyFile));
                });
        click(d, 1139);
        EXPECT_EQ(text(d, 1116).toStdString(), keyFile);

        onDialog("dlg1003", [&](QWidget *a) {
            setChecked(a, 1128, true);
            onModal([](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; },
                    [&](QWidget *w) {
                        auto *chooser = qobject_cast<QFileDialog *>(w);
                        EXPECT_EQ(chooser->windowTitle(), "Debug log file to write to");
                        EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptSave);
                        EXPECT_EQ(chooser->defaultSuffix(), "log");
                        EXPECT_EQ(chooser->nameFilters(), QStringList({".log file (*.log)", "All Files (*)"}));
                        qvtest::chooseInFileDialog(chooser, QString::fromStdString(logFile));
                    });
            click(a, 1140);
            EXPECT_EQ(text(a, 1132).toStdString(), logFile + ".log");
            click(a, 2);
        });
        click(d, 1138);
        click(d, 2);
    });
}

// Takes the installer's route instead of calling ConfigDSN directly as configure() does, so it
// also checks that window and attributes arrive through SQLConfigDataSource.
TEST_F(SetupDialogs, ShownThroughTheOdbcInstaller)
{
    onDialog("dlg1001", [](QWidget *d) {
        EXPECT_EQ(text(d, 1101), "viaodbc");
        setText(d, 1109, "db.example:6551");
        click(d, 1);
    });
    std::string attrs = attributes({"DSN=viaodbc"});
    EXPECT_TRUE(SQLConfigDataSource(&window, ODBC_ADD_DSN, "Brenvik QV7", attrs.c_str()));
    // The text "db.example:6551" is split at the colon into an address key and a port key.
    EXPECT_EQ(section("viaodbc")["ServerAddress1"], "db.example");
    EXPECT_EQ(section("viaodbc")["ServerPort1"], "6551");
}

} // namespace
