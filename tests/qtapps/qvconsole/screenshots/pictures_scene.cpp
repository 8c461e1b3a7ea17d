// Every picture the console carries, at its own size and enlarged, with its
// resource name.
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

// Lists the entries directly under :/images, sorts them by path and puts one cell for each into a
// grid eight wide. The scene registered below gives this function to the runner, which deletes the
// returned sheet.
QWidget *pictures()
{
    auto *sheet = new QWidget;
    sheet->setWindowTitle("Console pictures");
    sheet->setStyleSheet("background: white");
    auto *grid = new QGridLayout(sheet);
    int index = 0;
    QDirIterator it(":/images");
    QStringList names;
    while (it.hasNext())
        names << it.next();
    names.sort();
    for (const QString &name : names) {
        const QPixmap pixmap(name);
        auto *cell = new QWidget;
        auto *layout = new QGridLayout(cell);
        auto *actual = new QLabel;
        actual->setPixmap(pixmap);
        auto *large = new QLabel;
        // A picture up to 32 pixels wide is tripled, so 16x16 becomes 48x48; a wider one appears
        // unscaled in both labels.
        large->setPixmap(pixmap.width() > 32 ? pixmap : pixmap.scaled(pixmap.size() * 3));
        layout->addWidget(large, 0, 0);
        layout->addWidget(actual, 0, 1, Qt::AlignTop);
        layout->addWidget(new QLabel(name.mid(QStringLiteral(":/images/").size())), 1, 0, 1, 2);
        // Index 9 lands in row 1, column 1.
        grid->addWidget(cell, index / 8, index % 8);
        ++index;
    }
    return sheet;
}

qvcshots::Scene scene("pictures", pictures);

} // namespace
