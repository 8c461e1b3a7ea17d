/*
 * Builds a form over the columns of a result grid and turns it into the XML of a chart macro. The
 * constructor measures the columns and lays out the widgets; ticking a box recomputes the Y
 * maximum and the scales, and save writes the document, registers it and has the macro shown. The
 * form is the only store of the user's choices: the widgets are found again by their position in
 * the layouts, so the layout order in the constructor and the indices used elsewhere must change
 * together. The dialog deletes itself after a successful save or on cancel.
 */
#include "qtapps/qvconsole/widgets/qvc_quickvizdialog.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

namespace {

// Grid columns of the column table.
enum { PlotColumn = 0, XValueColumn = 1, ScaleColumn = 2, UnitsColumn = 3, ColourColumn = 4 };

// Model columns 1 to 16 take Qt's named colours in this order; the last two
// places of the cycle of 18 take two more, so that no column starts white.
QColor paletteColour(int column)
{
    // The index wraps, so column 18 starts red again like column 0; a negative column is not
    // allowed.
    static const QColor colours[18] = {
        Qt::red,      Qt::green,       Qt::blue,    Qt::cyan,          Qt::magenta,        Qt::yellow,
        Qt::black,    Qt::darkGray,    Qt::gray,    Qt::lightGray,     Qt::darkRed,        Qt::darkGreen,
        Qt::darkBlue, Qt::darkCyan,    Qt::darkMagenta, Qt::darkYellow, QColor(255, 128, 0), QColor(128, 0, 255)};
    return colours[column % 18];
}

// Makes text fit for both element content and double-quoted attributes. The ampersand must go
// first: replaced later, it would turn the "&lt;" made from "<" into "&amp;lt;".
QString escaped(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return text;
}

// A number field's value: text that is not a number gives 0.
double fieldValue(const QLineEdit *field)
{
    bool ok = false;
    const double value = field ? field->text().toDouble(&ok) : 0.0;
    return ok ? value : 0.0;
}

// Null when the position is empty or holds a widget of another type, so callers test the result
// before using it.
template <typename T>
T *cell(QGridLayout *grid, int row, int column)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<T *>(item->widget()) : nullptr;
}

