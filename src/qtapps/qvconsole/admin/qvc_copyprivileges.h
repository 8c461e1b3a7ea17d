// The privilege step of the clone dialogs: every privilege row the source
// principal holds becomes grant statements for the new one, sent one by
// one; the new principal's rows are read back and logged beside the
// source's in the Messages tree.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class DataItem;
class MetadataCallbackInterface;
class SQLProcessorJob;

// Runs one statement and waits for it; reports a failure itself. The
// caller owns the job it returns (null when nothing could run).
using StatementRunner = std::function<SQLProcessorJob *(const QString &sql, const QString &failureText)>;

// The names one privilege row's grants need, as the server stores them.
struct GrantRecord
{
    QString domainText;
    QString schemaName;
    QString tableSchema;
    QString scriptSchema;
    QString tableName;
    // The column's names, each quoted, joined by ", ", in parentheses.
    QString columnList;
    QString principalName;
    QString moduleName;
    QString connectorName;
    QString scriptName;
    QString environmentName;
    QString queueName;
};

// One grant statement for the privileges of privset chosen by the flags
// (with or without grant option; for a system-wide row the schema or the
// table privileges), or the empty string when none is chosen. texts maps
// each privilege number of the row's domain to its lower-case text;
// numbers lists them ascending.
QString grantStatement(const QString &newName, qint64 privset, qint64 grantset, const QMap<qint64, QString> &texts,
                       const GrantRecord &record, const QList<qint64> &numbers, bool withGrantOption,
                       bool schemaPrivileges);

// Names are as stored; group says which kind of principal is cloned.
void copyPrivileges(const StatementRunner &runner, MetadataCallbackInterface *messages, DataItem *logRoot,
                    int sourceId, const QString &sourceName, int newId, const QString &newName, bool group);
