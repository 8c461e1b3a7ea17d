/*
 * Connects the bulk transfers to the rest of the console: it gives the result grids a way to open
 * the table saver and reserves an event type for each of the four jobs.
 */
#include "qtapps/qvconsole/bulk/qvc_bulk.h"

#include <QEvent>

#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_tablesaver.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

// The grid's "Save Table": one dialog per use, gone when it closes.
class TableSaverDialogOpener : public TableSaverOpener
{
public:
    void saveTable(QAbstractItemModel *model, QAbstractTableModel *columnInfoModel, QWidget *parent,
                   const QString &nullText) override
    {
        TableSaver saver(model, columnInfoModel, parent);
        saver.setNullText(nullText);
        saver.exec();
    }
};

} // namespace

void registerBulk()
{
    // Static because the pointer handed over is used after this call returns.
    static TableSaverDialogOpener tableSaver;
    setTableSaverOpener(&tableSaver);
    // One type already set stands for all four; registering again would take new numbers and
    // change types in use.
    if (ImporterEvent::eventType >= 0)
        return;
    ImporterEvent::eventType = QEvent::registerEventType();
    ExporterEvent::eventType = QEvent::registerEventType();
    LoaderEvent::eventType = QEvent::registerEventType();
    UnloaderEvent::eventType = QEvent::registerEventType();
}
