// The shared widgets as a user meets them: the line-numbered editor with
// line markers, a find scope and the matches of a Find All; a results grid
// of the catalogue's orders beside its cell and header popups; and the quick
// chart dialog over the same rows.
#include <QApplication>
#include <functional>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"
#include "qtapps/qvconsole/widgets/qvc_quickvizdialog.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"

namespace {

QWidget *editorScene()
{
    auto *editor = new LineNumberedTextEdit;
    editor->setWindowTitle(QStringLiteral("Line-numbered editor"));
    editor->resize(620, 330);
    editor->setPlainText(QStringLiteral("-- orders of the northern customers\n"
                                        "select o.ONO, o.AMOUNT, c.NAME\n"
                                        "  from SALES.ORDERS o, SALES.CUSTOMERS c\n"
                                        " where o.CUST = c.ID\n"
                                        "   and c.REGION = 'NO'\n"
                                        " order by o.AMOUNT desc;\n"
                                        "\n"
                                        "select count(*) from SALES.ORDERS;\n"
                                        "select max(AMOUNT) from SALES.ORDERS;\n"
                                        "select NAME from SALES.CUSTOMERS\n"
                                        " where REGION = 'SE';"));
    // Markers as the views set them: a statement that ran and one that failed.
    static QColor done(160, 255, 160);
    static QColor failed(255, 180, 180);
    for (int line = 2; line <= 6; ++line)
        editor->lineMarkers().insert(line, &done);
    editor->lineMarkers().insert(9, &failed);
    // A scope over the second and third statements and the matches in it.
    QTextCursor scope(editor->document());
    scope.setPosition(editor->document()->findBlockByNumber(7).position());
    scope.setPosition(editor->document()->findBlockByNumber(10).position() + 19, QTextCursor::KeepAnchor);
    TextSelectionRange range(scope);
    editor->highlightScope(range.start(), range.end() - range.start());
    int count = 0;
    editor->findAll(QStringLiteral("SALES"), false, false, &range, &count, true);
    editor->setStyleSheet(QStringLiteral("selection-color: white;selection-background-color: rgb(197, 106, 4);"));
    return editor;
}

qvcshots::Scene editorShot("editor_markers_find", editorScene);

struct OrdersServer
{
    qvcshots::FixtureServer fixture;
    std::unique_ptr<DataItem> orders;
};

// The catalogue's orders as a result item, read once for the scenes.
DataItem *orders()
{
    static OrdersServer server;
    if (server.orders)
        return server.orders.get();
    if (!server.fixture.start())
        return nullptr;
    SQLProcessorJob *job = server.fixture.database->runQuery(
        QStringLiteral("select o.ONO, o.CUST, c.NAME, o.AMOUNT, o.ODATE, o.NOTE from SALES.ORDERS o, SALES.CUSTOMERS c "
                       "where o.CUST = c.ID order by o.ONO"),
        nullptr, 1, nullptr, -1);
    if (job && !job->errored && job->results) {
        server.orders.reset(job->results);
        job->results = nullptr;
    }
    delete job;
    return server.orders.get();
}

// A popup's entries, drawn in place as the popup draws them.
QMenu *drawnMenu(QMenu *popup)
{
    auto *menu = new QMenu;
    for (QAction *action : popup->actions())
        menu->addAction(action);
    menu->setWindowFlags(Qt::Widget);
    return menu;
}

// Shows a popup through open and closes it again, so that the grid has set
// its entries as for the user.
void openAndClose(const std::function<void()> &open)
{
    QTimer::singleShot(0, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    open();
}

// The grid's owner as an object tab is one: NOTE shown on several lines,
// the other columns as they come.
class GridOwner : public QWidget, public ColumnFormatOwner
{
public:
    QString columnFormat(int column) override { return column == 5 ? QStringLiteral("multiline") : QString(); }
    void setColumnFormat(const QModelIndex &, const QString &) override {}
};

QWidget *gridScene()
{
    auto *scene = new GridOwner;
    scene->setWindowTitle(QStringLiteral("Results grid"));
    auto *layout = new QHBoxLayout(scene);
    DataItem *rows = orders();
    auto *grid = new CopyEnabledTableView(scene);
    layout->addWidget(grid, 1, Qt::AlignTop);
    if (!rows)
        return scene;
    auto *model = new TableModel(rows, grid);
    grid->setModel(model);
    grid->setFixedSize(470, 150);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->resizeColumnsToContents();
    grid->selectionModel()->select(model->index(1, 2), QItemSelectionModel::Select);
    grid->selectionModel()->select(model->index(1, 3), QItemSelectionModel::Select);
    scene->show();
    openAndClose([grid, model] {
        const QPoint at = grid->visualRect(model->index(1, 3)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
    });
    auto *menus = new QVBoxLayout;
    menus->addWidget(drawnMenu(grid->cellMenu()));
    // The cell popup's "Format Column" submenu, ticked as the owner says.
    auto *formats = new QVBoxLayout;
    for (QAction *action : grid->cellMenu()->actions()) {
        if (action->menu() && action->text() == QLatin1String("Format Column"))
            formats->addWidget(drawnMenu(action->menu()));
    }
    formats->addStretch(1);
    openAndClose([grid] {
        QWidget *header = grid->horizontalHeader()->viewport();
        const QPoint at(grid->horizontalHeader()->sectionViewportPosition(5) + 5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, header->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(header, &press);
    });
    menus->addWidget(drawnMenu(grid->columnHeaderMenu()));
    menus->addStretch(1);
    layout->addLayout(menus);
    layout->addLayout(formats);
    // Added after the scene was shown, the drawn menus are shown by hand.
    for (QMenu *menu : scene->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        menu->show();
    scene->adjustSize();
    return scene;
}

qvcshots::Scene gridShot("results_grid_popups", gridScene);

QWidget *quickVizScene()
{
    DataItem *rows = orders();
    auto *model = new TableModel(rows);
    auto *dialog = new QuickVizDialog(model, QStringLiteral("select * from SALES.ORDERS"), nullptr);
    model->setParent(dialog);
    return dialog;
}

qvcshots::Scene quickVizShot("quickviz_dialog", [] {
    QWidget *dialog = quickVizScene();
    // As after ticking NAME for the X values and AMOUNT and CUST to plot.
    const QList<QCheckBox *> boxes = dialog->findChildren<QCheckBox *>();
    const QStringList ticked{"NAME", "AMOUNT", "CUST"};
    for (int i = 0; i + 1 < boxes.size(); i += 2) {
        if (ticked.contains(boxes.at(i)->text()))
            boxes.at(i)->setChecked(true);
        if (boxes.at(i)->text() == QLatin1String("NAME"))
            boxes.at(i + 1)->setChecked(true);
    }
    if (auto *name = dialog->findChild<QLineEdit *>())
        name->setText(QStringLiteral("orders"));
    return dialog;
});

} // namespace
