// Handle allocation and release, validation and the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <thread>

#include "driver_test_util.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// Drives handle allocation and release through the ODBC entry points, and reads the records behind
// the handles where a return code cannot show the outcome. Tests that need handles build their own
// chain of environment, connection, statement and descriptor, so no handle passes from one test to
// another. Statements and descriptors need a connected parent, which drvtest::pretend_connected
// supplies without a server. The last test uses no handles and works on the row buffer functions
// alone.
class Handles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
};

// Misuse that involves no existing handle is answered with SQL_ERROR, whereas a stale or mistyped
// handle gets SQL_INVALID_HANDLE in the tests below.
TEST_F(Handles, EnvironmentArguments)
{
    SQLHANDLE env = nullptr;
    int dummy = 0;
    // An environment has no parent, so a non-null input handle is refused, and env must still be
    // null afterwards.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, &dummy, &env), SQL_ERROR);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLAllocHandle(77, SQL_NULL_HANDLE, &env), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(77, &dummy), SQL_ERROR);
}

// A refused release must change nothing: the environment stays valid, carries the diagnostic
// itself, and can be freed normally once its connection is gone.
TEST_F(Handles, EnvironmentWithConnectionsStays)
{
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
    auto d = read_diag(SQL_HANDLE_ENV, env, 1);
    EXPECT_EQ(d.rc, SQL_SUCCESS);
    EXPECT_EQ(d.state, "HY010");
    EXPECT_EQ(d.message, "[Brenvik][QV7 Driver] Function sequence error: Attempt to free environment handle "
                         "before all connection handles freed");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Handles go children first, and each is freed a second time with the same pointer value. That
// second call has to be recognised as stale from the pointer alone, since the memory behind it may
// already be released.
TEST_F(Handles, ReleasedHandlesAreInvalidEverywhere)
{
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr, desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Without this the two allocations below would fail with 08003, as DescriptorsNeedAConnection
    // shows.
    drvtest::pretend_connected(dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
    // A freed connection is refused as a parent and as the target of a connect too, not just by
    // SQLFreeHandle.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR *)"dw", SQL_NTS, (SQLCHAR *)"u", SQL_NTS, (SQLCHAR *)"p", SQL_NTS),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_INVALID_HANDLE);
    // A handle of the wrong kind is as unknown as a freed one.
    SQLHANDLE env2 = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
    // The handle type is part of the lookup: env2 is live, yet it is unknown as a connection. The
    // next line shows that the failed attempt did not release it.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, env2), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env2), SQL_SUCCESS);
}

TEST_F(Handles, ReleaseInEveryOrder)
{
    // Two environments with two connections each, released in all the
    // orders that the rules allow.
    const int orders[][2] = {{0, 1}, {1, 0}};
    // One pair serves both levels. With {1, 0}, env[1] goes first, and within it dbc[1][1] before
    // dbc[1][0]; with {0, 1} the first-made goes first. Unlinking is thus tried from both ends of
    // the connection list.
    for (const auto &order : orders) {
        SQLHANDLE env[2], dbc[2][2];
        for (int e = 0; e < 2; ++e) {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env[e]), SQL_SUCCESS);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env[e], &dbc[e][c]), SQL_SUCCESS);
        }
        for (int e : order) {
            for (int c : order)
                EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc[e][c]), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env[e]), SQL_SUCCESS);
        }
    }
}

