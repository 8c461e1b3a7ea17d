// The main window at 144 dpi (the test program runs with QT_FONT_DPI=144,
// which the platform turns into a scale of 1.5), connected to qvtestserver
// with a query view open, made as small as it goes.
#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include "qtapps/qvconsole/app/connected_window.h"

namespace {

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/hidpi-statements.log");
}

class HighDpi : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(logPath()); }
};

// At its smallest the window cuts no text of its status bar: a label too
// narrow for its text shows it shortened, and whole in its tool tip.
TEST_F(HighDpi, TheSmallestWindowCutsNoStatusText)
{
    openWindow();
    ASSERT_EQ(window->devicePixelRatioF(), 1.5);
    window->action(9)->trigger();
    QApplication::processEvents();
    window->resize(1, 1);
    QApplication::processEvents();
    // Drawn once at that size, as the screen shows it.
    window->grab();
    QStatusBar *bar = window->statusBar();
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    ASSERT_GE(labels.size(), 4);
    int narrowed = 0;
    for (QLabel *label : labels) {
        if (!label->isVisible())
            continue;
        const QString text = label->text();
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << text.toStdString();
        const bool fits = label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
        if (!fits) {
            ++narrowed;
            EXPECT_EQ(label->toolTip(), text);
        }
        EXPECT_LE(label->geometry().right(), bar->width()) << text.toStdString();
    }
    // The server's name and both versions do not fit beside each other.
    EXPECT_GT(narrowed, 0);
}

} // namespace
