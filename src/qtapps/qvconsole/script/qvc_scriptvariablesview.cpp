#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"

#include <QHeaderView>

ScriptVariablesView::ScriptVariablesView(QWidget *parent) : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Value")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}
