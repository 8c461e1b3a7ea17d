// The models through which a script window shows one statement's result
// set: the rows (ScriptResultsModel), their sorting layer
// (ScriptResultsProxyModel) and the description of the result columns
// (ScriptResultsMetadataModel). They read the engine's results object
// behind a ScriptResults node at every call and copy nothing; the rows
// model shows only the rows the node has published, so a grid grows in
// steps while the script's worker thread fetches.
#pragma once

#include <QAbstractTableModel>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemholder.h"

class ScriptResults;

class ScriptResultsModel : public QAbstractTableModel, public DataItemHolder
{
    Q_OBJECT
    Q_INTERFACES(DataItemHolder)

public:
    ScriptResultsModel(ScriptResults *node, QObject *parent);
    ~ScriptResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    DataItem *dataItem() override;

    // Views learn of rows only here, and the count never goes down. A
    // publication of more than SQLStatementResults::publishThreshold rows
    // reaches views in slices, a short pause apart: the grid and its
    // sorting proxy take time in proportion to the rows inserted at once,
    // and the window must answer in between.
    void publishRows(int rowCount);
    void setFont(const QString &family, int pointSize);
    void setUseDefaultFont(bool useDefault);

private:
    void announceCells();
    void publishNext();
    void scheduleSlice();

    ResultCellLook look;
    ScriptResults *node;
    int publishedRows = 0;
    int requestedRows = 0;
    bool slicePending = false;
    bool slicing = false; // a large publication is being announced in slices
    static constexpr int slicePauseMs = 10;
};

class ScriptResultsProxyModel : public SQLStatementResultsProxyModel, public DataItemHolder
{
    Q_OBJECT
    Q_INTERFACES(DataItemHolder)

public:
    explicit ScriptResultsProxyModel(QObject *parent);
    ~ScriptResultsProxyModel() override;

    DataItem *dataItem() override;
};

class ScriptResultsMetadataModel : public QAbstractTableModel, public DataItemHolder
{
    Q_OBJECT
    Q_INTERFACES(DataItemHolder)

public:
    ScriptResultsMetadataModel(ScriptResults *node, QObject *parent);
    ~ScriptResultsMetadataModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    DataItem *dataItem() override;

private:
    ScriptResults *node;
};
