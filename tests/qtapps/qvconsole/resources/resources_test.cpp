// The console's pictures: every name the sources use loads from the
// compiled resources.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

#include <cstdlib>

namespace {

QString sourceDir()
{
    return QString::fromLocal8Bit(getenv("QVC_SOURCE_DIR"));
}

// Resource names of the pictures the resource list holds.
QStringList listedPictures()
{
    QFile qrc(sourceDir() + "/resources/qvconsole.qrc");
    if (!qrc.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(qrc.readAll());
    QStringList names;
    static const QRegularExpression entry(R"re(<file(?: alias="([^"]+)")?>([^<]+)</file>)re");
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        names << ":/images/" + (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    }
    return names;
}

// Checks one resource: an image that is not blank (except the spacer), of
// the icon size (except the About logo), or an animation of several frames.
void expectPicture(const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    if (name.endsWith(".gif")) {
        QMovie movie(name);
        ASSERT_TRUE(movie.isValid());
        EXPECT_GT(movie.frameCount(), 1);
        return;
    }
    const QImage image(name);
    ASSERT_FALSE(image.isNull());
    if (!name.endsWith("logo.png")) {
        EXPECT_EQ(image.size(), QSize(16, 16));
    }
    int opaque = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x)
            opaque += qAlpha(argb.pixel(x, y)) > 0;
    }
    if (name.endsWith("spacer16.png"))
        EXPECT_EQ(opaque, 0);
    else
        EXPECT_GT(opaque, argb.width() * argb.height() / 10);
}

TEST(Resources, EveryListedPictureLoads)
{
    const QStringList names = listedPictures();
    ASSERT_FALSE(names.isEmpty()) << "no resource list under " << sourceDir().toStdString();
    for (const QString &name : names)
        expectPicture(name);
    // The About dialog names its link pictures without an extension.
    EXPECT_FALSE(QPixmap(":/images/brenvik-icon-sm").isNull());
}

TEST(Resources, EveryPictureNamedInTheSourcesLoads)
{
    static const QRegularExpression literal(R"re(":/images/([^"]+)")re");
    QSet<QString> names;
    QDirIterator it(sourceDir(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile source(it.next());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << it.filePath().toStdString();
        const QString text = QString::fromUtf8(source.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();)
            names.insert(":/images/" + m.next().captured(1));
    }
    for (const QString &name : names)
        expectPicture(name);
}

} // namespace
