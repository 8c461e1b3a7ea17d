// What the start-up connection does with a refused login, with the Driver
// Manager's connect calls replaced by fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/clientlogin.h"

namespace {

// The fakes are plain functions with no context argument, so the call count and the state they
// answer with are kept here; try_connect sets both before each run.
int connect_calls = 0;
const char *refusal = "08001";

SQLRETURN fake_connect(SQLHDBC, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT)
{
    ++connect_calls;
    return SQL_ERROR;
}

SQLRETURN fake_driver_connect(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *,
                              SQLUSMALLINT)
{
    ++connect_calls;
    return SQL_ERROR;
}

// Offers one diagnostic record and then SQL_NO_DATA, so a caller that loops over the records comes
// to an end.
SQLRETURN fake_diag(SQLSMALLINT, SQLHANDLE, SQLSMALLINT record, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                    SQLSMALLINT capacity, SQLSMALLINT *length)
{
    if (record != 1)
        return SQL_NO_DATA;
    // The caller's buffer must hold six bytes: a five-character state and its terminator.
    strcpy((char *)state, refusal);
    if (native)
        *native = 0;
    const char *text = "refused";
    if (message && capacity > 0)
        snprintf((char *)message, (size_t)capacity, "%s", text);
    if (length)
        *length = (SQLSMALLINT)strlen(text);
    return SQL_SUCCESS;
}

struct Outcome {
    int result;
    int calls;
    int errors;
    std::string monitor;
};

// Runs one connection against the fakes and copies out what the test needs. The state is
// initialised first, so that the server, password and monitor set afterwards are the ones in use,
// and the real ODBC functions are put back before returning.
Outcome try_connect(const char *state, int attempts)
{
    submit_state_init();
    submit.server = "dsn1";
    strcpy(submit.password, "pw");
    refusal = state;
    connect_calls = 0;
    static const ClientLoginOdbc fakes = {fake_connect, fake_driver_connect, fake_diag};
    client_login_set_odbc(&fakes);
    submit_get_diag_rec = fake_diag;
    char *text = nullptr;
    size_t size = 0;
    submit.monitor = open_memstream(&text, &size);
    Outcome outcome;
    outcome.result = connect_server(attempts);
    // Closing the stream completes text and size, so it must come before text is read.
    fclose(submit.monitor);
    submit.monitor = stdout;
    outcome.calls = connect_calls;
    outcome.errors = submit.error_count;
    outcome.monitor = text ? text : "";
    free(text);
    // The fakes are taken out again so that later code in this process does not connect through
    // them.
    client_login_set_odbc(nullptr);
    submit_get_diag_rec = SQLGetDiagRec;
    return outcome;
}

// An attempt count of 0 still ends after three calls for these two states, and the three refusals
// add up to one counted error and one message.
TEST(Connect, InvalidLengthIsCalledAgainThreeTimesAtMost)
{
    for (const char *state : {"HY090", "S1090"}) {
        Outcome o = try_connect(state, 0);
        EXPECT_LT(o.result, 0) << state;
        EXPECT_EQ(o.calls, 3) << state;
        EXPECT_EQ(o.errors, 1) << state;
        EXPECT_EQ(o.monitor, "Unable to connect to server dsn1 \n") << state;
        // A failed connection leaves no handles behind in the shared state.
        EXPECT_EQ(submit.henv, nullptr);
        EXPECT_EQ(submit.hdbc, nullptr);
    }
}

// With one attempt allowed, none of these states leads to a second call.
TEST(Connect, LastAttemptIsReported)
{
    for (const char *state : {"08001", "08S02", "28000"}) {
        Outcome o = try_connect(state, 1);
        EXPECT_LT(o.result, 0) << state;
        EXPECT_EQ(o.calls, 1) << state;
        EXPECT_EQ(o.errors, 1) << state;
        EXPECT_EQ(o.monitor, "Unable to connect to server dsn1 \n") << state;
    }
}

}  // namespace