// A chart name must be a plain file name inside its folder.
bool acceptableName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// Opens the form at once, without waiting for a result: show at the end makes it visible, and the
// caller need not keep the pointer. Model column i sits in grid row i + 1, below the captions in
// row 0; selectionChanged and document rely on that offset.
QuickVizDialog::QuickVizDialog(QAbstractItemModel *model, QString sql, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), model(model), sql(std::move(sql))
{
    setMinimumWidth(300);
    // Fills columnMaxima and columnIsText, which must have one entry per column before a tick can
    // reach selectionChanged.
    analyseColumns();

    auto *content = new QVBoxLayout;
    // Items of this row are addressed by index, and labels and stretches count too: the name field
    // is 1, the chart type 4 and the Y maximum 7. Adding or moving an item here means adapting the
    // topRowWidget calls.
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("name:")));
    auto *nameField = new QLineEdit;
    top->addWidget(nameField);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("Chart Type:")));
    auto *chartType = new QComboBox;
    chartType->addItems({QStringLiteral("Column"), QStringLiteral("Stack"), QStringLiteral("Line"),
                         QStringLiteral("Scatter")});
    top->addWidget(chartType);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("Y Scale Max:")));
    top->addWidget(new QLineEdit(QStringLiteral("100")));
    top->addStretch(1);
    content->addLayout(top);

    auto *grid = new QGridLayout;
    const QStringList captions{QStringLiteral("Columns"), QStringLiteral("XValue"), QStringLiteral("Scale"),
                               QStringLiteral("Units"), QStringLiteral("Colour")};
    for (int c = 0; c < captions.size(); ++c)
        grid->addWidget(new QLabel(captions.at(c)), 0, c);
    const int columns = model ? model->columnCount() : 0;
    for (int i = 0; i < columns; ++i) {
        auto *plot = new QCheckBox(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
        auto *xValue = new QCheckBox;
        auto *scale = new QLineEdit(QStringLiteral("1"));
        scale->setMinimumWidth(10);
        auto *units = new QLineEdit;
        units->setMinimumWidth(30);
        auto *colour = new ColorButton(this);
        colour->setColor(paletteColour(i));
        grid->addWidget(plot, i + 1, PlotColumn);
        grid->addWidget(xValue, i + 1, XValueColumn);
        grid->addWidget(scale, i + 1, ScaleColumn);
        grid->addWidget(units, i + 1, UnitsColumn);
        grid->addWidget(colour, i + 1, ColourColumn);
        connect(plot, &QCheckBox::stateChanged, this, &QuickVizDialog::selectionChanged);
        connect(xValue, &QCheckBox::stateChanged, this, &QuickVizDialog::selectionChanged);
    }
    content->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    auto *visualiseButton = new QPushButton(QStringLiteral("Visualise"));
    auto *macroButton = new QPushButton(QStringLiteral("Create Macro"));
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // A macro carries the query itself, so without SQL there is nothing for it to run. The member
    // is named explicitly because the parameter of the same name has been moved from and no longer
    // holds the text.
    macroButton->setEnabled(!this->sql.isEmpty());
    buttons->addWidget(visualiseButton);
    buttons->addWidget(macroButton);
    buttons->addWidget(cancelButton);
    content->addLayout(buttons);
    connect(visualiseButton, &QPushButton::clicked, this, &QuickVizDialog::visualise);
    connect(macroButton, &QPushButton::clicked, this, &QuickVizDialog::createMacro);
    connect(cancelButton, &QPushButton::clicked, this, &QuickVizDialog::cancel);

    // contentLayout walks this nesting back down: dialog layout, scroll area, holder, content.
    // Another layer in between would make it return null, and then ticks and saving would do
    // nothing.
    auto *holder = new QWidget;
    holder->setLayout(content);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(holder);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    setWindowTitle(QStringLiteral("Create QuickViz"));
    nameField->setFocus();
    show();
}

QuickVizDialog::~QuickVizDialog() = default;

// Finds for each column its largest value and whether it holds text. The scan of a column stops at
// its first text cell, so the maximum of a text column covers only the rows before it. Maxima
// start at 0, so a column of negative numbers gets 0.
void QuickVizDialog::analyseColumns()
{
    const int columns = model ? model->columnCount() : 0;
    const int rows = model ? model->rowCount() : 0;
    for (int c = 0; c < columns; ++c) {
        double maximum = 0.0;
        bool text = false;
        for (int r = 0; r < rows && !text; ++r) {
            const QVariant value = model->data(model->index(r, c), Qt::DisplayRole);
            // A cell without any value makes the column text, whereas a typed null below is merely
            // skipped and leaves the verdict to the other rows.
            if (!value.isValid()) {
                text = true;
                break;
            }
            if (value.isNull())
                continue;
            const QString shown = value.toString();
            // The shown text decides, not the type of the value: "12", "-5" and ".5" count as
            // numbers, "abc", a lone "-" and empty text do not.
            const bool digitFirst = !shown.isEmpty() && shown.at(0) >= QLatin1Char('0') && shown.at(0) <= QLatin1Char('9');
            const bool signedDigit = shown.size() > 1 && QStringLiteral("-+.").contains(shown.at(0)) &&
                                     shown.at(1) >= QLatin1Char('0') && shown.at(1) <= QLatin1Char('9');
            if (!digitFirst && !signedDigit) {
                text = true;
                break;
            }
            maximum = std::max(maximum, value.toDouble());
        }
        columnMaxima.append(maximum);
        columnIsText.append(text);
    }
}

// Descends from the dialog's own layout to the one holding the three parts of the form, checking
// each step; null when the nesting is not the expected one.
QVBoxLayout *QuickVizDialog::contentLayout() const
{
    QLayout *own = layout();
    QLayoutItem *first = own ? own->itemAt(0) : nullptr;
    auto *scroll = first ? qobject_cast<QScrollArea *>(first->widget()) : nullptr;
    QWidget *holder = scroll ? scroll->widget() : nullptr;
    return holder ? qobject_cast<QVBoxLayout *>(holder->layout()) : nullptr;
}

