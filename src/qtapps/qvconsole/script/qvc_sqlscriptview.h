// SQLScriptView: a Tam script in an editor, named "Untitled N" until it is
// loaded from or saved to a file, after which it carries the file's name.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

class DataItem;
class ScriptResults;
class SQLScript;

class SQLScriptView : public SQLCommonView
{
    Q_OBJECT

public:
    // item: the history node to show, or null for a new empty script.
    explicit SQLScriptView(DataItem *item = nullptr, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    // "" until loaded or saved.
    QString filePath() const { return m_filePath; }
    // False, with the editor unchanged, when the file cannot be read.
    bool openFile(const QString &path);
    void insertText(const QString &text);
    // The view's script history node, hung under "Queries by script" when
    // the view is made; a view made for a result node shows that node's
    // script. The node outlives the view.
    DataItem *script() const;
    // Shows that result node in the results area and follows it.
    void bindResults(ScriptResults *node);
    ScriptResults *boundResults() const;

    bool isModified() override;
    // Asks for a file name when the view has none.
    bool save() override;
    QString documentName() override { return m_name; }
    QString documentType() override { return QStringLiteral("SQL Script"); }
    void performAction(int id) override;
    void updateActions() override;
    void abort() override {}
    void execute() override {}
    void applyResultsFont() override {}
    void setQueryStatusText(const QString &) override {}
    void setQueryStatusDetails(const QString &) override {}
    bool isScriptView() const override { return true; }
    // The first line of the statement that holds the line, from a fresh
    // parse of the whole text; -1 for a line no statement covers.
    int statementLineAt(int line) override;
    // Into an empty editor the file opens as the script; otherwise its
    // text goes in at the cursor. An unreadable file inserts nothing.
    void insertFile(const QString &path) override;

public slots:
    // The connections changed: the session list is refilled when next shown.
    void dbChanged();

signals:
    void nameChanged(SQLScriptView *view);

protected:
    QLayout *createControls() override;
    SQLEdit *createEditor() override;

private:
    bool writeTo(const QString &path);
    // The view now stands for that file: its name and the recent files.
    void adoptFile(const QString &path);

    QString m_name;
    QString m_filePath;
    void renameScript();

    QPointer<SQLScript> m_script;
    QPointer<ScriptResults> m_results;
    bool m_sessionsStale = true;
};
