// An old server brings the "Server Version Too Old." notice until its box
// is ticked. Its own program: one test server per process keeps the
// driver manager from holding on to an earlier server's data source.
#include <QCheckBox>
#include <QPushButton>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "shell_fixture.h"

namespace {

class OldServer : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite() { startServer({"--user", "SCOTT:tiger", "--version", "60000"}); }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        QFile::remove(shelltest::settingsFile());
    }
    MainWindow *window = nullptr;
};

TEST_F(OldServer, WarnsUntilTheBoxIsTicked)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    answerer.act([](QWidget *widget) {
        auto *box = widget->findChild<QCheckBox *>();
        ASSERT_NE(box, nullptr) << widget->windowTitle().toStdString();
        EXPECT_EQ(box->text(), "Do now show this again.");
        box->setChecked(true);
        for (QPushButton *button : widget->findChildren<QPushButton *>())
            button->click();
    });
    window->openConnection(dataSource(), "scott", "tiger");
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Server Version Too Old.") << answerer.seen()[0].text.toStdString();
    EXPECT_EQ(QvApplication::instance()->configuration()->getBool("options/generaloptions/warnserverversion", true),
              false);
    EXPECT_NE(window->currentDatabase(), nullptr);
}

} // namespace
