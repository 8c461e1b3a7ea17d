// "Save Table" over a three-column result, once for each format, with the
// preview of its header and first rows.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

#include "qtapps/qvconsole/bulk/qvc_tablesaver.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

// The rows of SALES.CUSTOMERS with a note, and their column description
// as a script result gives it.
QWidget *saver(const char *format)
{
    // Five cells for each described column: the three texts of the array below and two zeros
    // appended to them.
    auto *columns = new QStandardItemModel(0, 5);
    const char *const described[][3] = {{"ID", "INTEGER", "11"}, {"NAME", "VARCHAR", "40"}, {"REGION", "CHAR", "2"}};
    for (const auto &column : described) {
        QList<QStandardItem *> row;
        for (const char *text : column)
            row << new QStandardItem(QString::fromLatin1(text));
        row << new QStandardItem(QStringLiteral("0")) << new QStandardItem(QStringLiteral("0"));
        columns->appendRow(row);
    }
    auto *rows = new QStandardItemModel(0, 3);
    const char *const values[][3] = {
        {"1", "Ann \"the first\"", "NO"}, {"2", "Bo", "SE"}, {"3", "Cid", "(null)"}, {"4", "Dee", "DK"}};
    for (const auto &value : values) {
        QList<QStandardItem *> row;
        for (const char *text : value)
            row << new QStandardItem(QString::fromUtf8(text));
        rows->appendRow(row);
    }
    auto *dialog = new TableSaver(rows, columns);
    // Both models were made without a parent. Handing them to the dialog ties their lifetime to
    // it, so they are deleted with it and not before.
    columns->setParent(dialog);
    rows->setParent(dialog);
    dialog->setNullText(QStringLiteral("NULL"));
    // Widgets are found by object name, colon included. A renamed widget would make findChild()
    // return null here.
    dialog->findChild<QLineEdit *>(QStringLiteral("Filename:"))->setText(QStringLiteral("/home/anna/customers.txt"));
    // The format text is also the object name of its radio button. click() is used because it
    // emits clicked() as a user's click does, which setChecked() would not.
    dialog->findChild<QRadioButton *>(QString::fromLatin1(format))->click();
    // Only this format moves the Column box, to its second entry, NAME being the second column
    // described.
    if (QString::fromLatin1(format) == QLatin1String("Fixed width"))
        dialog->findChild<QComboBox *>(QStringLiteral("Column"))->setCurrentIndex(1);
    return dialog;
}

qvcshots::Scene delimitedScene("table_saver_delimited", [] { return saver("Delimited"); });
qvcshots::Scene fixedWidthScene("table_saver_fixed_width", [] { return saver("Fixed width"); });
qvcshots::Scene htmlScene("table_saver_html", [] { return saver("Html"); });

} // namespace