// The column table is the second item of the content, after the top row and before the buttons.
QGridLayout *QuickVizDialog::columnGrid() const
{
    QVBoxLayout *content = contentLayout();
    QLayoutItem *second = content ? content->itemAt(1) : nullptr;
    return second ? qobject_cast<QGridLayout *>(second->layout()) : nullptr;
}

// Gives null for a stretch or an index past the end, which the casts of the callers pass on as
// null.
QWidget *QuickVizDialog::topRowWidget(int item) const
{
    QVBoxLayout *content = contentLayout();
    QLayoutItem *first = content ? content->itemAt(0) : nullptr;
    QLayout *row = first ? first->layout() : nullptr;
    QLayoutItem *entry = row ? row->itemAt(item) : nullptr;
    return entry ? entry->widget() : nullptr;
}

// Gives the first of 2, 5, 10, 20, 50, 100 and so on that is strictly greater than t: 7 gives 10,
// 100 gives 200, and 0 counts as 1 and gives 2. A t beyond the last candidate comes back
// unchanged, which also bounds the loop.
double QuickVizDialog::yScaleMaximum(double t)
{
    if (t == 0)
        t = 1;
    double d = 1;
    for (int power = 0; power <= 50; ++power, d *= 10) {
        for (const double candidate : {2 * d, 5 * d, 10 * d}) {
            if (candidate > t)
                return candidate;
        }
    }
    return t;
}

QString QuickVizDialog::numberText(double value)
{
    // Six significant digits at most and an exponent for large values: 1000000 becomes "1e+06",
    // which fieldValue can read back.
    return QString::asprintf("%g", value);
}

// Recomputes the Y maximum and the scale of the plotted columns whenever a tick changes, replacing
// what the user typed there. With plotted maxima 500 and 3, t is 500 and the Y maximum 1000; the
// first column keeps scale 1 and the second gets 100, since 3 * 100 / 1000 is the first ratio not
// below a tenth.
void QuickVizDialog::selectionChanged()
{
    QGridLayout *grid = columnGrid();
    auto *chartType = qobject_cast<QComboBox *>(topRowWidget(4));
    auto *yField = qobject_cast<QLineEdit *>(topRowWidget(7));
    if (!grid || !chartType || !yField)
        return;
    const bool stack = chartType->currentText().toLower() == QLatin1String("stack");
    QList<int> plotted;
    double t = 0;
    for (int i = 0; i < columnMaxima.size(); ++i) {
        auto *plot = cell<QCheckBox>(grid, i + 1, PlotColumn);
        auto *xValue = cell<QCheckBox>(grid, i + 1, XValueColumn);
        // A column giving the x values is not drawn against the Y axis, so it must not influence
        // the maximum.
        if (!plot || !xValue || !plot->isChecked() || xValue->isChecked())
            continue;
        plotted.append(i);
        // Text columns stay in the plotted list and have their scale set below, but add nothing to
        // the Y maximum.
        if (columnIsText.at(i))
            continue;
        // Stacked values pile up, so their maxima are added; in the other chart types the largest
        // one suffices. Maxima 500 and 600 give 1100 stacked and 600 otherwise.
        t = stack ? t + columnMaxima.at(i) : std::max(t, columnMaxima.at(i));
    }
    const double yMaximum = yScaleMaximum(t);
    yField->setText(numberText(yMaximum));
    for (int i : std::as_const(plotted)) {
        auto *scale = cell<QLineEdit>(grid, i + 1, ScaleColumn);
        if (!scale)
            continue;
        // A column without values above 0 never reaches a tenth of the
        // maximum at any scale: it keeps the scale 1.
        double c = 1;
        const double maximum = columnMaxima.at(i);
        if (maximum > 0) {
            for (int power = 0; power <= 50 && maximum * c / yMaximum < 0.1; ++power)
                c *= 10;
        }
        scale->setText(numberText(maximum > 0 ? c : 1));
    }
}

