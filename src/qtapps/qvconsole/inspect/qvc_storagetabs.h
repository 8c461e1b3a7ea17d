// The last tab of the table inspector: the compressed data maps of a table
// (their state per column and the four statements that change them, with
// the dialog that picks the columns) or, for an external table, where its
// data comes from.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;
class QTextEdit;
class TableView;

class CompressedDataMapWidget : public TabWidget
{
    Q_OBJECT

public:
    CompressedDataMapWidget(TableView *view, TableOrView *table, QueriedItem *item);
    ~CompressedDataMapWidget() override;

    void updateContents(bool force) override;

    // For the view's tests and scenes.
    QPushButton *button(const QString &text) const;

    // The statement of an action: prefix, the qualified name and, when
    // columns are given, the list of the checked ones.
    static QString statement(const QString &prefix, const QString &qualifiedName, const QStringList &names,
                             bool useSelected, const QList<bool> &selected, const QList<int> &precisions);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void itemChanged(DataItem *item);
    void updateCIStats();
    void createCI();
    void dropCIStats();
    void dropCI();

private:
    void submitStatement(const QString &sql, const QString &failureText);
    // mode 0 update statistics to 3 drop maps.
    void runAction(int mode);

    QPushButton *updateStatsButton = nullptr;
    QPushButton *createButton = nullptr;
    QPushButton *dropStatsButton = nullptr;
    QPushButton *dropButton = nullptr;
};

class CompressedIndexDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { UpdateStatistics = 0, Create = 1, DropStatistics = 2, Drop = 3 };

    CompressedIndexDialog(int mode, const QString &tableName, const QStringList &columns, QWidget *parent = nullptr,
                          Qt::WindowFlags flags = {});

    bool useSelectedColumns() const;
    QList<bool> selectedColumns() const;
    // -1 for a blank precision; empty without the Precision column.
    QList<int> precisions() const;

    QTableWidget *columnTable() const { return table; }
    QCheckBox *useSelectedCheck() const { return useSelected; }

private slots:
    void selectAll();
    void selectNone();
    void okClicked();
    void cancelClicked();

private:
    void checkAll(Qt::CheckState state);

    int mode;
    QString tableName;
    QStringList columns;
    QTableWidget *table = nullptr;
    QCheckBox *useSelected = nullptr;
};

class ExternalTableTabWidget : public TabWidget
{
    Q_OBJECT

public:
    ExternalTableTabWidget(TableView *view, TableOrView *table, QueriedItem *item);

    void updateContents(bool force) override;

    QLineEdit *connectorField() const { return connector; }
    QTextEdit *targetBox() const { return target; }
    QTextEdit *internalTargetBox() const { return internalTarget; }
    QTextEdit *formatBox() const { return format; }

private slots:
    void itemChanged(DataItem *item);

private:
    QLineEdit *connector = nullptr;
    QLineEdit *charset = nullptr;
    QTextEdit *target = nullptr;
    QTextEdit *internalTarget = nullptr;
    QTextEdit *format = nullptr;
};
