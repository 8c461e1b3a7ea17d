// What the tables, views and external scripts of a schema have in common.
// Each collection lists its objects with one statement about the schema.
// When the connection uses prepared statements, that statement is prepared
// once per connection under a key and every schema runs the cached handle:
// a collection that finds another one preparing the same key waits for it,
// and one whose preparation fails reports it and runs the text. A list
// result then updates the known members by id, adopts the new ones and
// removes those the server no longer lists.
//
// A collection whose members sign the row they took their values from has
// the worker compare a new list with those signatures: the rows that would
// change nothing are dropped (and freed) there, so that re-reading ten
// thousand unchanged tables costs the GUI thread a look-up each.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

#include <sql.h>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class Schema;
class SQLProcessorJobFilter;

class SchemaCollection : public QueriedItem
{
public:
    // Signs a list row from the row alone (on the worker thread); never 0.
    using RowSignature = quint64 (*)(DataItem *row);

    // Null while the root does not know the schema (yet).
    Schema *schema() const;
    void update() override;
    // Runs the prepared list once its handle is cached; never the text.
    void requestUpdate() override;
    void jobFinished(SQLProcessorJob *job) override;
    // Reports the failure and runs the text instead; the next update
    // prepares again.
    void prepareFailed(SQLProcessorJob *job) override;

    // Runs the list when its handle is cached, waits while another
    // collection prepares it, and prepares it otherwise.
    void createPreparedStatement();
    void updateUsingPreparedStatement();

protected:
    // kind names the objects in the status text ("tables"); errorHeading
    // heads the report of a failed list or preparation.
    SchemaCollection(Metadata *root, int schemaId, const QString &kind, const QString &errorHeading);

    void customEvent(QEvent *event) override;

    // The list: its key in the connection's cache, the text prepared under
    // it ("?" the schema id), and the plain text's submission.
    virtual QString listKey() const = 0;
    virtual QString listTextToPrepare() const = 0;
    virtual void submitPlain() = 0;
    // Whether the list is prepared: by default when the connection uses
    // prepared statements.
    virtual bool listsPrepared() const;
    // Statements that go with the list: looked up with it, prepared just
    // before it, submitted after the prepared list.
    virtual void lookUpStatements();
    virtual void prepareCompanions() {}
    virtual void preparedListSubmitted() {}

    // The members a list result speaks for; the others stay.
    virtual QList<int> knownIds(SQLProcessorJob *job) const = 0;
    // Updates the member of id from row, or adopts a new one.
    virtual void applyRow(int id, DataItem *row, SQLProcessorJob *job) = 0;
    virtual void removeMember(int id) = 0;

    // The signature of a list row (never 0), computed on the worker thread
    // from the row alone; null when members are not signed.
    virtual RowSignature listRowSignature() const { return nullptr; }
    // Every member's signature now, by id (0: the member's next row is
    // applied whatever it holds).
    virtual QHash<int, quint64> memberSignatures() const { return {}; }
    virtual quint64 memberSignature(int) const { return 0; }
    // What a list job takes to the worker: the signatures of this moment.
    // Null when members are not signed.
    std::unique_ptr<SQLProcessorJobFilter> newListFilter() const;

    // The ending of every result about the schema: without the schema the
    // job only goes; apply takes a good result, an error is reported under
    // heading; then the status clears and the root hears of the update.
    void finishList(SQLProcessorJob *job, const QString &heading,
                    const std::function<void(SQLProcessorJob *)> &apply);

    // Updates known (when there is one) from row; a renamed member moves to
    // its sorted place under this collection and the schema.
    template <class Member>
    bool refreshKnown(Member *known, DataItem *row)
    {
        if (!known)
            return false;
        const QString before = known->name();
        known->updateFromRow(row);
        if (known->name() != before)
            resort(known);
        return true;
    }

    // A row of the schema loader's bulk query (the object's id at 4): the
    // object is adopted once, and the column the row carries is added to it.
    // Without its schema the object would hang nowhere: the row is skipped.
    template <class Member, class Adopt>
    Member *objectFromTreeRow(const QMap<int, Member *> &members, DataItem *row, Adopt adopt)
    {
        if (!metadata() || !schema())
            return nullptr;
        const int id = row->valueInt(4);
        Member *member = members.value(id);
        if (!member)
            member = adopt(id);
        if (row->columnCount() > 16)
            member->columnsItem()->addColumnFromTreeRow(row);
        return member;
    }

    const int schemaNumber;

private:
    void applyRows(SQLProcessorJob *job);
    void resort(DataItem *member);

    QString kind;
    QString errorHeading;
    SQLHSTMT listStatement = SQL_NULL_HSTMT;
    int listParameters[5] = {1, 0, 0, 0, 0};
    // Our own preparation is under way: its end updates this collection.
    bool prepareRequested = false;
};
