// MetadataCallbackInterface: how the object model reaches the user without
// knowing the main window. It asks questions, shows errors, warnings,
// information and status, and lets the user choose drop options or the
// columns of an image. The main window implements it; a Metadata root made
// without one stays silent.
#pragma once

#include <QString>
#include <QStringList>

class DataItem;
class DataItemWithMetadata;
class TableOrView;

// The options a drop confirmation chose; each adds its words to the
// statement.
struct DropOptions
{
    bool invalidateDependentViews = false; // " invalidate dependent views"
    bool cascade = false;                  // " cascade"
    bool restrict = false;                 // " restrict"
};

// What the column selection of an image action chose.
struct ColumnSelection
{
    QStringList columns;
    // The "Hashed On" columns when "Hashed" is ticked.
    QStringList hashColumns;
    // The "Exceptions" list with "Random", or with "Replicated" and "Hashed".
    QStringList exceptions;
    // 1 "Random", 2 "Replicated", 0 neither.
    int distribution = 0;
    // The predicate when "Where" is ticked.
    QString where;
};

class MetadataCallbackInterface
{
public:
    // 0 goes ahead, anything else cancels. A false boolean setting under
    // settingKey answers 0 without asking.
    virtual int askQuestion(const QString &title, const QString &text, const char *settingKey) = 0;
    virtual void showError(const QString &title, const QString &message, const QString &sql) = 0;
    virtual void showWarning(const QString &text, const QString &detail) = 0;
    // Returns the new entry, under which later information can be added.
    virtual DataItem *showInfo(const QString &text, const QString &detail, DataItem *parent) = 0;
    // An empty text clears the status bar.
    virtual void showStatusMessage(const QString &text) = 0;
    // True, with out filled, when the user accepted.
    virtual bool selectColumns(TableOrView *object, const QString &title, bool fragmented, int columnChoice,
                               ColumnSelection *out) = 0;
    // True means drop, with the options chosen in out.
    virtual bool confirmDropTable(DataItemWithMetadata *target, const QString &title, DropOptions *out) = 0;
    virtual bool confirmDropExtScript(DataItemWithMetadata *target, const QString &title, DropOptions *out) = 0;
    virtual bool confirmDropConnector(DataItemWithMetadata *target, const QString &title, DropOptions *out) = 0;

protected:
    // Never deleted through the interface.
    ~MetadataCallbackInterface() = default;
};
