// Fuzz target for the driver's reply reader: every input is one server's
// whole answer on a fresh link, read once as a login reply and once as a
// statement's reply, whose rows (when it describes any) are then fetched and
// converted to several C types, as an application would read them. The
// seeds are replies of every kind the driver reads.
#include <sys/socket.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/wire_replies.h"
#include "support/fuzz_driver.h"

using namespace wiretest;

namespace {

SQLHENV g_env = nullptr;
SQLHDBC g_dbc = nullptr;

void set_up()
{
    drvtest::config();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env);
    SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_dbc);
    // What a login would have set from the data source.
    DbcRecord *dbc = static_cast<DbcRecord *>(g_dbc);
    dbc->row_buffer_size = 80000;
    dbc->prefetch_rows = 1000;
    dbc->max_prefetch_rows = 2147483647;
}

// A fresh link whose far end has said exactly these octets and then closed.
int link_with(DbcRecord *dbc, const uint8_t *data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    // What the socket buffer takes goes out at once; inputs are kept small
    // enough for it, so nothing waits on a reader.
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    shutdown(fds[1], SHUT_WR);
    WireSession *s = &dbc->session;
    s->socket = fds[0];
    s->ssl = nullptr;
    s->input_count = 0;
    s->read_index = 0;
    s->stream_base = 0;
    s->output_length = 0;
    s->aborted = 0;
    s->timed_out = 0;
    s->dialogue_closed = 0;
    s->transaction_open = 1; // no BeginTransaction in front of anything
    s->output_limit = BER_BUFFER_SIZE;
    dbc->one_statement_per_connection = 1;
    return fds[1];
}

void close_link(DbcRecord *dbc, int peer)
{
    close(dbc->session.socket);
    close(peer);
    dbc->session.socket = -1;
    clear_diag_list(&dbc->diags);
}

