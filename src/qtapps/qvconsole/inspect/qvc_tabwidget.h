// The tabs of the inspector views. TabWidget is their base: it fills itself
// lazily when its view shows it, shows a busy indicator while its item is
// re-queried, turns the item's rows into a grid model (keeping the user's
// sort across refills) and keeps per-column display formats in the
// settings under the object's qualified name and the column label.
//
// The tabs: Info (properties, the comment, the existence check), Columns
// (with the column editors), Content, Row Count, Create Text, Dependencies
// and the two privileges tabs.
#pragma once

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/inspect/qvc_columneditingdelegates.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

class ColumnMetadataItem;
class ColumnsItem;
class CopyEnabledTableView;
class CreateImageTextItem;
class CreateTextItem;
class DataItem;
class DatabaseView;
class InfoItem;
class ObjectViewWidget;
class QAbstractItemDelegate;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QueriedItem;
class TableModel;
class TableOrView;

// The main window's database view, or null.
DatabaseView *mainDatabaseView();
// A one-parameter query about an object: prepared under key when the
// connection prepares, else with the id written in at the "?".
QueriedItem *objectQuery(DataItem *object, const QString &text, const QString &objectName, const QString &sql,
                         const QString &key);

class TabWidget : public QWidget, public ColumnFormatOwner
{
    Q_OBJECT

public:
    TabWidget(ObjectViewWidget *view, QueriedItem *item, DataItem *object);
    ~TabWidget() override;

    // refresh false: the tab is shown (always re-queries); true: the
    // periodic refresh (re-queries only with the tab's setting on).
    virtual void updateContents(bool refresh) = 0;
    virtual void attachModel(bool applyFormats);

    QString columnFormat(int column) override;
    void setColumnFormat(const QModelIndex &index, const QString &format) override;

    // Deletes every descendant of item; item stays.
    static void clearTreeItem(QTreeWidgetItem *item);

    // For the views and for tests.
    QueriedItem *shownItem() const;
    TableModel *tableModel() const { return model; }
    CopyEnabledTableView *grid() const { return tableView; }

protected slots:
    void stateChanged(int state);
    void itemChanged(DataItem *item);
    void itemUpdateRequested(DataItem *item);
    void itemUpdateComplete(DataItem *item);

protected:
    // The settings key of a column: the object's qualified name, ".", label.
    QString formatKey(const QString &label) const;
    bool built() const;
    // The metadata-update setting of a tab; false without settings.
    static bool setting(const char *key, bool defaultValue);
    void setBusy(bool busy);
    // Deletes the grid, then the model it shows: a subclass whose editors
    // or items die before the base calls it first.
    void releaseGrid();

    QPointer<ObjectViewWidget> objectView;
    QPointer<DataItem> object;
    QPointer<QueriedItem> queriedItem;
    bool stateChecked = false;
    // A refill fits the rows' heights to their contents; without it only a
    // format delegate on a column does.
    bool fitRowsOnRefill = true;
    TableModel *model = nullptr;
    CopyEnabledTableView *tableView = nullptr;

private:
    // The shown item's column labels.
    QStringList columnLabels() const;

    // The format delegates in use, by column; the tab owns them.
    QMap<int, QAbstractItemDelegate *> formatDelegates;
    // The column labels the formats were last applied for.
    QStringList formatLabels;
};

// ---------------------------------------------------------------- Info

class InfoTabWidget : public TabWidget
{
    Q_OBJECT

public:
    // skipExistenceCheck: the view reopens an object after a schema reload.
    InfoTabWidget(ObjectViewWidget *view, DataItem *object, bool skipExistenceCheck);
    ~InfoTabWidget() override;

    void updateContents(bool refresh) override;
    void addPropertyRow(const QString &property, const QString &value);

    QTextEdit *commentEditor() const { return commentEdit; }
    QPushButton *saveChangesButton() const { return saveButton; }
    QueriedItem *commentQuery() const { return commentItem.data(); }
    QueriedItem *existenceQuery() const;

    // The statement that stores text as the comment of the object.
    static QString commentStatement(const QString &start, const QString &qualifiedName, const QString &text);

protected:
    void customEvent(QEvent *event) override;

protected slots:
    void checkExistenceItemChanged(DataItem *dataItem);
    void tableCommentsItemChanged(DataItem *dataItem);
    void tableCommentsChanged();
    void saveTableComment();

private:
    enum Kind { TableKind, ViewKind, ScriptKind };
    Kind kind() const;

