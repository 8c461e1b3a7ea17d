// RecordingSpreadsheet: a spreadsheet application that only keeps a log of
// the automation requests it gets, one line each, and answers them as the
// test scripts it: how many sheets the workbook has and how full their used
// ranges are, and which requests fail.
//
//   "create Excel.Application"           the application object made
//   "excel > Application() = application" a sub-object asked for, and
//                                          the object it gave (or null)
//   "sheet1 . Activate"                  a member called
//   "range A2:C2 ! Value = 1|x|"         a property set (a list as a|b)
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"

namespace widgettest {

class RecordingSpreadsheet : public SpreadsheetAutomation
{
public:
    struct State
    {
        QStringList log;
        // Used-range counts of the workbook's sheets, from sheet 1; a new
        // workbook starts with newWorkbookSheets.
        QList<qlonglong> sheets{1};
        QList<qlonglong> newWorkbookSheets{1};
        int workbooks = 0;
        bool workbookClosed = false;
        // Gives true for a request that fails: the object label, the member
        // and its arguments as logged.
        std::function<bool(const QString &label, const QString &request)> fails;
    };

    RecordingSpreadsheet() : state(std::make_shared<State>()) { setSpreadsheetAutomation(this); }
    ~RecordingSpreadsheet() override { setSpreadsheetAutomation(nullptr); }

    SpreadsheetObject *createObject(const QString &className) override
    {
        state->log << QStringLiteral("create ") + className;
        return new Object(state, QStringLiteral("excel"));
    }

    std::shared_ptr<State> state;

private:
    class Object : public SpreadsheetObject
    {
    public:
        Object(std::shared_ptr<State> state, QString label) : state(std::move(state)), label(std::move(label)) {}

        SpreadsheetObject *querySubObject(const char *name, const QVariant &first, const QVariant &second) override
        {
            QString request = QString::fromLatin1(name);
            if (first.isValid())
                request += QLatin1Char(' ') + first.toString();
            if (second.isValid())
                request += QLatin1Char(' ') + second.toString();
            QString made = answer(name, first, second);
            if (!made.isEmpty() && state->fails && state->fails(label, request))
                made.clear();
            state->log << label + QStringLiteral(" > ") + request + QStringLiteral(" = ") +
                              (made.isEmpty() ? QStringLiteral("null") : made);
            return made.isEmpty() ? nullptr : new Object(state, made);
        }
        QVariant dynamicCall(const char *name) override
        {
            state->log << label + QStringLiteral(" . ") + QString::fromLatin1(name);
            if (qstrcmp(name, "Count") == 0 && label.startsWith(QStringLiteral("used")))
                return state->sheets.value(label.mid(4).toInt() - 1, 1);
            return QVariant();
        }
        void setProperty(const char *name, const QVariant &value) override
        {
            const QString shown =
                value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char('|')) : value.toString();
            state->log << label + QStringLiteral(" ! ") + QString::fromLatin1(name) + QStringLiteral(" = ") + shown;
        }

    private:
        QString answer(const char *name, const QVariant &first, const QVariant &second)
        {
            const QString member = QString::fromLatin1(name);
            if (label == QLatin1String("excel") && member == QLatin1String("Application()"))
                return QStringLiteral("application");
            if (label == QLatin1String("excel") && member == QLatin1String("Workbooks()"))
                return QStringLiteral("workbooks");
            if (label == QLatin1String("workbooks") && member == QLatin1String("Add()")) {
                ++state->workbooks;
                state->workbookClosed = false;
                state->sheets = state->newWorkbookSheets;
                return QStringLiteral("workbook%1").arg(state->workbooks);
            }
            if (label.startsWith(QLatin1String("workbook")) && label != QLatin1String("workbooks")) {
                if (state->workbookClosed)
                    return QString();
                if (member == QLatin1String("Worksheets"))
                    return QStringLiteral("worksheets");
                if (member == QLatin1String("Worksheets(int)")) {
                    const int index = first.toInt();
                    return index >= 1 && index <= state->sheets.size() ? QStringLiteral("sheet%1").arg(index)
                                                                       : QString();
                }
            }
            if (label == QLatin1String("worksheets") && member == QLatin1String("Add()")) {
                state->sheets.append(1);
                return QStringLiteral("sheet%1").arg(state->sheets.size());
            }
            if (label.startsWith(QLatin1String("sheet"))) {
                if (member == QLatin1String("UsedRange"))
                    return QStringLiteral("used") + label.mid(5);
                if (member == QLatin1String("Range(QString, QString)"))
                    return QStringLiteral("range ") + first.toString() + QLatin1Char(':') + second.toString();
                if (member == QLatin1String("Columns(int)"))
                    return QStringLiteral("column ") + first.toString();
            }
            if (label.startsWith(QLatin1String("range")) && member == QLatin1String("Font"))
                return QStringLiteral("font");
            return QString();
        }

        std::shared_ptr<State> state;
        QString label;
    };
};

} // namespace widgettest
