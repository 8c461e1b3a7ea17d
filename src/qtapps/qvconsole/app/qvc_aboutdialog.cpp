#include "qtapps/qvconsole/app/qvc_aboutdialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "libs/clientutil/toolbanner.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"

QString aboutVersionLine(int major, int minor, int patch, const char *buildTag, int bits)
{
    // A null tag and an empty one count alike, so neither leaves a dangling hyphen.
    const bool tagged = buildTag && *buildTag;
    // Minor and patch are padded to two digits: 7, 1, 3 with tag "rc1" gives "7.01.03-rc1", and
    // without a tag "7.01.03".
    const QString version = QString::asprintf("%i.%02i.%02i%s%s", major, minor, patch, tagged ? "-" : "",
                                              tagged ? buildTag : "");
    return QString::asprintf("Version: %s (%i bit)", qPrintable(version), bits);
}

namespace {

void openPage(const char *address)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(address)));
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *top = new QHBoxLayout;
    auto *logo = new QLabel(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    top->addWidget(logo);

    auto *column = new QVBoxLayout;
    column->addStretch(1);
    auto *title = new QLabel(QStringLiteral("Brenvik Console"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(18);
    title->setFont(titleFont);
    column->addWidget(title);

    QvApplication *application = QvApplication::current();
    QFont bold = font();
    bold.setBold(true);
    // Without an application object the first line is blank. The bit count comes from this build's
    // pointer size: 8 bytes give 64.
    const QString lines[] = {
        application ? application->programName() : QString(),
        aboutVersionLine(TOOL_VERSION_MAJOR, TOOL_VERSION_MINOR, TOOL_VERSION_PATCH, TOOL_BUILD_TAG,
                         int(sizeof(void *) * 8)),
        QStringLiteral("Copyright Brenvik. All rights reserved."),
    };
    for (const QString &text : lines) {
        auto *label = new QLabel(text);
        label->setFont(bold);
        column->addWidget(label);
    }
    column->addStretch(1);

    // Row order is button order; a new link needs a row here and a slot of the same signature.
    const struct {
        const char *icon;
        const char *text;
        const char *toolTip;
        void (AboutDialog::*slot)();
    } links[] = {
        {":/images/brenvik-icon-sm", "Brenvik website", "Click to go to Brenvik's website", &AboutDialog::gotoBrenvik},
        {":/images/facebook-icon-sm", "Brenvik news and views", "Click to go to our Facebook page",
         &AboutDialog::gotoFacebook},
        {":/images/twitter-icon-sm", "Follow Brenvik on Twitter", "Click to follow us on Twitter",
         &AboutDialog::gotoTwitter},
        {":/images/blogger-icon-sm", "Brenvik's blog: big data analytics and cloud computing",
         "Click to go to Brenvik's blog", &AboutDialog::gotoBlogger},
        {":/images/linkedin-icon-sm", "Brenvik community technical forum", "Click to go to LinedIn",
         &AboutDialog::gotoLinkedIn},
    };
    for (const auto &link : links) {
        auto *button = new QPushButton(QIcon(QString::fromLatin1(link.icon)), QString::fromLatin1(link.text));
        button->setFlat(true);
        button->setFont(bold);
        button->setToolTip(QString::fromLatin1(link.toolTip));
        connect(button, &QPushButton::clicked, this, link.slot);
        auto *row = new QHBoxLayout;
        row->addWidget(button);
        // This spacer takes up the spare width, keeping the button at the left of its row.
        row->addStretch(0);
        column->addLayout(row);
    }
    column->addStretch(2);
    top->addLayout(column);
    // Installing the layout makes the dialog the parent of the labels and buttons created above
    // without one, so they are deleted with it.
    setLayout(top);
    setWindowTitle(QStringLiteral("About Brenvik Console"));

    QPalette white = palette();
    white.setColor(backgroundRole(), Qt::white);
    setPalette(white);
    // Without this the dialog would not be told to paint its background from the palette just set.
    setAutoFillBackground(true);
}

void AboutDialog::gotoFacebook()
{
    openPage("https://facebook.brenvik.example/");
}

void AboutDialog::gotoBrenvik()
{
    openPage("https://www.brenvik.example/");
}

void AboutDialog::gotoTwitter()
{
    openPage("https://twitter.brenvik.example/");
}

void AboutDialog::gotoBlogger()
{
    openPage("https://blog.brenvik.example/");
}

void AboutDialog::gotoLinkedIn()
{
    openPage("https://community.brenvik.example/");
}
