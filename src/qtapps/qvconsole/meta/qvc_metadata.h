// Metadata: the root of one connection's tree of server objects. It keeps
// the version the server had when it was made and the interface through
// which the object model reaches the user, and its deletion takes the whole
// tree with it.
#pragma once

#include <QPointer>
#include <QString>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

class Database;
class MetadataCallbackInterface;
class SQLProcessorJob;

class Metadata : public DataItem
{
    Q_OBJECT

public:
    // callbacks may be null; it is never owned.
    Metadata(Database *database, MetadataCallbackInterface *callbacks);
    ~Metadata() override;

    bool serverAtLeast720() const { return atLeast720; }
    bool serverAtLeast792() const { return atLeast792; }

    // Each does nothing without a callback interface.
    void setStatusText(const QString &text);
    void showError(const QString &heading, const QString &message, const QString &sql);
    // The job's error text and SQL, or "invalid SQL Processor Job" when
    // there is no job.
    void reportJobError(const QString &heading, SQLProcessorJob *job);

private:
    MetadataCallbackInterface *callbacks;
    QPointer<Database> database;
    bool atLeast700 = false;
    bool atLeast720 = false;
    bool atLeast721 = false;
    bool atLeast792 = false;
};

// Makes Database::metadata() create Metadata roots. Called once at start-up
// by main() and by the test main of every layer above the core.
void registerMetadataCreator();
