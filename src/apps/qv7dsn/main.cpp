// qv7dsn: the data sources of the QV7 driver, for desktops without an ODBC
// administrator.
#include <QApplication>

#include "apps/qv7dsn/dsnwindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DsnWindow window;
    window.show();
    return app.exec();
}
