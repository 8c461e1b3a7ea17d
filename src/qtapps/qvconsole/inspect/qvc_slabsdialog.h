// The dialog in which the user chooses the slabs of the system, a schema
// or a table: all slabs, the default of the level above (for a table with
// slabs added to and dropped from it), or a list of slabs; and whether the
// data moves (and is defragmented) at once. Its picker form is a plain
// list of slabs to tick, which the main form opens for the add and drop
// lists. The caller turns the answer into statements.
#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>

class DataItem;
class Metadata;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;
class QueriedItem;
class Schema;
class SlabsItem;

class SlabsDialog : public QDialog
{
    Q_OBJECT

public:
    // The main form, for the root ("system"), a schema or a table.
    SlabsDialog(DataItem *object, QWidget *parent, Qt::WindowFlags flags);
    // The picker form: the slabs of slabs, those of checked ticked.
    SlabsDialog(SlabsItem *slabs, const QList<int> &checked, const QString &text, QWidget *parent,
                Qt::WindowFlags flags);

    // 0 all slabs, 1 the default of the level above, 2 the ticked slabs.
    int slabMode() const;
    bool migrateData() const;
    bool defragmentData() const;
    QList<int> selectedSlabs() const;
    QList<int> addSlabs() const { return addList; }
    QList<int> dropSlabs() const { return dropList; }

    // For the dialog's tests and scenes.
    QTableWidget *slabList() const { return slabTable; }
    QRadioButton *allButton() const { return allSlabsButton; }
    QRadioButton *defaultButton() const { return defaultSlabsButton; }
    QRadioButton *selectedButton() const { return selectedSlabsButton; }
    QCheckBox *migrateBox() const { return migrateCheck; }
    QCheckBox *defragmentBox() const { return defragmentCheck; }
    QLineEdit *addField() const { return addEdit; }
    QLineEdit *dropField() const { return dropEdit; }
    QPushButton *addButton() const { return addMore; }
    QPushButton *dropButton() const { return dropMore; }
    QLabel *titleLabel() const { return title; }
    QLabel *defaultText() const { return defaultDescription; }

public slots:
    void accept() override;

private slots:
    void migrateClicked();
    void addClicked();
    void dropClicked();
    void updateSlabsEnabledState();
    void slabUsageItemUpdated(DataItem *item);

private:
    void buildSlabList();
    void checkSlabs(const QList<int> &ids);
    void showAddDropLists();
    // The user has changed something: a re-read of the setting no longer
    // overrides it.
    void noteChoice();
    QList<int> pick(const QList<int> &checked, const QString &text);

    DataItem *object = nullptr;
    Schema *schema = nullptr;
    Metadata *root = nullptr;
    QPointer<QueriedItem> slabUsage;
    QMap<int, QTableWidgetItem *> slabRows;
    bool isSystem = false;
    bool isSchema = false;
    bool isTable = false;
    QString tableName;
    SlabsItem *diskSlabs = nullptr;
    QList<int> addList;
    QList<int> dropList;
    // Slabs 1 and 2 of the stored setting or the preset ticks: never
    // offered, but kept in the answer so that confirming keeps them.
    QList<int> unlistedSlabs;
    bool userChose = false;
    // The setting is being shown: changes of the list are not the user's.
    bool applying = false;

    QLabel *title = nullptr;
    QRadioButton *allSlabsButton = nullptr;
    QRadioButton *defaultSlabsButton = nullptr;
    QLabel *defaultDescription = nullptr;
    QLineEdit *addEdit = nullptr;
    QLineEdit *dropEdit = nullptr;
    QPushButton *addMore = nullptr;
    QPushButton *dropMore = nullptr;
    QRadioButton *selectedSlabsButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QTableWidget *slabTable = nullptr;
    QCheckBox *migrateCheck = nullptr;
    QCheckBox *defragmentCheck = nullptr;
};