// Writes the macro file line by line from the current state of the form; an empty string means the
// form could not be found. User text, headers and SQL pass through escaped, because one raw "<" or
// "&" would keep the file from parsing. The row count is read now, while the column maxima date
// from the opening of the dialog.
QString QuickVizDialog::document(bool quick) const
{
    QGridLayout *grid = columnGrid();
    auto *nameField = qobject_cast<QLineEdit *>(topRowWidget(1));
    auto *chartTypeBox = qobject_cast<QComboBox *>(topRowWidget(4));
    auto *yField = qobject_cast<QLineEdit *>(topRowWidget(7));
    if (!grid || !nameField || !chartTypeBox || !yField)
        return QString();
    const QString name = escaped(nameField->text());
    const QString chartType = chartTypeBox->currentText().toLower();
    const QString yMaximum = numberText(fieldValue(yField));
    const QString rows = QString::number(model ? model->rowCount() : 0);

    QStringList lines;
    auto line = [&lines](int spaces, const QString &text) { lines.append(QString(spaces, QLatin1Char(' ')) + text); };
    line(0, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Only a quick chart gets an id. QuickViz looks for it when it scans the folder at start-up
    // and skips a file without one.
    if (quick)
        line(0, QStringLiteral("<qv7macro type=\"objectaction\" id=\"") + escaped(QuickViz::modelKey(model)) +
                    QStringLiteral("\">"));
    else
        line(0, QStringLiteral("<qv7macro type=\"objectaction\">"));
    line(0, QString());
    line(2, QStringLiteral("<name>") + name + QStringLiteral("</name>"));
    line(2, QStringLiteral("<menu position=\"2\">QuickViz</menu>"));
    line(2, QStringLiteral("<actiontext>") + (quick ? QStringLiteral("QuickViz: ") : QString()) + name +
                QStringLiteral("</actiontext>"));
    line(2, QStringLiteral("<objects>"));
    line(2, QStringLiteral("</objects>"));
    line(0, QString());
    line(2, QStringLiteral("<report>"));
    line(4, QStringLiteral("<widget type=\"hbox\" row=\"0\" column=\"0\" colspan=\"1\" style=\"color:#FFFFFF\">"));
    line(6, QStringLiteral("<widget type=\"label\" align=\"left\" "
                           "style=\"color:#0E5CAE;font-size:32px;font-weight:bold\">") +
                name + QStringLiteral(" on </widget>"));
    line(6, QStringLiteral("<widget type=\"server\" align=\"left\" "
                           "style=\"color:#FF0000;font-size:32px;font-weight:bold\"/>"));
    line(7, QStringLiteral("<widget type=\"stretch\"/>"));
    line(4, QStringLiteral("</widget>"));
    line(4, QStringLiteral("<widget type=\"chart\" row=\"1\" column=\"0\" minwidth=\"250\" minheight=\"200\" >"));
    // The column type carries its own 3-D attributes; the other types are written as the
    // lower-case caption of the combo box.
    if (chartType == QLatin1String("column"))
        line(6, QStringLiteral("<chartformat type=\"column\" subtype=\"3-D\" angle=\"30\" depth=\"10%\" "
                               "mindepth=\"20\"/>"));
    else
        line(6, QStringLiteral("<chartformat type=\"") + chartType + QStringLiteral("\"/>"));
    line(6, QStringLiteral("<title style=\"color:black;font-size:10px;font-weight:bold\">") + name +
                QStringLiteral("</title>"));
    line(6, QStringLiteral("<properties legendStyle=\"font: bold;\""));
    line(18, QStringLiteral("legendTitle=\"key\""));
    line(18, QStringLiteral("legendTitleStyle=\"font:bold;\""));
    line(18, QStringLiteral("showLegends=\"true\""));
    line(18, QStringLiteral("showLegendsBox=\"true\""));
    line(18, QStringLiteral("legendsBoxStyle=\"\" />"));
    line(6, QStringLiteral("<x>"));
    line(8, QStringLiteral("<title style=\"font-weight:bold\">x axis</title>"));
    line(8, QStringLiteral("<datapoints>") + rows + QStringLiteral("</datapoints>"));
    line(8, QStringLiteral("<maxdatapoints>10000</maxdatapoints>"));
    line(6, QStringLiteral("</x>"));
    line(6, QStringLiteral("<y>"));
    line(8, QStringLiteral("<title style=\"font-weight:bold\" type=\"value\">y axis</title>"));
    line(8, QStringLiteral("<rangemax type=\"value\">") + yMaximum + QStringLiteral("</rangemax>"));
    line(8, QStringLiteral("<rangemin type=\"value\">0</rangemin>"));
    const int columns = int(columnMaxima.size());
    for (int i = 0; i < columns; ++i) {
        const QString label =
            escaped(model ? model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : QString());
        auto *plot = cell<QCheckBox>(grid, i + 1, PlotColumn);
        auto *xValue = cell<QCheckBox>(grid, i + 1, XValueColumn);
        // An unticked column is still written, as a hidden series, so that each model column has
        // its entry. A tick under XValue alone does not count: the column must be plotted as well.
        if (!plot || !plot->isChecked()) {
            line(8, QStringLiteral("<series hidden=\"true\" datacol=\"") + QString::number(i) +
                        QStringLiteral("\" barcolor=\"yellow\" label=\"") + label + QStringLiteral("\" units=\"\"/>"));
            continue;
        }
        const double scaleValue = fieldValue(cell<QLineEdit>(grid, i + 1, ScaleColumn));
        // A multiplier of 0 would flatten the series, so 0, an empty field and text that is no
        // number all become 1.
        const QString scale = numberText(scaleValue == 0 ? 1 : scaleValue);
        auto *unitsField = cell<QLineEdit>(grid, i + 1, UnitsColumn);
        auto *colour = cell<ColorButton>(grid, i + 1, ColourColumn);
        QString series = xValue && xValue->isChecked() ? QStringLiteral("<series xvalue=\"true\" datacol=\"")
                                                        : QStringLiteral("<series datacol=\"");
        series += QString::number(i) + QStringLiteral("\" barcolor=\"") +
                  (colour ? colour->color().name() : QStringLiteral("#000000")) + QStringLiteral("\" label=\"") +
                  label + QLatin1Char('"');
        const QString units = unitsField ? unitsField->text() : QString();
        // Semicolons separate the units for growing magnitudes: "B;KB;MB" gives units="B"
        // unitsk="KB" unitsm="MB". Parts after the fifth are dropped, and an empty field writes no
        // attribute.
        if (!units.isEmpty()) {
            static const char *const names[] = {"units", "unitsk", "unitsm", "unitsg", "unitst"};
            const QStringList parts = units.split(QLatin1Char(';'));
            for (int p = 0; p < parts.size() && p < 5; ++p)
                series += QLatin1Char(' ') + QLatin1String(names[p]) + QStringLiteral("=\"") + escaped(parts.at(p)) +
                          QLatin1Char('"');
        }
        line(8, series + QLatin1Char('>'));
        line(10, QStringLiteral("<scale value=\"1\">"));
        line(12, QStringLiteral("<divisor type=\"value\">1</divisor>"));
        line(12, QStringLiteral("<multiplier type=\"value\">") + scale + QStringLiteral("</multiplier>"));
        line(12, QStringLiteral("<offset type=\"value\">0</offset>"));
        line(10, QStringLiteral("</scale>"));
        line(8, QStringLiteral("</series>"));
    }
    line(6, QStringLiteral("</y>"));
    // A quick chart refers to its data by the name data1, which save binds to the grid's model; a
    // macro holds the SQL text instead.
    if (quick)
        line(6, QStringLiteral("<data id=\"data1\"/>"));
    else
        line(6, QStringLiteral("<data>") + escaped(sql) + QStringLiteral("</data>"));
    line(4, QStringLiteral("</widget>"));
    line(0, QString());
    line(2, QStringLiteral("</report>"));
    line(0, QString());
    line(0, QStringLiteral("</qv7macro>"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Validates the name, picks a free path, writes the file and only then registers and shows it.
// Each failure reports and returns with the dialog still open, so the user can change the name and
// try again.
void QuickVizDialog::save(bool quick)
{
    auto *nameField = qobject_cast<QLineEdit *>(topRowWidget(1));
    if (!columnGrid() || !nameField)
        return;
    const QString name = nameField->text();
    const QString title = windowTitle();
    if (!acceptableName(name)) {
        QMessageBox::warning(this, title,
                             QStringLiteral("The name \"") + name +
                                 QStringLiteral("\" cannot name a chart file: it must not be \".\" or \"..\" nor "
                                                "hold \"/\", \"\\\" or a NUL character."),
                             QMessageBox::Ok);
        return;
    }
    const QString folder = QDir::homePath() + QStringLiteral("/.qvconsole/") +
                           (quick ? QStringLiteral("quickviz") : QStringLiteral("macros"));
    QDir().mkpath(folder);
    // An empty name is accepted and gives ".xml", the hidden file that the folder scan asks for
    // explicitly.
    QString path = folder + QLatin1Char('/') + name + QStringLiteral(".xml");
    // For the name "cpu" with "cpu.xml" and "cpu_0.xml" already there, the path becomes
    // "cpu_1.xml". The check is only a first choice; opening with NewOnly below settles it.
    for (int n = 0; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + name + QLatin1Char('_') + QString::number(n) + QStringLiteral(".xml");
    // The file's parent must be exactly the chosen folder, whatever the name did to the path.
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath()) {
        QMessageBox::warning(this, title,
                             QStringLiteral("The name \"") + name + QStringLiteral("\" leads outside ") + folder +
                                 QLatin1Char('.'),
                             QMessageBox::Ok);
        return;
    }
    // The registry scans the folder when it is made: made after the file
    // is written, it would find the new file besides registering it.
    ShellServices *services = shellServices();
    QuickViz *registry = services ? services->quickViz() : nullptr;
    // An existing file is never overwritten, also one made meanwhile.
    QFile file(path);
    const QByteArray bytes = document(quick).toUtf8();
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    // The flush belongs to the test because written bytes may sit in a buffer, and a full disk may
    // show only when they go out.
    if (!opened || file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before close and remove, which can reset the error of the file.
        const QString reason = fileErrorText(file.error());
        file.close();
        // What this dialog began to write goes; someone else's file stays.
        if (opened)
            file.remove();
        QMessageBox::warning(this, title, QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason,
                             QMessageBox::Ok);
        return;
    }
    file.close();

    // The new file must be complete before the macro actions are refreshed. Quick charts live in
    // another folder and skip this.
    if (!quick && services)
        services->refreshMacroActions();
    // Null without shell services, without a macro manager or when the file gives no macro; the
    // file then stays saved and only the display is left out.
    Macro *macro = registry ? registry->registerQuickViz(model, path, name) : nullptr;
    QuickVizMacros *macros = quickVizMacros();
    if (macro && macros) {
        // The variable has to be set before the macro is shown, since the report takes its data
        // from data1.
        if (quick)
            macros->setVariable(macro, QStringLiteral("data1"), model);
        macros->showMacro(macro, parentWidget());
    }
    // Deletion waits for the event loop because this runs inside the click signal of one of the
    // dialog's own buttons.
    deleteLater();
}

void QuickVizDialog::visualise()
{
    save(true);
}

void QuickVizDialog::createMacro()
{
    save(false);
}

void QuickVizDialog::cancel()
{
    hide();
    deleteLater();
}

// Escape and closing the window arrive here. The base class would only hide the dialog, and with
// no one holding a pointer it would linger until its parent goes, so it takes the cancel path.
void QuickVizDialog::reject()
{
    cancel();
}
