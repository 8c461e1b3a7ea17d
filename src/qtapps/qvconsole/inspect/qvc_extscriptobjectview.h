// The inspector of an external script: Info, its text on the Script tab
// (read from the script row and its fragments, saved whole in one
// delimited string) and the columns it receives and sends.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class DataItemWithMetadata;
class ExtScriptColumnsItem;
class ExtScriptColumnsTabWidget;
class InfoTabWidget;
class QTextEdit;

class ScriptTabWidget;

class ExtScriptObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    ExtScriptObjectView(DataItemWithMetadata *script, DatabaseView *databaseView);
    ~ExtScriptObjectView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);

    // The script text statement: the script's row, then its fragments.
    static QString scriptTextSql(int id);
    // The columns a script receives (sourceSeq 0) or sends (-1).
    static QString columnsSql(const QString &idText, int sourceSeq);

private slots:
    void tabChanged(int index);

private:
    QPointer<DataItemWithMetadata> script;
    int currentTabIndex = 0;
    InfoTabWidget *infoTab = nullptr;
    ScriptTabWidget *scriptTab = nullptr;
    ExtScriptColumnsTabWidget *receivesTab = nullptr;
    ExtScriptColumnsTabWidget *sendsTab = nullptr;
    QList<QueriedItem *> items;
};

class ScriptTabWidget : public TabWidget
{
    Q_OBJECT

public:
    ScriptTabWidget(ExtScriptObjectView *view, DataItemWithMetadata *script, QueriedItem *item);

    void updateContents(bool force) override;

    QTextEdit *editor() const { return scriptEdit; }
    QPushButton *saveButton() const { return saveChanges; }

    // The statement that stores text as the script of qualifiedName, in a
    // delimited string whose tag does not occur in the text.
    static QString saveStatement(const QString &qualifiedName, const QString &text);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void itemChanged(DataItem *item);
    void scriptChanged();
    void saveScript();

private:
    QPointer<DataItemWithMetadata> script;
    QTextEdit *scriptEdit = nullptr;
    QPushButton *saveChanges = nullptr;
};