// Every row the reply left in the buffer, every column, as several C types.
void fetch_everything(SQLHSTMT h, StmtRecord *stmt)
{
    if (!stmt->ird || stmt->ird->count <= 0 || stmt->rows_in_buffer <= 0 || !stmt->rowBuffer)
        return;
    stmt->state = STMT_CURSOR_OPEN;
    stmt->stmt_class = STMT_CLASS_CURSOR;
    stmt->executed = 1;
    stmt->batch_status = SQL_NO_DATA;
    stmt->current_row = 0;
    static const SQLSMALLINT types[] = {SQL_C_CHAR,   SQL_C_WCHAR,  SQL_C_SBIGINT, SQL_C_DOUBLE,
                                        SQL_C_BINARY, SQL_C_NUMERIC, SQL_C_TYPE_TIMESTAMP, SQL_C_DEFAULT};
    int columns = std::min<int>(stmt->ird->count, 40);
    for (int r = 0; r <= stmt->rows_in_buffer && SQL_SUCCEEDED(SQLFetch(h)); ++r) {
        for (int c = 1; c <= columns; ++c) {
            for (SQLSMALLINT type : types) {
                alignas(16) unsigned char buf[96];
                SQLLEN len = 0;
                SQLGetData(h, static_cast<SQLUSMALLINT>(c), type, buf, sizeof buf, &len);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (set_up(), true);
    (void)ready;
    static FILE *sink = fopen("/dev/null", "w");
    // The driver's message boxes go to standard error; the sanitizers write
    // to the descriptor itself and still reach the terminal.
    FILE *saved = stderr;
    stderr = sink;
    DbcRecord *dbc = static_cast<DbcRecord *>(g_dbc);
    if (size > BER_BUFFER_SIZE)
        size = BER_BUFFER_SIZE;

    // As the answer to a login.
    int peer = link_with(dbc, data, size);
    read_reply(dbc, nullptr);
    dbc->redirect_address = 0;
    dbc->redirect_port = 0;
    close_link(dbc, peer);

    // As the answer to a statement, then read by the application.
    peer = link_with(dbc, data, size);
    SQLHSTMT h = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &h) == SQL_SUCCESS) {
        StmtRecord *stmt = static_cast<StmtRecord *>(h);
        read_reply(dbc, stmt);
        fetch_everything(h, stmt);
        // Nothing to close on a server that has gone.
        stmt->stmt_class = STMT_CLASS_NONE;
        stmt->state = STMT_NO_CURSOR;
        stmt->prepared = 0;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    close_link(dbc, peer);
    stderr = saved;
    return 0;
}

#ifndef QV_LIBFUZZER
namespace {

fuzz::Bytes bytes(const std::string &hex_text)
{
    Bytes b = hex(hex_text);
    return fuzz::Bytes(b.begin(), b.end());
}

std::vector<fuzz::Bytes> seeds()
{
    std::string every_type = description({column("C", "A5", 10, 1),       column("V", "A5", 30, 0),
                                          column("B", "B3", 8, 1),        column("N", "A6", 12, 3),
                                          column("G", "A7", 19, 0),       column("D", "A7", 9, 2),
                                          column("I", "A8", 0, 0),        column("S", "A9", 16, 0),
                                          column("F", "AA", 0, 0),        column("R", "AB", 0, 0),
                                          column("P", "AC", 0, 0),        column("DT", "AD", 0, 0),
                                          column("T", "AE", 11, 2),       column("TS", "AF", 26, 6),
                                          column("TZ", "B1", 32, 6),      column("DS", "B2", 0x0F02, 0),
                                          column("Y", "B2", 0x2004, 0)});
    std::string values = row({PT("80", "abc       "), PT("88", "varying"), P("88", "01 02 03 04 05 06 07 08"),
                              PI("81", 1234567), PI("82", -5000000000LL), PI("82", -1234), PI("83", 7),
                              PI("84", -2), P("85", "00 00 00 00 00 00 F0 3F"), P("86", "00 00 00 00 00 00 E0 3F"),
                              P("87", "00 00 00 00 00 00 F8 3F"), PT("80", "2024-02-29"), PT("80", "10:20:30.12"),
                              PT("80", "2024-01-02 03:04:05.500000"), PT("80", "2024-01-02 03:04:05.5+01:00"),
                              PT("80", "  3 04:05:06"), PT("80", " 12")});
    std::string nulls = row(std::vector<std::string>(17, "9E 01 01"));
    std::string segmented = C("A1", {C("30", {C("30", {C("A0", {PT("04", "ab"), PT("04", "cd")})}),
                                              C("30", {PI("83", 1)})})});
    std::vector<std::string> texts = {
        result("A9", {every_type, rows({values, nulls, exception(100, "")})}),
        result("AB", {description({column("NAME", "A5", 4, 0), column("N", "A8", 0, 0)}),
                      rows({segmented, row({PT("80", "x"), PI("83", 2)}), exception(0, "250,1024,12")})}),
        result("A9", {rows({exception(0x88000000, "AH2003"), exception(0, "7")})}),
        result("AA", {C("A0", {C("30", {column("A", "A8", 0, 0)})})}),
        result("B0", {PI("81", 9), C("BE", {P("80", "00"), PI("81", 70902), PI("82", 0x7F000001), PI("83", 6550),
                                            PI("84", 1), PI("85", 77), PI("86", 1), PI("87", 0), PI("88", 3),
                                            PI("89", 1), PI("8A", 128), PI("8C", 1), PI("8D", 1), PI("8E", 100000)})}),
        C("A2", {INT(0), C("A9", {C("A0", {PI("80", 3), PT("81", "CI3013,\"SYS\",\"T\"")})})}),
        C("A5", {}),
        result("83", {INT(0)}),
    };
    std::vector<fuzz::Bytes> out;
    for (const std::string &t : texts)
        out.push_back(bytes(t));
    return out;
}

} // namespace

int main(int argc, char **argv) { return fuzz::run(argc, argv, seeds(), 3000, 1 << 14); }
#endif
