// Slabs: on which disk slabs the system, a schema or a table keeps its data.
// The root's slab members (the distribution, slab and character-set items,
// the description of a slab setting and the ALTER statements that change
// one) live in qvc_slabs.cpp; SlabSetter runs those statements one at a
// time, so that a table sent to its schema default and then given slabs to
// add and to drop changes in that order, and stops at the first refusal.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class DataItem;
class Metadata;

class SlabSetter : public QObject
{
public:
    explicit SlabSetter(Metadata *root);
    ~SlabSetter() override;

    // Queues statement; it runs once the statements before it succeeded.
    void addStatement(const QString &statement, const QString &failureText);

protected:
    void customEvent(QEvent *event) override;

private:
    void submitFirst();
    // Tells the user that the first statement failed and drops the queue.
    void fail(const QString &errorText, const QString &sql);

    QPointer<Metadata> root;
    QList<QPair<QString, QString>> pending;
};

// The levels a slab description is asked for.
enum class SlabLevel { None, System, Schema, Table };

// The description of a slab setting from the slab usage rows (values
// SCHEMA_ID, TABLE_ID, SEQ, SLAB_ID), for the object of that level with
// those ids. Any out-parameter may be null.
QString slabsDescription(SlabLevel level, int schemaId, int tableId, DataItem *slabRows, QList<int> *slabIds,
                         bool *all, QList<int> *addedIds, QList<int> *exceptedIds);
