// ColumnSelectDialog: chooses how an image of a table or view is made: its
// columns (for a fragmented table image), its distribution (hashed on some
// columns, random or replicated, with exception values) and, for a table, a
// Where predicate. The column lists follow the columns item as the
// server's answer arrives.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class ColumnsItem;
class DataItem;
class QCheckBox;
class QListWidget;
class QPushButton;
class QTextEdit;
class TableOrView;

class ColumnSelectDialog : public QDialog
{
    Q_OBJECT

public:
    ColumnSelectDialog(TableOrView *object, const QString &title, bool requireColumns, bool offerColumns,
                       QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // Read after exec() returned 1.
    QStringList selectedColumns() const;
    QStringList selectedHashColumns() const;
    QStringList exceptionValues() const;
    // 1 random, 2 replicated, 0 neither.
    int distribution() const;
    QString whereText() const;

private slots:
    void selectAllColumns();
    void selectNoColumns();
    void selectAllHashColumns();
    void selectNoHashColumns();
    void okClicked();
    void cancelClicked();
    void hashedClicked();
    void randomClicked();
    void replicatedClicked();
    void whereClicked();
    void addException();
    void removeException();
    void columnsItemChanged(DataItem *item);

private:
    TableOrView *object;
    bool requireColumns;
    QListWidget *columnsList;
    QListWidget *hashList;
    QListWidget *exceptionsList;
    QCheckBox *hashedBox;
    QCheckBox *randomBox;
    QCheckBox *replicatedBox;
    QCheckBox *whereBox = nullptr;
    QPushButton *hashAllButton;
    QPushButton *hashNoneButton;
    QPushButton *addButton;
    QPushButton *removeButton;
    QTextEdit *whereEdit = nullptr;
};
