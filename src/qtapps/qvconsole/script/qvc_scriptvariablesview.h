// ScriptVariablesView: the variables of a script being debugged, as a table
// "Variable | Value" that the script view fills.
#pragma once

#include <QMap>
#include <QTableWidget>

#include <map>
#include <string>

class ScriptVariablesView : public QTableWidget
{
public:
    explicit ScriptVariablesView(QWidget *parent = nullptr);

    // Brings the rows (ordered by name) in step with the variables; changed
    // receives every variable that is new or has a new non-empty value.
    void update(const std::map<std::u16string, std::u16string> &variables, QMap<QString, QString> &changed);
};
