// Login restrictions: the server-wide switch and the list of restrictions,
// with adding one and removing the selected ones.
#pragma once

#include <QDialog>
#include <QStringList>

class Metadata;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class SQLExecutor;

// Metadata and SQLExecutor are only forward-declared here and held as plain pointers, which do not
// notice when their target is destroyed, so both objects have to stay alive for as long as the
// dialog uses them.
class LoginRestrictDialog : public QDialog
{
    Q_OBJECT

public:
    LoginRestrictDialog(Metadata *metadata, SQLExecutor *executor, QWidget *parent, Qt::WindowFlags flags = {});

    QCheckBox *enabledBox() const { return box; }
    QTableWidget *table() const { return m_table; }
    QPushButton *removeButton() const { return remove; }

protected:
    // Qt delivers events of type QEvent::User and above here, on the thread the dialog lives in,
    // so the override may touch the widgets directly.
    void customEvent(QEvent *event) override;

private slots:
    void setRestrictEnabled();
    void newRestriction();
    void deleteRestrictions();
    void selectionChanged();

private:
    void submit(const QString &sql, int tag);
    void loadEnabled();
    void loadRestrictions();
    // The box follows the server without writing back.
    void showEnabled(bool on);

    // None of these pointers has an initialiser, so the constructor must set each one before a
    // method or an early event reads it.
    Metadata *metadata;
    SQLExecutor *executor;
    QCheckBox *box;
    QTableWidget *m_table;
    QPushButton *remove;
};

class LoginRestrictEditDialog : public QDialog
{
    Q_OBJECT

public:
    LoginRestrictEditDialog(const QStringList &users, const QStringList &secClasses, QWidget *parent,
                            Qt::WindowFlags flags = {});

    // The user comes back as an int, although the constructor takes the users as strings.
    int restrictsUser() const;
    QString appliesTo() const;
    bool prohibits() const;
    QString netProtocol() const;
    QString netAddress() const;
    QString netInterface() const;
    QComboBox *typeCombo() const { return type; }
    QComboBox *appliesCombo() const { return applies; }
    QComboBox *actionCombo() const { return action; }

private slots:
    void setAppliesCombo();
    void okClicked();
    void cancelClicked();

private:
    // Held by value, so later changes to the caller's lists do not reach an open dialog.
    QStringList users;
    QStringList secClasses;
    QComboBox *type;
    QComboBox *applies;
    QComboBox *action;
    QComboBox *protocol;
    QLineEdit *address;
    QLineEdit *interfaceName;
    QPushButton *ok;
    QPushButton *cancel;
};
