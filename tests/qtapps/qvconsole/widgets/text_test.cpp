// The small helpers: file error texts, the find scope range, the tree that
// reports its context menu and the tab bar that toggles the docks.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "widgets_shell.h"

namespace {

TEST(FileErrorText, EveryCodeHasItsText)
{
    // The last two rows lie outside QFile::FileError, whose values run from 0 to 14: 15 is one
    // past CopyError and -1 is below NoError. Both must fall back to the text of code 8 instead of
    // an empty string.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, ""},
        {1, "An error occurred when reading from the file."},
        {2, "An error occurred when writing to the file."},
        {3, "A fatal error occurred."},
        {4, "A resource error occurred."},
        {5, "The file could not be opened."},
        {6, "The operation was aborted."},
        {7, "A timeout occurred."},
        {8, "An unspecified error occurred."},
        {9, "The file could not be removed."},
        {10, "The file could not be renamed."},
        {11, "The position in the file could not be changed."},
        {12, "The file could not be resized."},
        {13, "The file could not be accessed."},
        {14, "The file could not be copied."},
        {15, "An unspecified error occurred."},
        {-1, "An unspecified error occurred."},
    };
    for (const auto &each : cases)
        EXPECT_EQ(fileErrorText(QFile::FileError(each.code)), QString::fromLatin1(each.text)) << each.code;
}

TEST(TextSelectionRange, OrdersTheEndsAndMarksNoSelection)
{
    // The text is 15 characters long, so the case {0, 15} selects the whole document up to its
    // last cursor position.
    QTextDocument document(QStringLiteral("select a from t"));
    const struct {
        int anchor;
        int position;
        int start;
        // An anchor after the position, as in {9, 2}, is a selection made backwards and still
        // reads 2 to 9. Equal ends, as in {5, 5}, give -1 and -1, not 5 and 5.
        int end;
    } cases[] = {{2, 9, 2, 9}, {9, 2, 2, 9}, {5, 5, -1, -1}, {0, 15, 0, 15}};
    for (const auto &each : cases) {
        QTextCursor cursor(&document);
        cursor.setPosition(each.anchor);
        // KeepAnchor leaves the anchor where the call before put it; a plain setPosition would
        // move both ends and select nothing.
        cursor.setPosition(each.position, QTextCursor::KeepAnchor);
        const TextSelectionRange range(cursor);
        EXPECT_EQ(range.start(), each.start) << each.anchor << "," << each.position;
        EXPECT_EQ(range.end(), each.end) << each.anchor << "," << each.position;
        EXPECT_EQ(range.isEmpty(), each.start < 0);
    }
}

TEST(ExtendedTreeWidget, ReportsTheEntryUnderThePointerAndShowsNoMenu)
{
    ExtendedTreeWidget tree;
    tree.setColumnCount(1);
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList(QStringLiteral("first"))));
    tree.resize(200, 200);
    tree.show();
    QModelIndex seen;
    QTreeWidget *source = nullptr;
    int fired = 0;
    QObject::connect(&tree, &ExtendedTreeWidget::contextMenuEventFired,
                     [&](QContextMenuEvent *, QTreeWidget *from, QModelIndex *index) {
                         ++fired;
                         source = from;
                         // The index is copied here, so the checks after the event do not depend
                         // on the pointer outliving the signal.
                         seen = *index;
                     });
    // visualItemRect answers in viewport coordinates, so the event goes to the viewport and its
    // global point is mapped from there.
    const QPoint onItem = tree.visualItemRect(tree.topLevelItem(0)).center();
    QContextMenuEvent overItem(QContextMenuEvent::Mouse, onItem, tree.viewport()->mapToGlobal(onItem));
    QApplication::sendEvent(tree.viewport(), &overItem);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(source, &tree);
    EXPECT_EQ(seen.data().toString(), "first");

    // At y 180 the point is well below the single row. The signal must still fire, with a pointer
    // to an invalid index, since the handler dereferences it unchecked.
    const QPoint empty(100, 180);
    QContextMenuEvent overNothing(QContextMenuEvent::Mouse, empty, tree.viewport()->mapToGlobal(empty));
    QApplication::sendEvent(tree.viewport(), &overNothing);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(seen.isValid());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(ExtendedTabWidget, ADoubleClickOnTheBarTogglesTheDocksAndNothingElse)
{
    // Declared before the tabs, the shell is destroyed after them, and its toggles list records
    // which widget asked.
    widgettest::WidgetShell shell;
    ExtendedTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("one"));
    tabs.addTab(new QWidget, QStringLiteral("two"));
    tabs.show();
    // The bar must be the extended one, still a child of the tab widget.
    ASSERT_NE(dynamic_cast<ExtendedTabBar *>(tabs.tabBar()), nullptr);
    EXPECT_EQ(tabs.tabBar()->parentWidget(), &tabs);
    const QPoint second = tabs.tabBar()->tabRect(1).center();
    QTest::mouseDClick(tabs.tabBar(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(tabs.tabBar(), Qt::LeftButton, {}, second);
    // Each double click adds one entry; the assertion also guards the at(0) below.
    ASSERT_EQ(shell.toggles.size(), 2);
    EXPECT_EQ(shell.toggles.at(0), &tabs);
    // The double click's own press switched tabs; the double click itself
    // did nothing else.
    EXPECT_EQ(tabs.count(), 2);
}

} // namespace
