// "Clone Group": a new group as a copy of an existing one, with its
// memberships of other groups, its members and its privileges. The dialog
// runs the clone itself, one statement at a time on the connection's
// shared executor, and records it in the Messages tree.
#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QStringList>

class DataItem;
class DataItemWithMetadata;
class MetadataCallbackInterface;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class SQLExecutor;
class SQLProcessorJob;

// What both clone dialogs share: the synchronous runner and the tables of
// principals read from the server.
class CloneRun
{
public:
    CloneRun(DataItemWithMetadata *source, MetadataCallbackInterface *messages, QWidget *owner);

    // Runs sql and waits; a failure goes to the Messages tree and a warning
    // box titled failureText. Successful statements other than selects go
    // to the "Actions" log. Every shown copy has the secret masked. The
    // caller owns the job; null when there is no connection.
    SQLProcessorJob *runStatement(const QString &sql, const QString &failureText);

protected:
    // Puts the grid above a row of "Ok" and "Cancel" as the dialog's
    // layout; returns "Ok".
    static QPushButton *placeWithButtons(QDialog *dialog, QGridLayout *grid);
    // False without a connection.
    bool findExecutor();
    // Reads the principals; false (reported) when the select failed.
    bool readPrincipals();
    // Runs the create statement of the new principal (kind "group" or
    // "user"), reads the principals and finds both ids; false, reported,
    // when the clone cannot go on.
    bool createAndFind(const QString &statement, const QString &kind, const QString &newName,
                       const QString &sourceName, int *newId, int *sourceId);
    // The groups the source belongs to and its members: (name, id) pairs.
    void readMemberships(int sourceId, bool log);
    void refreshCollection();
    QString shown(const QString &text) const;

    DataItemWithMetadata *source;
    MetadataCallbackInterface *messages;
    QWidget *owner;
    SQLExecutor *executor = nullptr;
    QPointer<DataItem> collection;
    DataItem *logRoot = nullptr;
    // A text no shown copy may carry (the new user's password as sent).
    QString secret;
    QMap<QString, int> groupIdByName;
    QMap<int, QString> groupNameById;
    QMap<int, QString> userNameById;
    QMap<QString, int> userIdByName;
    QStringList membershipList;
    QList<QPair<QString, int>> memberList;
};

class CloneGroupDialog : public QDialog, private CloneRun
{
public:
    CloneGroupDialog(DataItemWithMetadata *source, MetadataCallbackInterface *messages, QWidget *parent = nullptr,
                     Qt::WindowFlags flags = {});

    bool cloneGroup();
    SQLProcessorJob *runStatement(const QString &sql, const QString &failureText)
    {
        return CloneRun::runStatement(sql, failureText);
    }

    QString newName() const;
    bool cloneMembership() const;
    bool cloneMembers() const;
    bool clonePrivileges() const;
    QLineEdit *nameField() const { return nameEdit; }

private:
    QPushButton *okButton;
    QLineEdit *nameEdit;
    QCheckBox *membershipBox;
    QCheckBox *membersBox;
    QCheckBox *privilegesBox;
};
