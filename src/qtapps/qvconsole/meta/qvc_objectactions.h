// ObjectAction: one entry of the object tree's context menu. The root owns
// one per code for its whole life and hands the fitting ones, with their
// enabled states and the selection as targets, to every menu that opens;
// triggering one asks the root to perform it (qvc_objectactions.cpp holds
// the root's side).
#pragma once

#include <QAction>
#include <QList>
#include <QPointer>

class DataItem;
class Metadata;

class ObjectAction : public QAction
{
    Q_OBJECT

public:
    // The codes, in the order the root creates them.
    enum Code {
        CreateViewImageCode = 1,
        DropViewImageCode = 2,
        DropViewCode = 3,
        AbortQueryCode = 4,
        AbortSessionCode = 5,
        CreateTableImageCode = 6,
        CreateFragmentedImageCode = 7,
        DropTableImageCode = 8,
        DropTableCode = 9,
        UpdateStatisticsCode = 10,
        UpdateStatisticsFullCode = 11,
        UpdateRamStatisticsCode = 12,
        CreateImagesCode = 13,
        DropImagesCode = 14,
        DropTablesAndViewsCode = 15,
        DropExtScriptCode = 16,
        DropConnectorCode = 17,
        ActivateConnectorCode = 18,
        DeactivateConnectorCode = 19,
        ReloadConnectorCode = 20,
    };

    ObjectAction(const QString &text, Metadata *root, int code, QObject *parent);
    ~ObjectAction() override;

    // Replaces the targets; a target that is destroyed leaves the list.
    void setObjects(const QList<DataItem *> &objects);
    // The live targets in selection order.
    QList<DataItem *> objects() const;
    int code() const { return actionCode; }

public slots:
    void performAction();
    void objectDestroyed(DataItem *object);

private:
    QPointer<Metadata> root;
    int actionCode;
    QList<QPointer<DataItem>> targets;
};
