// GUI tests run inside a QApplication on the offscreen platform, with the
// private ODBC configuration (and HOME) set up before Qt starts.
#include <gtest/gtest.h>

#include <QApplication>

#include "libs/nrvodbcsetup/setup_test_util.h"

int main(int argc, char **argv)
{
    setuptest::config();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
