// The connect dialog as a returning user finds it, and the crash reports
// dialog with two reports that the crash program left.
#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdlib>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/app/qvc_crashreportdialog.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

// The data sources a user has, written before anything asks unixODBC, which
// keeps the driver list it read first.
struct DataSources {
    QTemporaryDir folder;
    DataSources()
    {
        // unixODBC keeps what it read first for the whole process, so the
        // driver is the built one that later scenes connect through.
        const QByteArray build = qgetenv("QV_BUILD_DIR");
        write("odbcinst.ini", "[Brenvik QV7]\nDriver=" + build + "/src/libs/nrvodbc/libqv7odbc.so\n");
        write("odbc.ini", "[PRODUCTION]\nDriver=Brenvik QV7\n\n[QVTEST]\nDriver=Brenvik QV7\n\n"
                          "[REPORTING]\nDriver=Brenvik QV7\n");
        setenv("ODBCSYSINI", folder.path().toLocal8Bit().constData(), 1);
        setenv("ODBCINI", (folder.path() + "/odbc.ini").toLocal8Bit().constData(), 1);
    }
    void write(const char *name, const QByteArray &text) const
    {
        QFile file(folder.path() + "/" + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
};
DataSources dataSources;

// A home of the scene's own unless an earlier scene made the application.
void privateHome()
{
    static QTemporaryDir home;
    if (!QvApplication::current()) {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("QVCONSOLE_STARTUP_SOCKET", "qvconsole-shots-" + QByteArray::number(getpid()));
    }
}

qvcshots::Scene connectDialog("connect_dialog", [] {
    privateHome();
    Configuration *configuration = QvApplication::instance()->configuration();
    configuration->setString("connections/lastconnection@server", "QVTEST");
    configuration->setString("connections/lastconnection@userid", "SCOTT");
    return new ConnectDialog(nullptr, {});
});

qvcshots::Scene crashReportsDialog("crash_reports_dialog", [] {
    // Reports go to the home the dialog reads, never the user's own.
    // The home goes back afterwards: later scenes keep their settings and
    // data sources there.
    static QTemporaryDir home;
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString folder = home.path() + "/.qvconsole";
    QDir().mkpath(folder);
    for (const char *crash : {"null", "divide"})
        QProcess::execute(QV_CRASH_PROGRAM, {crash, folder});
    auto *dialog = new CrashReportDialog(nullptr, {});
    qputenv("HOME", ownHome);
    return dialog;
});

} // namespace
