// QuickVizDialog: turns a result grid into a chart. The user names the
// chart, picks a chart type, ticks the columns to plot, marks the one that
// gives the X values and sets scale, units and colour per column; the
// dialog proposes the Y scale maximum and the column scales from the
// values. "Visualise" saves a quick chart file (shown on this grid and
// offered again for grids of the same columns), "Create Macro" a chart
// macro that runs the grid's SQL itself. Either is loaded through the
// macro side and handed to the parent (the main window) to be shown.
//
// Modeless; deletes itself on "Visualise", "Create Macro", "Cancel" and
// when closed by its frame. A chart name that is no plain file name is
// refused, and a file that cannot be written is reported; the dialog then
// stays open.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QAbstractItemModel;
class QGridLayout;
class QVBoxLayout;

class QuickVizDialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the dialog and shows it.
    QuickVizDialog(QAbstractItemModel *model, QString sql, QWidget *parent, Qt::WindowFlags flags = {});
    ~QuickVizDialog() override;

    // The chart document "Visualise" (quick) or "Create Macro" writes.
    QString document(bool quick) const;
    // The Y scale maximum proposed for a total or largest maximum t.
    static double yScaleMaximum(double t);
    // Numbers as the chart file writes them (the C "%g" rule).
    static QString numberText(double value);

public slots:
    void selectionChanged();
    void visualise();
    void createMacro();
    void cancel();

protected:
    void reject() override;

private:
    void analyseColumns();
    QVBoxLayout *contentLayout() const;
    QGridLayout *columnGrid() const;
    QWidget *topRowWidget(int item) const;
    void save(bool quick);

    QPointer<QAbstractItemModel> model;
    QString sql;
    QList<double> columnMaxima;
    QList<bool> columnIsText;
};
