// The tab-separated texts the grids put on the clipboard and into drags:
// "\t" between the cells of a row, "\n" between rows, no line break at the
// end, an optional header line first. Shared by CopyEnabledTableView and
// CopyEnabledTableWidget.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QKeyEvent;
class QMenu;
class QObject;

namespace tablecopy {

// The selected cells of view, by row then column; unselected cells leave no
// gap. The header line lists the columns in the order they first occur.
// With prettyPrint, cells of columns drawn by a PrettyPrintSQLDelegate are
// copied in their pretty-printed layout unless they hold a line feed. With
// preview, it also gets a short preview (two cells of two rows at most).
QString selectedText(QAbstractItemView *view, bool withHeaders, bool prettyPrint, QString *preview = nullptr);

// Every row of model in its order, every column (hidden ones too), cells as
// the model gives them. Each row after the first starts a new line, so rows
// of empty cells are kept.
QString allText(QAbstractItemModel *model, bool withHeaders);

// The text of selectedText or allText, built a part at a time: a grid of a
// million rows takes seconds, and the window must answer in between. Each
// call of build appends cells for about the time it is given. The cells
// are read from the model as it is at each call; when its rows change
// order or go away meanwhile, restart takes them all again.
class TextBuilder
{
public:
    // The selection of view, as selectedText gives it.
    TextBuilder(QAbstractItemView *view, bool withHeaders, bool prettyPrint);
    // Every row of model, as allText gives it.
    TextBuilder(QAbstractItemModel *model, bool withHeaders);

    // Appends cells until the text is whole (true) or msecs have passed;
    // a negative msecs builds it whole.
    bool build(qint64 msecs);
    void restart();
    // About how many cells the text holds, to tell a short copy from a
    // long one before it starts.
    qint64 cellCount() const;
    // Null once the model is gone.
    QAbstractItemModel *model() const { return source; }

    // Whole once build returned true.
    QString text() const { return result; }
    QString preview() const { return shortText; }

private:
    // Rows first to last of the selection whose selected columns are the
    // same; a column selected twice is there twice.
    struct Segment
    {
        int first;
        int last;
        std::vector<int> columns;
    };

    void takeSelection();
    bool buildSelection(qint64 msecs);
    bool buildAll(qint64 msecs);
    void appendSelectedCell(int row, int column);

    QPointer<QAbstractItemView> view;
    QPointer<QAbstractItemModel> source;
    const bool selection;
    const bool withHeaders;
    const bool prettyPrint;
    bool checkFlags = true;
    std::vector<Segment> segments;
    size_t segment = 0;
    int row = 0;
    int rowTotal = 0;
    // Rows of the selection, and those taken so far.
    qint64 selectedRows = 0;
    qint64 rowsDone = 0;
    bool headerDone = false;
    // selectedText's state from one cell to the next.
    std::vector<int> columns;
    std::vector<bool> columnSeen;
    int previousRow = -1;
    int rowBreaks = 0;
    int place = 0;
    QString result;
    QString shortText;
};

// On the system clipboard as plain text.
void toClipboard(const QString &text);

// The grids' C key: Ctrl copies the selection without headers, Ctrl+Alt and
// Ctrl+Shift with them (through copySelected); any other C does nothing.
// False for any other key, which the grid handles as usual.
bool copyKeyPressed(QKeyEvent *event, const std::function<void(bool withHeaders)> &copySelected);

// The entries both grids' popups begin with, top to bottom: "Resize To Fit";
// separator; "Copy Selected" and "Copy All", each with and without
// headers; separator; "Results To Excel". texts[i] is the text of entry i.
extern const char *const copyEntryTexts[6];
void addCopyEntries(QMenu *menu, QAction *const entries[6]);
// Runs the copy entry that action is among entries 1 to 4; false for any
// other action.
bool runCopyEntry(QObject *action, QAction *const entries[6], const std::function<void(bool)> &copySelected,
                  const std::function<void(bool)> &copyAll);

// The text that stands for NULL in exports, "options/sqloptions/exportnulltext".
QString exportNullText();

} // namespace tablecopy
