// QueriedItem: an item of the object model whose content is the result of
// one statement. The statement runs as a job on a worker of the connection;
// the completion comes back to the GUI thread as a posted event, and then
// the item's children are the result rows (text the row number from 1,
// values the column texts) and its own values the column labels, so that a
// table view can show the item as it is. Every update is followed by
// itemUpdateComplete, also when it fails, so views never stay busy.
//
// An item of many rows (a table's content) can take them in batches
// instead: the worker keeps them in a compact row store as it fetches
// them, without an object per row, and the item shows the store from its
// first batch on (itemChanged), the rest reaching views as it comes.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <sql.h>

#include <memory>

#include "qtapps/qvconsole/meta/qvc_metadata.h"

class SQLProcessorJob;
class SQLStatementResults;

class QueriedItem : public DataItemWithMetadata
{
    Q_OBJECT

public:
    QueriedItem(Metadata *root, DataItem *owner);
    QueriedItem(Metadata *root, int id, DataItem *owner);
    ~QueriedItem() override;

    // The server object the item describes (a table, view or external
    // script), or null.
    DataItem *owner() const { return ownerItem.data(); }
    QString sql() const { return statement; }
    void setSql(const QString &sql) { statement = sql; }
    SQLHSTMT preparedStatement() const { return prepared; }
    void setPreparedStatement(SQLHSTMT handle) { prepared = handle; }
    // count (at most 4 kept), then the values.
    void setParameters(const int *params);
    const int *parameters() const { return params; }
    int maxRows() const { return rowLimit; }
    void setMaxRows(int n) { rowLimit = n; }

    // Asynchronous; returns at once. Without a root or a worker nothing is
    // shown, emitted or submitted.
    virtual void requestUpdate();
    // Blocks until the result is applied; fetches every row.
    virtual void updateAndWait();
    // Applies a finished job and deletes it.
    virtual void jobFinished(SQLProcessorJob *job);
    // Takes over the rows (moved, not copied) and the labels.
    virtual void takeResults(DataItem *results);
    // The preparation this item waited for failed. Reports it; items that
    // can run their text instead do so.
    virtual void prepareFailed(SQLProcessorJob *job);

    // A private working copy of the rows and labels; the caller owns it.
    QueriedItem *copyResults();

    // Rows in batches: set before the first update. The rows of the last
    // answer are then in rows() (null before the first), never children.
    void setRowsInBatches(bool on) { batched = on; }
    bool rowsInBatches() const { return batched; }
    std::shared_ptr<SQLStatementResults> rows() const { return rowStore; }
    // GUI thread: a batch of the running update was stored in rows. The
    // first batch of an answer makes it the item's rows (itemChanged);
    // every batch is announced to the views showing it.
    void rowsArrived(const std::shared_ptr<SQLStatementResults> &rows);

    // The text with each "?" outside quotes replaced by the parameters in
    // order: what runs where the prepared handle may not.
    QString literalSql() const;

signals:
    void itemUpdateRequested(DataItem *item);
    void itemUpdateComplete(DataItem *item);

protected:
    void customEvent(QEvent *event) override;
    // Shows the status, emits itemUpdateRequested and submits text (with
    // handle, when given) on the owner's worker. False, with nothing shown
    // or emitted, when there is no worker.
    bool submitUpdate(const QString &text, SQLHSTMT handle);
    QString statusText() const;

private:
    QPointer<DataItem> ownerItem;
    QString statement;
    SQLHSTMT prepared = SQL_NULL_HSTMT;
    int params[5] = {0, 0, 0, 0, 0};
    int rowLimit = -1;
    bool batched = false;
    std::shared_ptr<SQLStatementResults> rowStore;
};

class SimpleQueriedItem : public QueriedItem
{
    Q_OBJECT

public:
    SimpleQueriedItem(Metadata *root, DataItem *owner, const QString &text, const QString &objectName,
                      const QString &sql);
};

// A statement prepared once per connection under key and executed with up
// to four integer parameters. While the handle is not cached, it looks
// again every 100 ms; a failed preparation is reported once, the text runs
// with the parameters written in, and the next update prepares again.
class PreparedQueriedItem : public QueriedItem
{
    Q_OBJECT

public:
    // root must be given; params may be null.
    PreparedQueriedItem(Metadata *root, DataItem *owner, const QString &text, const QString &objectName,
                        const QString &sql, const QString &key, const int *params);

    QString key() const { return cacheKey; }
    void requestUpdate() override;
    void prepareFailed(SQLProcessorJob *job) override;
    bool isWaiting() const { return retry.isActive(); }

private slots:
    void updateLater();

private:
    QString cacheKey;
    QTimer retry;
    bool prepareAgain = false;
};

// Disk slabs: every distinct id its results ever held, in order of first
// appearance.
class SlabsItem : public SimpleQueriedItem
{
    Q_OBJECT

public:
    SlabsItem(Metadata *root, const QString &sql);

    QList<int> slabIds() const { return ids; }

protected:
    void customEvent(QEvent *event) override;

private:
    QList<int> ids;
};

// An item that lists rows about one object by its integer ids (at most
// four), as the object views make them: prepared under key when the
// connection uses prepared statements, else with the ids written into sql
// (which has a "?" for each). The caller owns it.
QueriedItem *newIdQueryItem(Metadata *root, DataItem *owner, const QString &text, const QString &objectName,
                            const QString &sql, const QString &key, const QList<int> &ids);
