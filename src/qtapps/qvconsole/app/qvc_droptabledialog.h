// The confirmations of dropping a table, view or external script and of
// dropping, activating, deactivating or reloading a connector. Each names
// the object and, where the statement allows, offers the drop behaviour.
#pragma once

#include <QDialog>

class DataItemWithMetadata;
class QRadioButton;

class DropTableDialog : public QDialog
{
    Q_OBJECT

public:
    DropTableDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = {});

    bool invalidateViews() const;
    bool restrictDrop() const;
    bool cascadeDrop() const;

private slots:
    void okClicked();
    void cancelClicked();

private:
    DataItemWithMetadata *object;
    QRadioButton *defaultButton;
    QRadioButton *restrictButton;
    QRadioButton *invalidateButton;
    QRadioButton *cascadeButton;
};

class DropExtScriptDialog : public QDialog
{
    Q_OBJECT

public:
    DropExtScriptDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent = nullptr,
                        Qt::WindowFlags flags = {});

    // A script's drop has no options.
    bool invalidateViews() const { return false; }
    bool cascadeDrop() const { return false; }
    bool restrictDrop() const { return false; }

private slots:
    void okClicked();
    void cancelClicked();

private:
    DataItemWithMetadata *object;
};

class ConnectorDialog : public QDialog
{
    Q_OBJECT

public:
    ConnectorDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = {});

    // Only a title starting with "Drop" offers these; otherwise false.
    bool restrictDrop() const;
    bool cascadeDrop() const;

private slots:
    void okClicked();
    void cancelClicked();

private:
    DataItemWithMetadata *object;
    QRadioButton *defaultButton = nullptr;
    QRadioButton *restrictButton = nullptr;
    QRadioButton *cascadeButton = nullptr;
};
