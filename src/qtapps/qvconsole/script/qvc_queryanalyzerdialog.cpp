#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"

QueryAnalyzerDialog::QueryAnalyzerDialog(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // The tests and their results join with the analyser itself.
}
