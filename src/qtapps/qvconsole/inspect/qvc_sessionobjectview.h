// The inspectors of the server's sessions: one session's details, and the
// list of all sessions kept in step with the sessions collection. Both
// abort a query or a whole session through the connection's root, which
// reads the sessions again so the rows show the outcome.
#pragma once

#include <QMap>
#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class CopyEnabledTableWidget;
class DataItem;
class DataItemWithMetadata;
class QLineEdit;
class QPushButton;
class QTextEdit;

class SessionObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit SessionObjectView(DataItem *session);

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateSession(bool force);

    // For tests and scenes: the field of a label ("User:"), the command.
    QLineEdit *field(const QString &label) const { return fields.value(label); }
    QTextEdit *commandBox() const { return lastCommand; }

private slots:
    void sessionChanged();
    void abortQuery();
    void abortSession();

private:
    QPointer<DataItem> session;
    QMap<QString, QLineEdit *> fields;
    QTextEdit *lastCommand = nullptr;
};

class SessionsObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit SessionsObjectView(DataItemWithMetadata *sessions);

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateSessions(bool force);

    // What the grid shows of a last command: without the extra columns a
    // cursor declaration and a trailing " FOR READ ONLY" are cut away.
    static QString shownCommand(const QString &command, bool extraInfo);
    static QString shownWorkRam(const QString &value);
    static QString shownDuration(const QString &value);

    // For tests and scenes.
    CopyEnabledTableWidget *grid() const { return table; }
    QTextEdit *detailsBox() const { return details; }
    QPushButton *queryButton() const { return abortQueryButton; }
    QPushButton *sessionButton() const { return abortSessionButton; }

private slots:
    void sessionChanged();
    void objectUpdated(DataItem *object);
    void abortQuery();
    void abortSession();

private:
    // The distinct session ids of the selected rows, in selection order.
    QList<int> selectedSessions() const;
    // One abort per distinct selected session.
    void abortSelected(bool wholeSession);

    QPointer<DataItemWithMetadata> sessions;
    bool extraInfo = false;
    CopyEnabledTableWidget *table = nullptr;
    QTextEdit *details = nullptr;
    QPushButton *abortQueryButton = nullptr;
    QPushButton *abortSessionButton = nullptr;
    QMap<int, QString> commands;
};
