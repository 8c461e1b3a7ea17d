// AdminDialogs: the dialogs of the database view's administration actions.
// They live in the administration library above this one, which installs
// its implementation at start-up; without one the actions do nothing.
// Each dialog is modal and runs no statement of its own, except the login
// restrictions, which read and change the restrictions themselves, and the
// clone dialogs, which run their statements and report them.
#pragma once

#include <QString>
#include <QStringList>

class Database;
class DataItem;
class Metadata;
class QWidget;
class SQLExecutor;

class AdminDialogs
{
public:
    virtual ~AdminDialogs();

    // Each returns false when the user cancelled; the out-values are set only
    // on true.
    virtual bool changePassword(QWidget *parent, bool privileged, QString *oldPassword, QString *newPassword) = 0;
    virtual bool chooseDefaultSchema(QWidget *parent, Database *database, DataItem *user, QString *schema) = 0;
    virtual bool chooseSecClass(QWidget *parent, Database *database, DataItem *user, QString *secClass) = 0;
    // The names come back read as the server reads them (typedObjectName).
    virtual bool newUser(QWidget *parent, const QStringList &schemas, const QStringList &secClasses, QString *user,
                         QString *password, QString *schema, QString *secClass) = 0;
    virtual bool newGroup(QWidget *parent, QString *group) = 0;
    virtual bool newSchema(QWidget *parent, QString *schema) = 0;
    virtual bool newTable(QWidget *parent, QString *table) = 0;
    virtual bool newQueue(QWidget *parent, Database *database, QString *name, int *maxRun, int *maxWait,
                          bool *running) = 0;
    // The create statement with "%1" where the class number goes.
    virtual bool newSecClass(QWidget *parent, QString *createStatement) = 0;
    virtual void loginRestrictions(QWidget *parent, Metadata *metadata, SQLExecutor *executor) = 0;
    // The clone dialogs run and report their own statements.
    virtual void cloneUser(QWidget *parent, DataItem *user) { (void)parent, (void)user; }
    virtual void cloneGroup(QWidget *parent, DataItem *group) { (void)parent, (void)group; }
};

// Null until the administration library registers itself. Not owned.
AdminDialogs *adminDialogs();
void setAdminDialogs(AdminDialogs *dialogs);

// A name typed for a new object, read as the server reads it: a plain
// identifier folds to upper case, one between double quotes is kept (its
// doubled quotes made single). False for anything else, which no statement
// may carry.
bool typedObjectName(const QString &typed, QString *name);
