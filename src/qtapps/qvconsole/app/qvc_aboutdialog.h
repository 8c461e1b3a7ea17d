// AboutDialog: the console's name, the program's file name, its version and
// build, and five links to the maker's pages, on white.
#pragma once

#include <QDialog>
#include <QString>

// "Version: 7.09.02-s130116 (64 bit)"; no "-" when the build tag is empty.
QString aboutVersionLine(int major, int minor, int patch, const char *buildTag, int bits);

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

public slots:
    void gotoFacebook();
    void gotoBrenvik();
    void gotoTwitter();
    void gotoBlogger();
    void gotoLinkedIn();
};
