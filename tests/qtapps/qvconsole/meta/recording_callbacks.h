// A MetadataCallbackInterface that writes down what the object model tells
// the user and answers every question with "go ahead".
#pragma once

#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"

namespace metatest {

// Turns each notification or question from the object model into one string in calls, in the order
// they arrive, and returns a fixed answer at once so no test waits for a user. An entry is a kind,
// a bar and the texts joined by bars, so a test can match a whole entry exactly. The list only
// grows until its owner clears it, as the fixture's setUpRoot does before and after it waits.
class RecordingCallbacks : public MetadataCallbackInterface
{
public:
    QStringList calls;

    int askQuestion(const QString &title, const QString &text, const char *settingKey) override
    {
        // The three texts go in through one arg call, so a %1 inside a title or message is kept as
        // text and not replaced.
        calls << QStringLiteral("ask|%1|%2|%3").arg(title, text, QString::fromLatin1(settingKey));
        return 0;
    }
    void showError(const QString &title, const QString &message, const QString &sql) override
    {
        calls << QStringLiteral("error|%1|%2|%3").arg(title, message, sql);
    }
    void showWarning(const QString &text, const QString &detail) override
    {
        calls << QStringLiteral("warning|%1|%2").arg(text, detail);
    }
    DataItem *showInfo(const QString &text, const QString &detail, DataItem *) override
    {
        calls << QStringLiteral("info|%1|%2").arg(text, detail);
        return nullptr;
    }
    // An empty text gives exactly "status|", the entry setUpRoot waits for as the end of set-up;
    // changing this format would make that wait time out.
    void showStatusMessage(const QString &text) override { calls << QStringLiteral("status|%1").arg(text); }
    bool selectColumns(TableOrView *, const QString &title, bool, int, ColumnSelection *) override
    {
        // The ColumnSelection is left untouched, and false is returned with it.
        calls << QStringLiteral("columns|%1").arg(title);
        return false;
    }
    bool confirmDropTable(DataItemWithMetadata *, const QString &title, DropOptions *) override
    {
        calls << QStringLiteral("droptable|%1").arg(title);
        return true;
    }
    bool confirmDropExtScript(DataItemWithMetadata *, const QString &title, DropOptions *) override
    {
        calls << QStringLiteral("dropscript|%1").arg(title);
        return true;
    }
    bool confirmDropConnector(DataItemWithMetadata *, const QString &title, DropOptions *) override
    {
        calls << QStringLiteral("dropconnector|%1").arg(title);
        return true;
    }
};

} // namespace metatest
