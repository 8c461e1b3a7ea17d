// The pickers of a user's default schema and security class: the
// connection's schemas or classes in a combo, the user's current one
// preselected once the server has answered.
#pragma once

#include <QDialog>

class Database;
class DataItem;
class QComboBox;
class QPushButton;

// What the two pickers share: a label, a combo and a preselection query.
class UserValuePicker : public QDialog
{
public:
    QComboBox *combo() const { return m_combo; }

protected:
    UserValuePicker(Database *database, DataItem *user, DataItem *collection, const char *className, int minimumWidth,
                    const QString &query, const QString &label, const QString &title, QWidget *parent,
                    Qt::WindowFlags flags);
    void customEvent(QEvent *event) override;

    QPushButton *ok;
    QComboBox *m_combo;
};

class SetSchemaDialog : public UserValuePicker
{
public:
    SetSchemaDialog(Database *database, DataItem *user, QWidget *parent, Qt::WindowFlags flags = {});
    QString schema() const;
};

class SetSecClassDialog : public UserValuePicker
{
public:
    SetSecClassDialog(Database *database, DataItem *user, QWidget *parent, Qt::WindowFlags flags = {});
    QString secClass() const;
};
