// The data-source window: its list, and adding, configuring and removing a
// data source through the installer and the setup library's dialog.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "apps/qv7dsn/dsnwindow.h"
#include "libs/nrvodbcsetup/gui_util.h"
#include "libs/nrvodbcsetup/setup_test_util.h"

using namespace guitest;

namespace {

// Drives the real window and compares its rows, flattened to "name|description", after each
// action. Every test first resets the profiles, so that it starts from a known list. The handler
// for a dialog is registered before the click that opens it, since the handler has to fill in and
// close the dialog before the list is compared.
QStringList listed(DsnWindow &window)
{
    QStringList rows;
    for (int i = 0; i < window.list()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = window.list()->topLevelItem(i);
        rows << item->text(0) + "|" + item->text(1);
    }
    return rows;
}

// The ASSERT leaves only this helper, not the test that called it. On a failed match the current
// item stays as it was.
void select(DsnWindow &window, const QString &name)
{
    auto items = window.list()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    window.list()->setCurrentItem(items.first());
}

// Looks the button up by its object name, and gives null when there is none.
QPushButton *button(DsnWindow &window, const char *name)
{
    return window.findChild<QPushButton *>(name);
}

TEST(DataSourceWindow, ListsAddsConfiguresAndRemoves)
{
    // Three kinds of entry: sales is named in the list of sources, bypath has only a section with
    // a driver path, and pg uses another driver and must not show up.
    setuptest::reset_profiles("[ODBC Data Sources]\nsales=Brenvik QV7\n\n[sales]\nDriver=Brenvik QV7\nDescription=Sales\n"
                              "[bypath]\nDriver=/opt/qv7/libqv7odbc.so\n[pg]\nDriver=PostgreSQL Unicode\n");
    DsnWindow window;
    window.show();
    EXPECT_EQ(listed(window), QStringList({"sales|Sales", "bypath|"}));
    // Nothing is selected yet, so there is nothing to configure.
    EXPECT_FALSE(button(window, "configure")->isEnabled());

    onDialog("dlg1001", [](QWidget *d) {
        control<QLineEdit>(d, 1101)->setText("fresh");
        control<QLineEdit>(d, 404)->setText("Fresh one");
        control<QPlainTextEdit>(d, 1109)->setPlainText("db1");
        click(d, 1);
    });
    button(window, "add")->click();
    EXPECT_EQ(listed(window), QStringList({"sales|Sales", "bypath|", "fresh|Fresh one"}));

    select(window, "sales");
    EXPECT_TRUE(button(window, "configure")->isEnabled());
    onDialog("dlg1001", [](QWidget *d) {
        EXPECT_EQ(control<QLineEdit>(d, 1101)->text(), "sales");
        control<QLineEdit>(d, 404)->setText("Sales, renamed");
        // Changing the name as well must replace the old entry: sales disappears and sales2 comes
        // last.
        control<QLineEdit>(d, 1101)->setText("sales2");
        control<QPlainTextEdit>(d, 1109)->setPlainText("db2");
        click(d, 1);
    });
    button(window, "configure")->click();
    EXPECT_EQ(listed(window), QStringList({"bypath|", "fresh|Fresh one", "sales2|Sales, renamed"}));

    select(window, "fresh");
    Message question;
    onModal([](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; },
            [&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                // The text is kept for a check after the click, when the box is gone.
                question.text = box->text().toStdString();
                box->button(QMessageBox::Yes)->click();
            });
    button(window, "remove")->click();
    EXPECT_EQ(question.text, "Remove the data source \"fresh\"?");
    EXPECT_EQ(listed(window), QStringList({"bypath|", "sales2|Sales, renamed"}));
    // bypath is listed but never went through the dialog, so only sales2 has a server entry; those
    // of fresh and the old sales must be gone.
    EXPECT_EQ(setuptest::read_ini(setuptest::nrv_ini_path())["Servers"],
              (setuptest::Keys{{"sales2", "Sales, renamed"}}));
}

TEST(DataSourceWindow, CancelledDialogChangesNothing)
{
    setuptest::reset_profiles("[sales]\nDriver=Brenvik QV7\n");
    DsnWindow window;
    // Button 2 dismisses the dialog, where button 1 accepted it above.
    onDialog("dlg1001", [](QWidget *d) { click(d, 2); });
    button(window, "add")->click();
    EXPECT_EQ(listed(window), QStringList({"sales|"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
