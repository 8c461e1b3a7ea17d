// The shell services the console core asks for, as a test sets them up: a
// real settings object in the test's HOME, a query counter, an "Ad Hoc
// Queries" node and a current connection the test chooses. Installed while
// the object lives.
#pragma once

#include <QStringList>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace exectest {

class FakeShell : public ShellServices
{
public:
    FakeShell() : settings(std::make_unique<Configuration>())
    {
        adHoc->setText(QStringLiteral("Ad Hoc Queries"));
        scripts->setText(QStringLiteral("Queries by script"));
        setShellServices(this);
    }
    ~FakeShell() override
    {
        setShellServices(nullptr);
        delete adHoc;
        delete scripts;
    }

    Configuration *configuration() override { return settings.get(); }
    int nextQueryNumber() override { return ++queries; }
    DataItem *adHocQueriesItem() override { return adHoc; }
    void addScriptHistoryItem(DataItem *item) override { scripts->appendChild(item); }
    Database *currentDatabase() override { return current; }
    QWidget *historyTree() override { return nullptr; }
    SQLScriptView *scriptViewForItem(DataItem *) override { return nullptr; }
    void addLogMessage(const QString &text, const QString &tabName, bool) override
    {
        log << tabName + QLatin1Char(':') + text;
    }

    std::unique_ptr<Configuration> settings;
    int queries = 0;
    DataItem *adHoc = new DataItem;
    DataItem *scripts = new DataItem;
    Database *current = nullptr;
    QStringList log;
};

} // namespace exectest