// Unlike an environment, a connection is not held back by live children. Freeing it takes its
// statement and descriptor along, so both handles turn invalid, and the environment no longer
// counts the connection.
TEST_F(Handles, ConnectionFreedWithLiveStatementsAndDescriptors)
{
    SQLHANDLE env, dbc, stmt, desc;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    drvtest::pretend_connected(dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(Handles, DescriptorsNeedAConnection)
{
    // The descriptor starts as a non-null value, so the null check below proves that a failed
    // allocation clears the output.
    SQLHANDLE env, dbc, desc = reinterpret_cast<SQLHANDLE>(1);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_ERROR);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc, 1).state, "08003");
    SQLHANDLE stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc, 1).state, "08003");

    drvtest::pretend_connected(dbc);
    // The same connection that was refused above now accepts the call, so the earlier failures
    // left nothing behind that blocks it.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    // An application descriptor begins with an array size of one and belongs to no statement, in
    // contrast to the four that a statement creates.
    EXPECT_EQ(static_cast<DescRecord *>(desc)->array_size, 1u);
    EXPECT_EQ(static_cast<DescRecord *>(desc)->stmt, nullptr);
    // Here a valid parent exists to hold the diagnostic, so a null output pointer can be reported
    // as HY009. It is record 1, ahead of anything left by the 08003 failures.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, nullptr), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc, 1).state, "HY009");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Handles, StatementOwnsFourDescriptorsThatCannotBeFreedAlone)
{
    SQLHANDLE env, dbc, stmt, app1, app2;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    drvtest::pretend_connected(dbc);
    // The order of these three allocations matters for the list check further down: app1 is older
    // than the statement's own descriptors and app2 is newer.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &app1), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &app2), SQL_SUCCESS);
    StmtRecord *s = static_cast<StmtRecord *>(stmt);
    // The array follows the numbering of the kind field, 0 for ard, 1 for ird, 2 for apd and 3 for
    // ipd, so the loop index doubles as the expected kind.
    DescRecord *implicit[] = {s->ard, s->ird, s->apd, s->ipd};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        ASSERT_NE(implicit[kind], nullptr);
        EXPECT_EQ(implicit[kind]->kind, kind);
        EXPECT_EQ(implicit[kind]->implicit, 1u);
        EXPECT_EQ(implicit[kind]->stmt, s);
        // Freeing one of these alone would leave the statement pointing at a released record, so
        // the call is refused and the descriptor stays readable for its own diagnostic.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicit[kind]), SQL_ERROR);
        EXPECT_EQ(read_diag(SQL_HANDLE_DESC, implicit[kind], 1).state, "HY017");
    }
    EXPECT_EQ(strncmp(s->cursor_name, "SQL_CUR", 7), 0);
    // The stored length excludes the terminator and has to agree with the generated name.
    EXPECT_EQ(s->cursor_name_length, static_cast<int16_t>(strlen(s->cursor_name)));

    // An application descriptor that a statement uses in place of its own.
    s->ard = static_cast<DescRecord *>(app1);
    // While the statement's ard points at app1, it is protected just like an implicit descriptor.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, app1), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, app1, 1).state, "HY017");
    // The statement must have its own descriptor back before app1 is released, or the next call
    // would be refused as well.
    s->ard = implicit[0];

    // Freeing one application descriptor keeps the others in their order.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, app1), SQL_SUCCESS);
    // New descriptors go to the front of the connection's list. The statement made ard, ird, apd
    // and ipd in that order, so they appear reversed behind app2, and app1 was unlinked from the
    // tail.
    std::vector<DescRecord *> order;
    for (DescRecord *d = static_cast<DbcRecord *>(dbc)->descriptors; d; d = d->next)
        order.push_back(d);
    std::vector<DescRecord *> expected = {static_cast<DescRecord *>(app2), implicit[3], implicit[2], implicit[1],
                                          implicit[0]};
    EXPECT_EQ(order, expected);

    // The statement removes its four descriptors from the middle and end of the list, leaving app2
    // as head. app2 is not freed here; it goes with the connection.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(static_cast<DbcRecord *>(dbc)->descriptors, static_cast<DescRecord *>(app2));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicit[0]), SQL_INVALID_HANDLE);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Handles, FreshConnectionDefaults)
{
    SQLHANDLE env, dbc;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Only the allocation has run at this point, so these are the values it sets itself, before a
    // data source or a login can replace them.
    DbcRecord *c = static_cast<DbcRecord *>(dbc);
    EXPECT_EQ(c->txn_isolation, 8);
    EXPECT_EQ(c->login_timeout, 15);
    EXPECT_EQ(c->server_version, -1);
    EXPECT_EQ(c->connection_session_id, -1);
    EXPECT_EQ(c->session.socket, -1);
    EXPECT_EQ(c->session.output_limit, 1400);
    EXPECT_EQ(c->session.dialogue_closed, 1);
    EXPECT_EQ(c->language, 4);
    EXPECT_EQ(c->statement_counter, 1);
    EXPECT_EQ(c->command_handle_counter, 4);
    // SQLSetEnvAttr was not called, so the version read back is the driver's own default; the zero
    // start shows that it was written.
    SQLINTEGER version = 0;
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, SQL_OV_ODBC3);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Handles, HostLocaleIsLeftAlone)
{
    // A null locale argument only queries. The answer is copied into a string at once, because a
    // later setlocale call may overwrite the buffer it points to.
    std::string before = setlocale(LC_ALL, nullptr);
    SQLHANDLE env;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// Eight threads make and free 200 connections each, 1600 pairs in all, under one environment, so
// they compete for its connection list.
TEST_F(Handles, ThreadsAllocatingAndFreeingAtOnce)
{
    SQLHANDLE env;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // The threads use env and failures by reference, which holds because they are joined
        // before either goes out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                SQLHANDLE dbc = nullptr;
                // The free is tried only after a successful allocation, so a failing round counts
                // once.
                if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS ||
                    SQLFreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS)
                    ++failures;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // A lost unlink would leave a record here even if every call had reported success, and would
    // then make the release of the environment fail.
    EXPECT_EQ(static_cast<EnvRecord *>(env)->connections, nullptr);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Row buffers from a certain size on are mappings of their own: resizing
// across that size, within it and on either side keeps the rows when asked
// and always releases the old block the way it was made (a wrong release is
// what AddressSanitizer or the allocator would stop on).
TEST_F(Handles, RowBuffersKeepTheirRowsAcrossEverySize)
{
    // Most sizes are tried in both directions, and 160000, twice the small size, lies between
    // small and large. A start of 0 stands for having no old block.
    const size_t small = 80000, large = 300000, larger = 1 << 20, largest = 5 << 20;
    const struct {
        size_t from, to;
    } cases[] = {{0, small},        {small, 2 * small}, {small, large},   {large, larger},   {larger, large},
                 {large, small},    {large, 2 * small}, {0, larger},      {larger, largest}, {largest, large},
                 {small, largest}, {largest, small}};
    for (bool keep : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (keep ? " keeping" : ""));
            // The starting block comes from the driver's own allocator for its size, because
            // ResizeRowBuffer has to release it in the matching way. With c.from at 0 the resize
            // gets null and must simply allocate.
            char *old = c.from ? static_cast<char *>(GrowRowBuffer(nullptr, nullptr, 0, c.from)) : nullptr;
            // Since 13 is odd, the pattern repeats only every 256 bytes, so a copy shifted by less
            // shows up, and so do zeroed pages. At i = 20 the value is 261, stored as 5.
            for (size_t i = 0; i < c.from; ++i)
                old[i] = static_cast<char>(i * 13 + 1);
            char *now = static_cast<char *>(ResizeRowBuffer(old, c.from, c.to, keep));
            ASSERT_NE(now, nullptr);
            if (keep) {
                // Mismatches are added up and checked once, so a bad copy gives one failure
                // instead of up to a million. Only the smaller of the two sizes can be compared,
                // as a shrink drops the tail.
                size_t wrong = 0;
                for (size_t i = 0; i < std::min(c.from, c.to); ++i)
                    wrong += now[i] != static_cast<char>(i * 13 + 1);
                EXPECT_EQ(wrong, 0u);
            }
            now[c.to - 1] = 'x'; // the whole new size is there to write
            // The release takes the present size, c.to, since the size tells how the block was
            // made. The old block is not freed here because the resize has already dealt with it.
            FreeRowBuffer(now, c.to);
        }
    }
}

} // namespace
