// QuickViz: quick charts of result grids, kept by the user as files in the
// quickviz folder below ~/.qvconsole.
#pragma once

#include <QStringList>

class QuickViz
{
public:
    // Looks for the saved quick charts.
    QuickViz();
    QuickViz(const QuickViz &) = delete;
    QuickViz &operator=(const QuickViz &) = delete;

    // The chart files found, by path.
    QStringList chartFiles() const { return m_files; }

private:
    QStringList m_files;
};