    QPushButton *saveButton = nullptr;
    QTextEdit *commentEdit = nullptr;
    QPointer<QueriedItem> commentItem;
    QPointer<QueriedItem> existenceItem;
    InfoItem *infoItem = nullptr;
    bool existenceConnected = false;
};

// Waits for a schema's reload and has the database view open the object
// again by its name; deletes itself after.
class SchemaChange : public QObject
{
    Q_OBJECT

public:
    explicit SchemaChange(const QString &name) : name(name) {}

    QString name;

public slots:
    void schemaItemChanged(DataItem *dataItem);
};

// ---------------------------------------------------------------- Dependencies

class DepenenciesTabWidget : public TabWidget
{
    Q_OBJECT

public:
    DepenenciesTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *dependenciesItem,
                         DataItem *dependentViewsItem);

    void updateContents(bool refresh) override;

    QTreeWidget *dependents() const { return dependentsTree; }
    QTreeWidget *dependencies() const { return dependenciesTree; }

    using RowsById = QMultiMap<int, DataItem *>;
    static bool rowLessByValue1(DataItem *a, DataItem *b);
    static bool rowLessByValue2(DataItem *a, DataItem *b);
    static bool rowLessByValue3(DataItem *a, DataItem *b);

signals:
    void displayTableOrView(const QString &name, int schemaId);

protected slots:
    void itemChanged(DataItem *item);
    void dependentViewsItemChanged(DataItem *item);
    void treeDoubleClicked();

private:
    void addDependentViews(const RowsById &rows, QTreeWidgetItem *parent, int id, QList<int> path);
    void addDependencies(const RowsById &rows, QTreeWidgetItem *parent, int id, QList<int> path);
    bool isView() const;

    QPointer<DataItem> dependentViewsItem;
    QTreeWidget *dependentsTree = nullptr;
    QTreeWidget *dependenciesTree = nullptr;
    QTreeWidgetItem *dependentsRoot = nullptr;
    QTreeWidgetItem *dependenciesRoot = nullptr;
    bool shortRows = false;
};

// ---------------------------------------------------------------- Privileges

class PrivilegesTabWidget : public TabWidget
{
    Q_OBJECT

public:
    PrivilegesTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *item);

    void updateContents(bool refresh) override;
};

class UserAllPrivilegesTabWidget : public TabWidget
{
    Q_OBJECT

public:
    UserAllPrivilegesTabWidget(ObjectViewWidget *view, DataItem *object, QueriedItem *item);
    ~UserAllPrivilegesTabWidget() override;

    void updateContents(bool refresh) override;
    DataItem *displayRows() const { return displayItem; }

    // The grid row of a privilege row: "Domain:Object", a column, and
    // whom it is inherited from when the grantee is not userName.
    static QString objectKey(DataItem *row, const QString &userName);

protected slots:
    void itemChanged(DataItem *item);

private:
    QMap<QString, QString> privilegesByObject;
    DataItem *displayItem = nullptr;
    QString userName;
};

// ---------------------------------------------------------------- Columns

// The default of a column as the catalogue stores it (hexadecimal type
// code, length and value) as the grid shows it; empty when unreadable.
QString decodeColumnDefault(const QString &hex);

// The steps that the Columns tab and the external script's columns tab
// share: the preview box, the refusal of what cannot be applied, the
// question before narrowing columns, and the heading of a failure.
void showAlterPreview(const AlterTableStatements &statements);
// True (after saying so) when some edits cannot be applied.
bool refuseNotApplied(const AlterTableStatements &statements);
bool confirmNarrowingChanges(const QStringList &lines);
QString alterFailureHeading(const QString &sql);

class ColumnsTabWidget : public TabWidget
{
    Q_OBJECT

public:
    ColumnsTabWidget(ObjectViewWidget *view, TableOrView *object, ColumnMetadataItem *item, ColumnsItem *columns);
    ~ColumnsTabWidget() override;

    void updateContents(bool refresh) override;

    // For the view and for tests.
    QCheckBox *editCheck() const { return editTableCheck; }
    QPushButton *button(const QString &text) const;
    ColTypeDelegate *typeEditor() { return &colTypeDelegate; }
    QueriedItem *snapshot() const { return snapshotItem; }

