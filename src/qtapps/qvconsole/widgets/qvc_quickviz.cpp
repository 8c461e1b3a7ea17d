#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

#include <QDir>

QuickViz::QuickViz()
{
    const QDir folder(QDir::homePath() + QStringLiteral("/.qvconsole/quickviz"));
    const QStringList names = folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        m_files.append(folder.filePath(name));
}
