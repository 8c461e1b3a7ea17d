// ScriptVariablesView: the variables of a script being debugged, as a table
// "Variable | Value" that the script view fills.
#pragma once

#include <QTableWidget>

class ScriptVariablesView : public QTableWidget
{
public:
    explicit ScriptVariablesView(QWidget *parent = nullptr);
};
