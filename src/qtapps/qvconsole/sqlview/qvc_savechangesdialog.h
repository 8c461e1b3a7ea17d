// SaveChangesDialog: when the main window closes, the unsaved documents
// grouped by type, each with a check box; the user picks what to save with
// Ok, or keeps the window open with Cancel.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class MainViewInterface;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class SaveChangesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SaveChangesDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // A checked entry named after the view, under its document type.
    void addItem(MainViewInterface *view);
    // True unless the dialog was closed with Ok.
    bool isCancelled() const { return cancelled != 0; }
    // False for a view never added.
    bool isChecked(MainViewInterface *view) const;

private slots:
    void okClicked();
    void cancelClicked();
    void allClicked();
    void noneClicked();

private:
    void setAllChecked(bool checked);

    int cancelled = 1;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *allButton = nullptr;
    QPushButton *noneButton = nullptr;
    QTreeWidget *tree = nullptr;
    QMap<QString, QTreeWidgetItem *> groups;
    QMap<MainViewInterface *, QTreeWidgetItem *> entries;
};
