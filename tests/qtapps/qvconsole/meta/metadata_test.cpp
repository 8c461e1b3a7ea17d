// The root of a connection's object tree as the connection makes it: one
// root per connection, the callback interface of whoever asked first, the
// reports it forwards, and the whole tree deleted with it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <sql.h>
#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "recording_callbacks.h"

namespace {

using metatest::RecordingCallbacks;

class MetadataRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        database = new Database(&env);
        // Not reachable: the login stays, the version is 0.0.0.
        database->connectToServer(QStringLiteral("qv no such driver"), QStringLiteral("dbhost"), 1234,
                                  QStringLiteral("SYS"), QStringLiteral("pw"));
    }
    void TearDown() override
    {
        delete database;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
};

TEST_F(MetadataRoot, FirstAskerDecidesTheCallbacks)
{
    RecordingCallbacks callbacks;
    Metadata *root = database->metadata();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(database->metadata(&callbacks), root);
    root->setStatusText(QStringLiteral("Loading"));
    root->showError(QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("s"));
    EXPECT_TRUE(callbacks.calls.isEmpty()) << "a root made without callbacks stays silent";
    EXPECT_EQ(root->text(), QStringLiteral("System: dbhost:1234 as SYS"));
    EXPECT_FALSE(root->serverAtLeast720());
    EXPECT_FALSE(root->serverAtLeast792());
}

TEST_F(MetadataRoot, ForwardsReportsToItsCallbacks)
{
    RecordingCallbacks callbacks;
    Metadata *root = database->metadata(&callbacks);
    EXPECT_EQ(database->metadata(), root);
    root->setStatusText(QStringLiteral("Loading schemas"));
    root->showError(QStringLiteral("Heading"), QStringLiteral("Message"), QStringLiteral("select 1"));
    root->reportJobError(QStringLiteral("No job"), nullptr);
    SQLProcessorJob job;
    job.sql = QStringLiteral("select * from t");
    job.errorMessage = QStringLiteral("42S02 no such table");
    root->reportJobError(QStringLiteral("Listing failed"), &job);
    EXPECT_EQ(callbacks.calls, QStringList({"status|Loading schemas", "error|Heading|Message|select 1",
                                            "error|No job|invalid SQL Processor Job|",
                                            "error|Listing failed|42S02 no such table|select * from t"}));
}

TEST_F(MetadataRoot, GoesLaterWithItsConnectionAndTakesTheWholeTree)
{
    QPointer<Metadata> root = database->metadata();
    auto *collection = new DataItem;
    auto *shared = new DataItem;
    root->appendChild(collection);
    collection->appendChild(shared);
    DataItem elsewhere;
    elsewhere.appendChild(shared);
    QPointer<DataItem> sharedGuard = shared;

    delete database;
    database = nullptr;
    EXPECT_FALSE(root.isNull()) << "deleted by the event loop, not at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(sharedGuard.isNull()) << "items held elsewhere go with the tree too";
    EXPECT_EQ(elsewhere.childCount(), 0);
}

} // namespace

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
