// The tab-separated texts the grids put on the clipboard and into drags:
// "\t" between the cells of a row, "\n" between rows, no line break at the
// end, an optional header line first. Shared by CopyEnabledTableView and
// CopyEnabledTableWidget.
#pragma once

#include <QString>

#include <functional>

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