    // The statements of the grid's edits against the snapshot of the last
    // rebuild; rows are matched by the column they were loaded as.
    AlterTableStatements buildAlterStatements() const;

protected:
    void customEvent(QEvent *event) override;

protected slots:
    void viewSQLClicked();
    void alterTableClicked();
    void executeSQL();
    void executeSQL2();
    void reloadTableId();
    void enableEditingToggled(bool on);
    void addColumnClicked();
    void deleteSelectedRow();
    void moveSelectedRowUp();
    void moveSelectedRowDown();
    void cancelAddClicked();
    void itemChanged(DataItem *item);
    void rowCountItemChanged(DataItem *item);
    void columnDefinitionChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void columnAddChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    void showChangeButtons();
    void setEditableColumns(bool on);
    bool isTable() const;
    // Joins the items' rows, takes the snapshot and the names (fresh: the
    // items were read again) and makes the grid's model.
    void rebuild(bool fresh);
    // Asks before changes that can refuse a table's values; true to go on.
    bool confirmNarrowing() const;

    QueriedItem *snapshotItem = nullptr;
    TableModel *snapshotModel = nullptr;
    bool columnsCarryDefaults = false;
    QCheckBox *editTableCheck = nullptr;
    QPushButton *addColumnButton = nullptr;
    QPushButton *deleteColumnButton = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
    QPushButton *viewSqlButton = nullptr;
    QPushButton *alterTableButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPointer<ColumnsItem> columnsItem;
    QStringList initialNames;
    // For every grid row, the snapshot row it was loaded as; -1 for an
    // added column. Kept through the row buttons, which move values.
    QList<int> rowOrigins;
    bool tableEmpty = false;
    QString statementPrefix;
    QString alterStatement;
    QString renameStatement;
    bool reloadAfterAlter = false;
    bool reloadAfterRename = false;
    // The rename statement waits for the alter statement's success.
    bool renamePending = false;
    AddColTypeDelegate addColTypeDelegate;
    ColTypeDelegate colTypeDelegate;
    NullableDelegate nullableDelegate;
    CharsetDelegate charsetDelegate;
    ColPrecisionDelegate colPrecisionDelegate;
    ColScaleDelegate colScaleDelegate;
    bool editingEnabled = false;
    // The live count of a fragmented table in editing mode; the tab's own.
    QPointer<QueriedItem> ownRowCountItem;
    QPointer<QueriedItem> connectedRowCountItem;
};

// ---------------------------------------------------------------- Content

class ContentTabWidget : public TabWidget
{
    Q_OBJECT

public:
    ContentTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *contentItem,
                     QueriedItem *partialContentItem, const QString &statusText);

    void updateContents(bool refresh) override;
    void attachModel(bool applyFormats) override;

    QLabel *status() const { return statusLabel; }
    QCheckBox *checkBox() const { return check; }

protected slots:
    void stateChanged(int state);
    void columnMetadataItemChanged(DataItem *item);

private:
    TableOrView *table() const;

    QString statusText;
    QLabel *statusLabel = nullptr;
    QCheckBox *check = nullptr;
    QPointer<QueriedItem> contentItem;
    QPointer<QueriedItem> partialContentItem;
};

// ---------------------------------------------------------------- Row Count

class RowCountTabWidget : public TabWidget
{
    Q_OBJECT

public:
    RowCountTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *rowCountItem,
                      const QString &statusText);
    ~RowCountTabWidget() override;

    void updateContents(bool refresh) override;
    QCheckBox *checkBox() const { return check; }

    // The count statement of a table from its fragment statistics.
    static QString liveCountSql(const QString &idText);
    static QString liveCountPreparedSql();
    static QString unionCountSql(const QString &idText, const QString &qualifiedName, const QString &predicate);

protected slots:
    void stateChanged(int state);
    void itemChanged(DataItem *item);

private:
    bool liveRowCounts() const;

    QString statusText;
    QCheckBox *check = nullptr;
    // The tab's own counting item, when it made one.
    QueriedItem *ownItem = nullptr;
    // The grid stays empty until the first answer of the item.
    bool answered = false;
};

// ---------------------------------------------------------------- Create Text

class CreateTextTabWidget : public TabWidget
{
    Q_OBJECT

public:
    CreateTextTabWidget(ObjectViewWidget *view, TableOrView *object, CreateTextItem *createTextItem,
                        CreateImageTextItem *createImageTextItem);

    void updateContents(bool refresh) override;

protected slots:
    void itemChanged(DataItem *item);

private:
    bool isImage() const;

    QTextEdit *createTextEdit = nullptr;
    QTextEdit *imageTextEdit = nullptr;
    QGroupBox *imageTextGroup = nullptr;
    QPointer<CreateImageTextItem> createImageTextItem;
};
