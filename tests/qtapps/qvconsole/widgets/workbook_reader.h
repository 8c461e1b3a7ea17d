// Reads an exported workbook back through python3-openpyxl (read_workbook.py
// beside the tests) and records the files the export opens, instead of
// starting a spreadsheet program.
#pragma once

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <cstdio>

namespace widgettest {

// The sheets as openpyxl sees them; an empty array when it cannot read them.
inline QJsonArray readWorkbook(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral(SYSTEM_PYTHON3), {QStringLiteral(READ_WORKBOOK), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        fprintf(stderr, "read_workbook.py %s: %s\n", qPrintable(path), python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// A cell of a sheet read by readWorkbook: row and column from 0.
inline QJsonObject cellOf(const QJsonArray &sheets, int sheet, int row, int column)
{
    return sheets.at(sheet).toObject().value(QStringLiteral("rows")).toArray().at(row).toArray().at(column).toObject();
}

class OpenedFiles : public QObject
{
    Q_OBJECT

public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QStringList paths;

public slots:
    void open(const QUrl &url) { paths << url.toLocalFile(); }
};

} // namespace widgettest
