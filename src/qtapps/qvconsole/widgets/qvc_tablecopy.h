// The tab-separated texts the grids put on the clipboard and into drags:
// "\t" between the cells of a row, "\n" between rows, no line break at the
// end, an optional header line first. Shared by CopyEnabledTableView and
// CopyEnabledTableWidget.
#pragma once

#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QKeyEvent;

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
// Ctrl+Shift with them; any other C does nothing.
enum class CopyKey { NotCopyKey, Swallow, Copy, CopyWithHeaders };
CopyKey copyKey(const QKeyEvent *event);

} // namespace tablecopy
