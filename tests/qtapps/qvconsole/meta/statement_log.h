// What qvtestserver wrote to its statement log after a mark: the oracle of
// the end-to-end tests for what the console sent.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace metatest {

// The statements a server logged after a mark, as the application wrote
// them: the driver's cursor requests around a query are left out.
struct StatementLog
{
    QString path;
    qint64 mark = 0;

    void setMark() { mark = QFileInfo(path).size(); }
    // A statement of several lines goes on over lines without a number:
    // joined, each such statement is one entry; else each line is one.
    bool joinLines = false;
    // When set, only the statements of that session (its number on the log).
    int session = -1;

    QStringList since() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
            return {};
        static const QRegularExpression prefix(QStringLiteral("^\\d+: "));
        static const QRegularExpression declare(QStringLiteral("^DECLARE SQL_CUR\\w+ CURSOR FOR (.*) FOR READ ONLY$"),
                                                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression cursor(
            QStringLiteral("^(FETCH|OPEN|CLOSE|UNDECLARE CURSOR) (SQL_CUR\\w+|\"EXPLAIN\")$"));
        const QString own = QString::number(session) + QStringLiteral(": ");
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (joinLines && !lines.isEmpty() && !prefix.match(line).hasMatch()) {
                if (!line.isEmpty())
                    lines.last() += QLatin1Char('\n') + line;
            } else {
                lines.append(line);
            }
        }
        QStringList texts;
        for (QString line : lines) {
            if (session >= 0 && !line.startsWith(own))
                continue;
            line.remove(prefix);
            if (line.isEmpty())
                continue;
            const QRegularExpressionMatch query = declare.match(line);
            if (query.hasMatch())
                texts.append(query.captured(1));
            else if (!cursor.match(line).hasMatch())
                texts.append(line);
        }
        return texts;
    }
    QStringList matching(const QString &part) const { return since().filter(part, Qt::CaseInsensitive); }
    // The cursor names under which statements holding part were declared:
    // one name for each preparation.
    QSet<QString> cursorsDeclaredFor(const QString &part) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
            return {};
        static const QRegularExpression declare(QStringLiteral("DECLARE (SQL_CUR\\w+) CURSOR FOR "));
        QSet<QString> names;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch found = declare.match(line);
            if (found.hasMatch() && line.contains(part))
                names.insert(found.captured(1));
        }
        return names;
    }
};

} // namespace metatest
