// A main window made as the console makes it, in the test program's HOME:
// the application singleton first (which loads the settings), then any
// settings the test wants before the window reads them, then the window.
// Deleting the window deletes the singleton, which saves the settings; the
// file goes afterwards so that the next test starts afresh.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

#include <functional>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

namespace shelltest {

inline MainWindow *makeWindow(const std::function<void(Configuration *)> &preset = {})
{
    QvApplication *application = QvApplication::instance();
    if (preset)
        preset(application->configuration());
    return new MainWindow;
}

inline QString settingsFile()
{
    return qvctest::testHome() + QStringLiteral("/.qvconsole/qvconsole.xml");
}

// The aborts a test server's statement log (--log-statements) received.
inline QStringList abortLines(const QString &statementLog)
{
    QFile file(statementLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=")))
            lines << line;
    }
    return lines;
}

// Fills the connect dialog for an address connection and accepts it.
inline std::function<void(QWidget *)> byAddress(int port, const QString &user, const QString &password)
{
    return [=](QWidget *widget) {
        auto *dialog = qobject_cast<ConnectDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox *>()->setCurrentIndex(0);
        QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
        for (QLineEdit *field : fields) {
            if (field->echoMode() == QLineEdit::Password)
                field->setText(password);
        }
        // Address, port, user in the order the dialog made them.
        QList<QLineEdit *> plain;
        for (QLineEdit *field : fields) {
            if (field->echoMode() != QLineEdit::Password)
                plain << field;
        }
        plain[0]->setText("127.0.0.1");
        plain[1]->setText(QString::number(port));
        plain[2]->setText(user);
        dialog->accept();
    };
}

// Lets posted events arrive.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class Shell : public ::testing::Test
{
protected:
    void TearDown() override
    {
        delete window;
        window = nullptr;
        QFile::remove(settingsFile());
    }

    // The top-level menu with that title ("&File"), or a submenu of it.
    QMenu *menu(const QString &title) const
    {
        const QList<QMenu *> menus = window->findChildren<QMenu *>();
        for (QMenu *each : menus) {
            if (each->title() == title)
                return each;
        }
        return nullptr;
    }

    MainWindow *window = nullptr;
};

} // namespace shelltest
