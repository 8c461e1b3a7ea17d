// The application singleton: what it counts, collects and registers.
#include <QSignalSpy>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "shell_fixture.h"

namespace {

using shelltest::Shell;

// The two counters run apart: drawing two query numbers leaves the first script view number at 1.
TEST(QvApplicationTest, CountersStartAtOne)
{
    QvApplication application;
    EXPECT_EQ(application.nextQueryNumber(), 1);
    EXPECT_EQ(application.nextQueryNumber(), 2);
    EXPECT_EQ(application.nextScriptViewNumber(), 1);
    EXPECT_EQ(application.nextScriptViewNumber(), 2);
}

// Element 0 is the program name and is left out in each row. An option takes the next argument as
// its value, whatever that looks like: after -s, a.sql is swallowed and only b.sql is left. An
// empty argument is dropped, and a trailing -x without a value adds nothing.
TEST(QvApplicationTest, FileArgumentsSkipOptionsAndTheirValues)
{
    const struct {
        QStringList arguments;
        QStringList files;
    } cases[] = {
        {{"qvconsole"}, {}},
        {{"qvconsole", "a.sql", "b.sql"}, {"a.sql", "b.sql"}},
        {{"qvconsole", "-s", "prod", "-u", "sys", "-p", "pw", "a.sql"}, {"a.sql"}},
        {{"qvconsole", "-s", "a.sql", "b.sql"}, {"b.sql"}},
        {{"qvconsole", "", "a.sql", "-x"}, {"a.sql"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.arguments.join(' ').toStdString());
        EXPECT_EQ(QvApplication::collectFileArguments(each.arguments), each.files);
    }
}

TEST(QvApplicationTest, ProgramNameIsTheLastPathPart)
{
    const struct {
        const char *argv0;
        const char *name;
    } cases[] = {{"/opt/qv/bin/qvconsole", "qvconsole"}, {"qvconsole", "qvconsole"}, {"", ""}, {nullptr, ""}};
    for (const auto &each : cases) {
        // A new application for each row keeps the name set by one row from passing the check of
        // the next. A null argv0 must give an empty name just as an empty string does.
        QvApplication application;
        application.setProgramName(each.argv0);
        EXPECT_EQ(application.programName(), each.name);
    }
}

TEST(QvApplicationTest, HistoryAndMessagesRoots)
{
    QvApplication application;
    DataItem *root = application.historyRoot();
    // Asking twice must give the same item, or entries added under one root would be missing under
    // the other.
    EXPECT_EQ(root, application.historyRoot());
    EXPECT_EQ(root->text(), "Query History");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(application.adHocQueriesItem(), root->child(0));
    EXPECT_EQ(application.adHocQueriesItem()->text(), "Ad Hoc Queries");
    EXPECT_EQ(application.scriptQueriesItem(), root->child(1));
    EXPECT_EQ(application.scriptQueriesItem()->text(), "Queries by script");
    auto *run = new DataItem;
    application.addScriptHistoryItem(run);
    EXPECT_EQ(application.scriptQueriesItem()->child(0), run);
    EXPECT_EQ(application.messagesItem()->text(), "Messages");
    // Messages has no parent, so it is a root of its own beside the history tree.
    EXPECT_EQ(application.messagesItem()->parentCount(), 0);
}

TEST(QvApplicationTest, ScriptSessionsAreNumberedFromZeroWithAWorkerEach)
{
    QvApplication application;
    // Ids are handed out from 0, so 0 is a valid session and cannot serve as a mark for none; an
    // unknown id such as 7 gives a null session instead.
    EXPECT_EQ(application.createScriptSession(false, false), 0);
    EXPECT_EQ(application.createScriptSession(false, false), 1);
    EXPECT_EQ(application.scriptSessionIds(), QList<int>({0, 1}));
    QvSession *session = application.scriptSession(1);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->isConnected());
    ASSERT_NE(application.sessionQueueProcessor(session), nullptr);
    EXPECT_EQ(application.sessionQueueProcessor(session)->sessionId(), 1);
    EXPECT_EQ(application.scriptSession(7), nullptr);
    application.destroyScriptSession(0);
    application.destroyScriptSession(1);
    EXPECT_TRUE(application.scriptSessionIds().isEmpty());
}

TEST_F(Shell, DestroyingSessionsTellsTheWindow)
{
    window = shelltest::makeWindow();
    QvApplication *application = QvApplication::current();
    ASSERT_EQ(application->mainWindow(), window);
    // The spy keeps signal arguments as QVariants, so the pointer type has to be registered before
    // the spy is made; otherwise the session argument could not be read back below.
    qRegisterMetaType<QvSession *>();
    QSignalSpy destroyed(window, &MainWindow::qvSessionDestroyed);
    const int id = application->createScriptSession(true, true);
    application->destroyScriptSession(id);
    // No session has the id 42, yet the signal is still sent, with a null pointer, so a receiver
    // must check the pointer before using it.
    application->destroyScriptSession(42);
    ASSERT_EQ(destroyed.size(), 2);
    EXPECT_EQ(destroyed[0][0].toInt(), id);
    EXPECT_NE(destroyed[0][1].value<QvSession *>(), nullptr);
    EXPECT_EQ(destroyed[1][0].toInt(), 42);
    EXPECT_EQ(destroyed[1][1].value<QvSession *>(), nullptr);
}

TEST_F(Shell, TheSingletonIsMadeOnceAndGoesWithTheWindow)
{
    window = shelltest::makeWindow();
    QvApplication *application = QvApplication::instance();
    EXPECT_EQ(QvApplication::instance(), application);
    EXPECT_NE(application->configuration(), nullptr);
    EXPECT_EQ(appConfiguration(), application->configuration());
    EXPECT_NE(application->macroManager(), nullptr);
    EXPECT_EQ(application->quickViz(), application->quickViz());
    EXPECT_EQ(application->historyRoot(), window->historyTree()->rootItem());
    delete window;
    // Deleting the window leaves the fixture's member dangling, so it is cleared at once. From
    // here the singleton is asked for through current(), which can return null.
    window = nullptr;
    EXPECT_EQ(QvApplication::current(), nullptr);
    EXPECT_EQ(appConfiguration(), nullptr);
    EXPECT_TRUE(QFile::exists(shelltest::settingsFile()));
}

TEST(QvApplicationTest, ScriptEnginesComeWithALuaState)
{
    QvScript *script = QvApplication::createScript(nullptr);
    ASSERT_NE(script, nullptr);
    EXPECT_NE(script->luaState(), nullptr);
    // The script is released through deleteQvScript, the counterpart of createScript, not with a
    // plain delete.
    deleteQvScript(script);
}

} // namespace
