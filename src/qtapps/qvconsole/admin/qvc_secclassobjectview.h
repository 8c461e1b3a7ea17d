// Security classes: the editor of one class's password and login policy,
// the inspector view of a class with its "Save Changes" button, and the
// "New Sec Class" dialog.
#pragma once

#include <QDialog>
#include <QWidget>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class DataItem;
class DataItemWithMetadata;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SecClassWidget : public QWidget
{
    Q_OBJECT

public:
    // item null: the dialog's editor for a new class.
    SecClassWidget(DataItemWithMetadata *item, QWidget *parent = nullptr);

    // Fills the fields from the item, or with a new class's defaults; neither
    // marks a field nor emits changed.
    void load();
    void setNewDefaults();
    // The create statement with "%1" for the class number.
    QString createStatement() const;
    // The same with the number in place.
    QString createStatement(int number) const;
    // The alter statement for the item; empty without one.
    QString alterStatement() const;
    // The Name field as typed.
    QString typedName() const;
    bool isValid() const { return valid; }
    QLineEdit *field(const QString &label) const;
    QLabel *label(const QString &label) const;

signals:
    void changed(bool isValid);

public slots:
    void validate();

private:
    QString clauses(bool create) const;
    int sessionMinutes() const;

    bool loading = false;
    bool valid = true;
    // The stored session limit was read into the hours and minutes: only
    // then may empty fields drop it.
    bool sessionLimitRead = false;
    DataItemWithMetadata *item;
    QLabel *nameLabel, *idLabel, *maxFailedLabel, *inactiveMaxLabel, *inactiveLabel, *minLengthLabel, *repeatLabel,
        *changeLabel;
    QLineEdit *nameEdit, *idEdit, *maxFailedEdit, *inactiveMaxEdit, *hoursEdit, *minutesEdit, *minLengthEdit,
        *repeatEdit, *changeEdit;
    QRadioButton *styles[4];
};

class SecClassObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit SecClassObjectView(DataItemWithMetadata *secClass);

    void refresh() override { update(true); }
    void update(bool force) { (void)force; }
    DataItem *displayedItem() override;
    SecClassWidget *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }

public slots:
    void changed(bool isValid);
    void save();

protected:
    void customEvent(QEvent *event) override;

private:
    DataItemWithMetadata *item;
    SecClassWidget *m_editor;
    QPushButton *m_save;
};

class SecClassDialog : public QDialog
{
    Q_OBJECT

public:
    SecClassDialog(QWidget *parent, Qt::WindowFlags flags);

    int result() const { return m_result; }
    QString createStatement() const;
    QString createStatement(int number) const;
    SecClassWidget *editor() const { return m_editor; }

public slots:
    void okClicked();
    void cancelClicked();

private:
    SecClassWidget *m_editor;
    QPushButton *ok;
    int m_result = 0;
};
