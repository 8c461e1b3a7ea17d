// IMPORT and EXPORT of qvtestserver through unixODBC and the built driver,
// as the bulk libraries and tools call them: NRB dumps of every version,
// the loader's stream of text or NRB records, rejected records, text and
// compressed exports, and the statements the tools need beside them.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "server/wire_client.h"
#include "support/odbc_fixture.h"

namespace {

// The driver's own attributes and diagnostic fields.
const SQLINTEGER kMaxNrbVersion = 1943, kRowCount64 = 1944, kForceNrb2 = 1945, kByteProgress = 1946,
                 kTotalImported = 1947;
// Statement diagnostic fields that diagnostics() reads beside the standard ones for each rejected
// record. The names of kMaxNrbVersion and its neighbours are connection and statement attributes,
// while these go to SQLGetDiagField.
const SQLSMALLINT kDiagOffset = -1251, kDiagRecord = -1252, kDiagColumn = -1255, kDiagCharOffset = -1257,
                  kDiagTextPart = -1258;

// A result set as text, one inner vector per row. query() writes a NULL as the four letters NULL,
// so expectations spell it that way too and cannot tell it from a stored string of the same
// letters.
typedef std::vector<std::vector<std::string>> Rows;

// Reads a whole dump in binary mode from the nrb directory under QV_FIXTURES, or under
// tests/fixtures relative to the working directory when the variable is not set. A file that
// cannot be opened gives an empty string and no error, which is why the load test asserts that the
// bytes are not empty.
std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("QV_FIXTURES");
    std::ifstream f(std::string(dir ? dir : "tests/fixtures") + "/nrb/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Appends the word with its lowest byte first, whatever the byte order of the machine: 0x80000002
// becomes 02 00 00 80. The fourth byte is therefore the one that carries bits 24 to 31, and
// v12_chunks() relies on that.
void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The reverse of put32(): it starts at the highest byte, at + 3, and shifts down to at. There is
// no bounds test, so the caller must know that four bytes stand at that position.
uint32_t get32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}
// XORs the bytes as little-endian 32-bit words, byte i landing in lane i % 4. A tail shorter than
// a word counts as if padded with zeros: 01 02 03 04 05 gives 0x04030201 ^ 0x05 = 0x04030204. Zero
// padding behind the data thus never changes the result.
uint32_t checksum(const std::string &s, size_t at, size_t n)
{
    uint32_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= uint32_t(static_cast<uint8_t>(s[at + i])) << (8 * (i % 4));
    return x;
}

// The server the connections of a test go to.
int g_port = 0;

// One ODBC configuration for the whole program (unixODBC keeps the first
// ini files it read); connections name the driver and the server in their
// connection string.
qvtest::OdbcConfig &odbc_config()
{
    // The first call builds and installs the configuration, and later calls return the same
    // object. It is never deleted, so it lasts as long as the process and no connection can
    // outlive it.
    static qvtest::OdbcConfig *config = [] {
        auto *c = new qvtest::OdbcConfig();
        c->install();
        return c;
    }();
    return *config;
}

// A server with its own database file and statement log.
struct Server {
    std::unique_ptr<qvts::TestServerProcess> process;
    std::string db, log;
    explicit Server(std::vector<std::string> args = {})
    {
        // The counter is shared by all Server objects, so each gets its own directory, server1,
        // server2 and so on, and two servers running side by side never meet in one database file
        // or log.
        static int count = 0;
        std::string dir = odbc_config().path("server" + std::to_string(++count));
        int status = 0;
        qvtest::run_command("mkdir -p '" + dir + "'", &status);
        db = dir + "/data.db";
        log = dir + "/statements.log";
        // The common switches go behind the ones the caller passed. ann is a second account beside
        // sys, used where a test needs a session with fewer rights.
        args.insert(args.end(), {"--db", db, "--log-statements", log, "--user", "ann:ann-pw"});
        process = std::make_unique<qvts::TestServerProcess>(args);
        // A server that started becomes the target of the connections made after it, so with
        // several servers the last one constructed wins until use() is called on another. A failed
        // start leaves g_port as it was.
        if (process->ok())
            g_port = process->port;
    }
    bool ok() const { return process && process->ok(); }
    void use() const { g_port = process->port; }
    // The store as SQLite keeps it.
    std::string sqlite(const std::string &sql) const
    {
        // Runs the sqlite3 command on the database file while the server has it in use, so it sees
        // committed rows only. The SQL stands between double quotes on the command line and must
        // not contain any itself. Columns come back joined by |, rows by line ends, and the
        // trailing line ends are cut so that a single value compares directly.
        int status = 0;
        std::string out = qvtest::run_command("sqlite3 '" + db + "' \"" + sql + "\"", &status);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

// One diagnostic record. The numeric fields stay -1 and text stays empty unless the record tells
// of a rejected record of an IMPORT, because diagnostics() asks for them only then.
struct Diag {
    std::string code; // the server's error code, from the native error
    std::string state;
    std::string message;
    int64_t record = -1, offset = -1;
    int column = -1, char_offset = -1;
    std::string text;
};

// What one execution left behind. A value of -1 means not read: exec() fills rows but never bytes
// or total, which only send() asks for.
struct Result {
    SQLRETURN rc = SQL_SUCCESS;
    SQLLEN rows = -1;
    int64_t bytes = -1, total = -1;
    std::vector<Diag> diags;
    // The first diagnostic as code, state and message in one string, or an empty string when there
    // is none, so tests can search it without testing diags first.
    std::string first() const
    {
        return diags.empty() ? std::string() : diags[0].code + " " + diags[0].state + " " + diags[0].message;
    }
};

// Collects the diagnostic records of a handle by counting up from 1 until SQLGetDiagRec no longer
// returns SQL_SUCCESS. It has to run before any other call on the handle, because the next ODBC
// function clears the records of the last one.
std::vector<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE h)
{
    std::vector<Diag> out;
    for (SQLSMALLINT n = 1;; ++n) {
        SQLCHAR st[6] = {0}, msg[2048] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(type, h, n, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
            break;
        Diag d;
        d.state = reinterpret_cast<char *>(st);
        d.message = reinterpret_cast<char *>(msg);
        // The native error packs the server's code: the first letter in bits 16 to 23, the second
        // in bits 24 to 31, four hex digits in the low half. 0x45490101 gives 0x49 'I', 0x45 'E'
        // and 0101, thus IE0101. That is six characters and a terminator, within the eight of the
        // buffer. Zero means no server code and leaves code empty.
        if (native) {
            char code[8];
            uint32_t u = static_cast<uint32_t>(native);
            std::snprintf(code, sizeof code, "%c%c%04X", static_cast<char>((u >> 16) & 0xFF),
                          static_cast<char>((u >> 24) & 0xFF), u & 0xFFFF);
            d.code = code;
        }
        // 0x4549 in the upper half is the prefix IE of rejected records, in the same swapped
        // letter order as above. Other errors, and those of a connection handle, have no record,
        // offset or column to ask for.
        if (type == SQL_HANDLE_STMT && (static_cast<uint32_t>(native) >> 16) == 0x4549) {
            // The variable is set to -1 before each call, so a field the driver does not supply
            // reads as -1 and not as the value of the field before it.
            int64_t v = -1;
            SQLGetDiagField(type, h, n, kDiagRecord, &v, SQL_LEN_BINARY_ATTR(8), nullptr);
            d.record = v;
            v = -1;
            SQLGetDiagField(type, h, n, kDiagOffset, &v, SQL_LEN_BINARY_ATTR(8), nullptr);
            d.offset = v;
            SQLINTEGER i = -1;
            SQLGetDiagField(type, h, n, kDiagColumn, &i, SQL_IS_INTEGER, nullptr);
            d.column = i;
            i = -1;
            SQLGetDiagField(type, h, n, kDiagCharOffset, &i, SQL_IS_INTEGER, nullptr);
            d.char_offset = i;
            // The rejected text is fetched in pieces of up to 64 bytes: each call continues where
            // the last one stopped, and a piece of length 0 or another return code ends it. The
            // length argument is what SQL_LEN_BINARY_ATTR(64) yields, -100 - 64 = -164, which
            // marks the buffer as binary, so got counts bytes and no terminator is expected.
            char part[64];
            SQLSMALLINT got = 0;
            const SQLSMALLINT room = static_cast<SQLSMALLINT>(-100 - static_cast<int>(sizeof part));
            while (SQLGetDiagField(type, h, n, kDiagTextPart, part, room, &got) == SQL_SUCCESS && got > 0)
                d.text.append(part, static_cast<size_t>(got));
        }
        out.push_back(d);
    }
    return out;
}

// One connection to the server that g_port names at the time of construction; a later use() does
// not move it. It owns its environment, its connection and the statements that prepare() hands
// out, while exec() and query() open and free a statement per call.
class Conn
{
public:
    explicit Conn(const char *user = "sys", const char *pw = "sys", int nrb_version = 3, bool force_nrb2 = false,
                  bool autocommit = true)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        // The NRB version a session accepts is part of its login request, as the raw client at the
        // end of the tests shows, so these two attributes have to be set before SQLDriverConnect.
        // A limit of 2 makes EXPORT answer with version 2 units instead of version 3 blocks.
        SQLSetConnectAttr(dbc_, kMaxNrbVersion, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(nrb_version)), 0);
        if (force_nrb2)
            SQLSetConnectAttr(dbc_, kForceNrb2, reinterpret_cast<SQLPOINTER>(1), 0);
        std::string cs =
            "DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(g_port) + ";UID=" + user + ";PWD=" + pw;
        SQLRETURN rc =
            SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        ok = SQL_SUCCEEDED(rc);
        // A failed connection is not a test failure here: ok stays false and error keeps the first
        // message, and the test decides by asserting ok. The handles exist either way and are
        // freed by the destructor.
        if (!ok)
            error = diagnostics(SQL_HANDLE_DBC, dbc_).empty() ? "connect failed"
                                                              : diagnostics(SQL_HANDLE_DBC, dbc_)[0].message;
        // Manual commit is switched on only once the session exists. From then on the locks and
        // rows of the session last until end() is called.
        if (ok && !autocommit)
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    }
    // Handles are released from the inside out: prepared statements, then the session, then the
    // connection and environment handles. The driver manager refuses to free a connection handle
    // that is still connected.
    ~Conn()
    {
        for (SQLHSTMT s : imports_)
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Runs a text on a statement of its own and reports the outcome without failing the test, so
    // callers can expect errors too. The diagnostics are read before SQLRowCount, which would
    // clear them.
    Result exec(const std::string &sql)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        Result r;
        r.rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
        r.diags = diagnostics(SQL_HANDLE_STMT, st);
        SQLRowCount(st, &r.rows);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return r;
    }
    // Returns the rows as text, or no rows when the execution fails. err is written only on
    // failure and holds code, state and message, so the caller starts with an empty string. A
    // result that is empty by right and a failed query look alike unless err is passed.
    Rows query(const std::string &sql, std::string *err = nullptr)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        Rows rows;
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            auto d = diagnostics(SQL_HANDLE_STMT, st);
            if (err)
                *err = d.empty() ? "failed" : d[0].code + " " + d[0].state + " " + d[0].message;
        }
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st))) {
            std::vector<std::string> row;
            // ODBC numbers result columns from 1. The indicator has to be tested before the buffer
            // is used, since a NULL leaves nothing in buf to read.
            for (SQLSMALLINT c = 1; c <= cols; ++c) {
                char buf[4096];
                SQLLEN ind = 0;
                SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
                row.push_back(ind == SQL_NULL_DATA ? "NULL" : std::string(buf));
            }
            rows.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return rows;
    }
    // An EXPORT's rows: the binary column (read in pieces) and, in the
    // two-column shapes, the record count.
    std::vector<std::pair<int64_t, std::string>> export_rows(const std::string &sql, std::string *err = nullptr)
    {
        // A failed execution writes err at once, and the loop below is skipped because rc already
        // says failure. err is not cleared on success, so a string used for several exports must
        // be empty before the next one or it keeps the old message.
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        std::vector<std::pair<int64_t, std::string>> out;
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && err) {
            auto d = diagnostics(SQL_HANDLE_STMT, st);
            *err = d.empty() ? "failed" : d[0].code + " " + d[0].state + " " + d[0].message;
        }
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        // rc is reused for the fetches, so behind the loop it tells why the loop ended:
        // SQL_NO_DATA at the regular end, anything else a failure partway through the export.
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) {
            // Stays -1 for the one-column form of EXPORT FROM, which has no record count. Only the
            // export statements with a USING clause give two columns.
            int64_t count = -1;
            if (cols == 2)
                SQLGetData(st, 1, SQL_C_SBIGINT, &count, 0, nullptr);
            std::string data;
            char buf[100000];
            SQLLEN ind = 0;
            SQLRETURN g;
            // SQL_SUCCESS_WITH_INFO means the buffer is full and more follows. ind then tells what
            // was left before the call, not what was copied, so the full buffer size is appended.
            // On SQL_SUCCESS ind is the length of the last piece. A value of 250000 bytes arrives
            // as 100000, 100000 and 50000.
            while ((g = SQLGetData(st, static_cast<SQLUSMALLINT>(cols), SQL_C_BINARY, buf, sizeof buf, &ind)) ==
                       SQL_SUCCESS_WITH_INFO ||
                   g == SQL_SUCCESS) {
                data.append(buf, g == SQL_SUCCESS ? static_cast<size_t>(ind) : sizeof buf);
                if (g == SQL_SUCCESS)
                    break;
            }
            out.push_back({count, data});
        }
        // Reports a failure during fetching. When the execution itself failed err is already
        // filled, and the test for an empty string keeps that first message from being replaced.
        if (rc != SQL_NO_DATA && err && err->empty()) {
            auto d = diagnostics(SQL_HANDLE_STMT, st);
            *err = d.empty() ? "fetch failed" : d[0].code + " " + d[0].state + " " + d[0].message;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }
    // A prepared IMPORT ? INTO table; each execute sends one value.
    SQLHSTMT prepare_import(const std::string &table) { return prepare("IMPORT ? INTO " + table); }
    // Prepares a statement for repeated execution and keeps its handle in imports_, so callers
    // must not free it. The failed preparation is an EXPECT because the fatal gtest assertions
    // return without a value and cannot stand in a function that returns one.
    SQLHSTMT prepare(const std::string &text)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        SQLRETURN rc = SQLPrepare(st, (SQLCHAR *)text.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text;
        imports_.push_back(st);
        return st;
    }
    // One execution of a prepared IMPORT with chunk as its parameter value. The parameter is bound
    // anew each time because the data address, its length and ind belong to this call only. The
    // binding is dead once send() returns, so the statement must not be executed again without a
    // new bind.
    Result send(SQLHSTMT st, const std::string &chunk)
    {
        SQLLEN ind = static_cast<SQLLEN>(chunk.size());
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR, 8192, 0, const_cast<char *>(chunk.data()),
                         static_cast<SQLLEN>(chunk.size()), &ind);
        Result r;
        r.rc = SQLExecute(st);
        // Read straight after SQLExecute, since the row count and attribute calls below would
        // clear the records.
        r.diags = diagnostics(SQL_HANDLE_STMT, st);
        // As the loader reads it: SQLRowCount, else the 64-bit attribute.
        if (!SQL_SUCCEEDED(SQLRowCount(st, &r.rows))) {
            int64_t n = -1;
            SQLGetStmtAttr(st, kRowCount64, &n, SQL_LEN_BINARY_ATTR(8), nullptr);
            r.rows = static_cast<SQLLEN>(n);
        }
        // Read after failed executions as well: an import with rejected records returns SQL_ERROR
        // and still has stored rows and consumed bytes to report. bytes belongs to this execution,
        // total to the whole stream.
        SQLGetStmtAttr(st, kByteProgress, &r.bytes, SQL_LEN_BINARY_ATTR(8), nullptr);
        SQLGetStmtAttr(st, kTotalImported, &r.total, SQL_LEN_BINARY_ATTR(8), nullptr);
        return r;
    }
    // Ends the transaction of the connection, which also releases the table locks it holds. It
    // matters only for a Conn made with autocommit off.
    SQLRETURN end(bool commit) { return SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK); }

    bool ok = false;
    std::string error;

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    std::vector<SQLHSTMT> imports_;
};

// How the import library sends a version 3 dump: the magic, version word
// and header block first, then whole blocks (here: the rest at once).
std::vector<std::string> v3_chunks(const std::string &file)
{
    // Magic and version word take 8 bytes, the type, length and checksum of the header block 12
    // more. The length word at 12 counts the checksum's 4 bytes but not the padding, so 4 is taken
    // off and the rest rounded up to a word. A length of 50 gives 46 bytes of fields, padded to
    // 48, and the header ends at 68.
    size_t header_end = 8 + 12 + ((get32(file, 12) - 4 + 3) & ~size_t(3));
    // The second piece is empty when the dump ends with its header, so callers that load an empty
    // dump have to skip it.
    return {file.substr(0, header_end), file.substr(header_end)};
}

// How it sends a version 1 or 2 dump: huge blocks of the dump's bytes
// without their unit checksums, each behind a checksum word over it; the
// version word gets bit 31. The pieces are cut at the given sizes.
std::vector<std::string> v12_chunks(const std::string &file, size_t piece, uint8_t flags = 0x80)
{
    // A dump is made of units of 8192 bytes whose first 4 are the unit's checksum, leaving 8188
    // bytes of stream each. The last unit may be shorter, and substr() then takes what is there.
    std::string stream;
    for (size_t u = 0; u < file.size(); u += 8192)
        stream += file.substr(u + 4, 8188);
    // Byte 3 is the top byte of the little-endian version word. The default flag 0x80 sets bit 31,
    // 0xC0 sets bits 31 and 30, and 0 leaves the word as the dump has it. This must happen before
    // the cutting below, so that the first checksum covers the changed byte.
    stream[3] = static_cast<char>(static_cast<uint8_t>(stream[3]) | flags);
    std::vector<std::string> out;
    // Each piece becomes a value of its own with a checksum word over its whole 32-bit words; up
    // to 3 trailing bytes are left out of it. Cuts of 5000 or 3000 bytes are multiples of 4, so
    // only the last piece can have such a tail. Records and even the header may be split by the
    // cuts.
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::string data = stream.substr(at, piece);
        std::string chunk;
        put32(chunk, checksum(data, 0, data.size() - data.size() % 4));
        out.push_back(chunk + data);
    }
    return out;
}

// The loader's stream: a version 4 header block, data blocks, an empty one.
struct LoaderHeader {
    // A value of 3 means records of a fixed width without a terminator. It is the only type for
    // which loader_header() sends width.
    int record_type = 0;
    std::string charset = "UTF-8";
    std::string format;
    // Terminator and quote are character codes, 10 being the line feed. A 0 in either leaves its
    // field out of the header altogether; skip is sent even when it is 0.
    int terminator = 10, quote = 0, skip = 0, width = 0;
    // -1 stands for no limit. It is a 64-bit value and travels as two words.
    int64_t max_records = -1;
    bool nrb = false;
    // One more than the number of rejected records allowed: 2 lets one record fail and stops the
    // import at the second. The default is the largest 32-bit value, so no test reaches it by
    // accident.
    int max_errors_plus_one = 2147483647;
};

// A header field: tag, length, data, then zeros up to the next word. The length counts the data
// alone, so a reader must round up to find the next field. "UTF-8" gives 8 + 5 = 13 bytes, padded
// to 16, with 5 in the length word.
std::string field(uint32_t tag, const std::string &data)
{
    std::string f;
    put32(f, tag);
    put32(f, static_cast<uint32_t>(data.size()));
    f += data;
    f.resize((f.size() + 3) & ~size_t(3), '\0');
    return f;
}
// A 32-bit value as the data of a field, in the byte order of put32().
std::string word(uint32_t v)
{
    std::string s;
    put32(s, v);
    return s;
}

// Builds the first value of a loader stream. The optional fields are added only where the options
// ask for them, then the whole is wrapped as block type 1 of version 4. Since field() pads, the
// fields end on a word and the block needs no padding of its own.
std::string loader_header(const LoaderHeader &h)
{
    std::string fields =
        field(3, word(static_cast<uint32_t>(h.record_type))) + field(8, h.charset) + field(9, h.format);
    if (h.terminator)
        fields += field(11, word(static_cast<uint32_t>(h.terminator)));
    if (h.quote)
        fields += field(12, word(static_cast<uint32_t>(h.quote)));
    if (h.record_type == 3)
        fields += field(15, word(static_cast<uint32_t>(h.width)));
    fields += field(13, word(static_cast<uint32_t>(h.skip)));
    // The 64-bit limit as two words, the low one first. The conversion to unsigned before the
    // shift makes -1 come out as two words of 0xFFFFFFFF.
    std::string max;
    put32(max, static_cast<uint32_t>(h.max_records));
    put32(max, static_cast<uint32_t>(static_cast<uint64_t>(h.max_records) >> 32));
    fields += field(14, max);
    if (h.nrb)
        fields += field(16, word(1));
    fields += field(17, word(1));
    fields += field(18, word(static_cast<uint32_t>(h.max_errors_plus_one)));
    // Magic, version 4, block type 1, then the length, which counts the checksum word and the
    // fields but neither type nor itself. The checksum covers the fields only.
    std::string block = "QV7 ";
    put32(block, 4);
    put32(block, 1);
    put32(block, static_cast<uint32_t>(fields.size() + 4));
    put32(block, checksum(fields, 0, fields.size()));
    return block + fields;
}

// A data block of type 3 with 12 bytes in front of the payload: type, length including the
// checksum word, and a checksum sent as 0 whatever the payload is. The payload is not padded, so a
// record may be cut at any byte. An empty payload gives a block of 12 bytes that ends the stream.
std::string data_block(const std::string &payload)
{
    std::string b;
    put32(b, 3);
    put32(b, static_cast<uint32_t>(payload.size() + 4));
    put32(b, 0);
    return b + payload;
}

// Two upper-case digits per byte, so that a failed comparison of binary data prints something
// readable. The unsigned loop variable keeps bytes above 0x7F from being widened with their sign.
std::string hex(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// The tests of this fixture share one server, started before the first and deleted after the last.
// Their tables stay in its database, so each test needs table names no other test uses, and
// whatever a test grants it should revoke.
class Bulk : public ::testing::Test
{
protected:
    static Server *server;
    static void SetUpTestSuite() { server = new Server(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a server. g_port is
        // set anew for each test because any other Server constructed in the program has changed
        // it.
        ASSERT_TRUE(server->ok()) << server->process->error;
        server->use();
    }
};
Server *Bulk::server = nullptr;

// ---------------------------------------------------------------- NRB dumps

TEST_F(Bulk, IntactDumpsOfEveryVersionLoad)
{
    // Loads every intact dump through the chunk form of its version and then looks at the stored
    // rows with sqlite3, so that the driver's own conversions of results have no part in the
    // comparison.
    Conn c;
    ASSERT_TRUE(c.ok) << c.error;
    const std::string t12 = "(I INTEGER, C CHAR(3), V VARCHAR(12), S SMALLINT, D DATE)";
    struct Case {
        const char *file;
        const char *table; // created before the load
        const char *check; // SQLite query over the stored rows
        const char *expect;
    } cases[] = {
        {"v3_example.nrb", "EX3 (D DATE, N DECIMAL(5,2))", "select D, N from EX3", "1970-01-01|-0.05"},
        {"v1_basic.nrb", "V1B ", "select count(*), sum(I), count(V), count(D), max(C) from V1B",
         "700|244650|600|560|r99"},
        {"v2_basic.nrb", "V2B ", "select I, C, quote(V), S, D from V2B where I in (3, 11) order by I",
         "3|r03|NULL|-347|2000-01-04\n11|r11|'vvvvvvvvvvv'|-339|2000-01-12"},
        {"v1_exact_units.nrb", "V1X ", "select C, I from V1X where I = 9999", "end|9999"},
        // Version 2 as converted from version 3 (version word 2, no flag),
        // and version 1 whose checksums are not to be looked at (bit 30).
        {"v2_basic.nrb", "V2C ", "select count(*), sum(S) from V2C", "700|-350"},
        {"v1_basic.nrb", "V1N ", "select count(*) from V1N", "700"},
        {"v3_33cols.nrb",
         "W33 (C1 INTEGER, C2 INTEGER, C3 INTEGER, C4 INTEGER, C5 INTEGER, C6 INTEGER, C7 INTEGER, C8 INTEGER, "
         "C9 INTEGER, C10 INTEGER, C11 INTEGER, C12 INTEGER, C13 INTEGER, C14 INTEGER, C15 INTEGER, C16 INTEGER, "
         "C17 INTEGER, C18 INTEGER, C19 INTEGER, C20 INTEGER, C21 INTEGER, C22 INTEGER, C23 INTEGER, C24 INTEGER, "
         "C25 INTEGER, C26 INTEGER, C27 INTEGER, C28 INTEGER, C29 INTEGER, C30 INTEGER, C31 INTEGER, C32 INTEGER, "
         "C33 INTEGER)",
         "select quote(C1), C2, C32, quote(C33) from W33 order by C2", "1|2|32|NULL\nNULL|2|32|33"},
        {"v3_binary.nrb", "BIN3 (I INTEGER, B BINARY(3))", "select I, hex(B) from BIN3", "1|010203"},
        {"v3_bit30.nrb", "B30 (D DATE, N DECIMAL(5,2))", "select D, N from B30", "1970-01-01|-0.05"},
        {"v3_charsets.nrb",
         "CS3 (A CHAR(6) CHARACTER SET ASCII7, B CHAR(6), C CHAR(6) CHARACTER SET LATIN2, D CHAR(6) CHARACTER SET "
         "LATIN9, E CHAR(6) CHARACTER SET CP437, F CHAR(6) CHARACTER SET ROT13, G CHAR(6) CHARACTER SET "
         "WINDOWS1252, H CHAR(6) CHARACTER SET UTF8, I CHAR(6) CHARACTER SET 2000, J CHAR(6) CHARACTER SET UTF16, "
         "K CHAR(6) CHARACTER SET UCS2, L CHAR(6) CHARACTER SET UTF32, M CHAR(6) CHARACTER SET 2001, "
         "V VARCHAR(20) CHARACTER SET UTF16, W VARCHAR(20) CHARACTER SET UTF8)",
         "select A, B, C, D, E, F, G, H, I, J, K, L, M, quote(V), quote(W) from CS3 order by A desc",
         "plain|caf\xc3\xa9|\xc5\x99"
         "e\xc5\xbe|\xe2\x82\xac"
         "5|\xe2\x96\x91\xc3\xa9|Hello|\xe2\x80\x9cq\xe2\x80\x9d|"
         "\xc3\xbc"
         "ber|\xc3\xa9t\xc3\xa9|\xc3\xa9\xf0\x9f\x98\x80|\xe4\xb8\xad\xe6\x96\x87|\xf0\x9f\x98\x80!|z\xc3\x9f|"
         "'\xf0\x9f\x98\x80 \"x\" '|'na\xc3\xafve  '\n|||||||||||||NULL|''"},
    };
    for (const Case &k : cases) {
        std::string table = k.table;
        std::string name = table.substr(0, table.find(' '));
        if (table.back() == ' ')
            table += t12;
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE " + table).rc)) << k.file;
        std::string file = fixture(k.file);
        ASSERT_FALSE(file.empty()) << k.file;
        // The version is taken from the file name, because versions 1 and 2 need their units taken
        // apart while version 3 goes out as it stands.
        bool v12 = std::string(k.file).rfind("v1_", 0) == 0 || std::string(k.file).rfind("v2_", 0) == 0;
        // Version 1/2 pieces of 5000 bytes leave records across executions.
        std::vector<std::string> chunks = !v12            ? v3_chunks(file)
                                          : name == "V2C" ? v12_chunks(file, 5000, 0)
                                                          : v12_chunks(file, 5000);
        if (name == "V1N") {
            // Bit 30 set, and a checksum that does not match.
            chunks = v12_chunks(file, 5000, 0xC0);
            // Byte 0 of a chunk belongs to its checksum word and not to the data, so the records
            // remain intact and the count must still be 700. The first chunk, which holds the
            // version word with the flag, keeps its right checksum.
            chunks[1][0] = static_cast<char>(chunks[1][0] ^ 0x55);
        }
        SQLHSTMT st = c.prepare_import(name);
        int64_t rows = 0;
        for (const std::string &chunk : chunks) {
            Result r = c.send(st, chunk);
            ASSERT_EQ(r.rc, SQL_SUCCESS) << k.file << ": " << r.first();
            // Each execution must report its whole value as consumed, even when a record is cut
            // off at its end and has to wait for the next one. Such a record is counted in the
            // rows of the execution that completes it.
            EXPECT_EQ(r.bytes, static_cast<int64_t>(chunk.size())) << k.file;
            rows += r.rows;
        }
        EXPECT_EQ(std::to_string(rows), server->sqlite("select count(*) from " + name)) << k.file;
        EXPECT_EQ(server->sqlite(k.check), k.expect) << k.file;
    }
}

TEST_F(Bulk, HeaderCreateTextMakesAMissingTable)
{
    // EMPTY_T is not created first: the server has to take the create text from the dump's header.
    // Without records in the dump, the dictionary is the place to see that the columns were made.
    Conn c;
    SQLHSTMT st = c.prepare_import("EMPTY_T");
    for (const std::string &chunk : v3_chunks(fixture("v3_empty.nrb"))) {
        // A dump without record blocks leaves nothing behind its header, and an empty value is no
        // part of the stream.
        if (chunk.empty())
            continue;
        Result r = c.send(st, chunk);
        ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
        EXPECT_EQ(r.rows, 0);
    }
    EXPECT_EQ(server->sqlite("select count(*) from EMPTY_T"), "0");
    EXPECT_EQ(c.query("select C.NAME, C.NUMTYPE, C.PRECISN, C.SCALE from SYS.OXA_COLUMN C, SYS.OXA_TABLE T where "
                      "T.ID = C.TABLE_ID and T.NAME = 'EMPTY_T' order by C.SEQ"),
              (Rows{{"D", "120", "0", "0"}, {"X", "21", "5", "2"}}));
}

// A dump's create text makes its table and nothing else: a text that goes
// on after the statement is refused whole, so that a file cannot run what
// its reader's rights would refuse.
TEST_F(Bulk, HeaderCreateTextIsOneStatement)
{
    // ANN may create the table; the rest of the text is what is refused.
    Conn sys;
    ASSERT_TRUE(SQL_SUCCEEDED(sys.exec("grant create table on schema SYS to ANN").rc));
    Conn c("ann", "ann-pw");
    ASSERT_TRUE(c.ok) << c.error;
    // The user's number as text, ready to be put into the SQL below. at() throws on an empty
    // result, so a missing user ends the test here and not with a malformed statement.
    const std::string ann = c.query("select ID from SYS.OXA_USER where NAME = 'ANN'").at(0).at(0);
    // v3_empty.nrb's column descriptors (header field 2) behind a create
    // text of two statements; bit 30 of the version word: no checksums.
    const std::string head = v3_chunks(fixture("v3_empty.nrb"))[0];
    std::string descriptors;
    // Walks the header's fields from byte 20, behind magic, version and the three words of the
    // block header. Each step passes the two words of tag and length plus the data rounded up to a
    // word. The walk ends where no full field header is left or at a tag of 0.
    for (size_t i = 20; i + 8 <= head.size() && get32(head, i) != 0;) {
        uint32_t tag = get32(head, i), len = get32(head, i + 4);
        if (tag == 2)
            descriptors = head.substr(i + 8, len);
        i += 8 + ((len + 3) & ~3u);
    }
    ASSERT_FALSE(descriptors.empty());
    const std::string create =
        "CREATE TABLE TWO_T (D DATE, X DECIMAL(5,2)); INSERT INTO SYS.OXA_PRIVS VALUES (0, -1, " + ann +
        ", 1, 2047, 2047)";
    const std::string fields = field(1, create) + field(2, descriptors);
    // Rebuilds the first value by hand: the four magic bytes, version 3 with bit 30 set, block
    // type 1, the length with its 4 bytes for the checksum, then a checksum of 0. Bit 30 is what
    // lets that 0 pass, so that the refusal comes from the create text and not from the block.
    const std::string stream = head.substr(0, 4) + word(3 | 0x40000000u) + word(1) +
                               word(static_cast<uint32_t>(fields.size() + 4)) + word(0) + fields;
    Result r = c.send(c.prepare_import("TWO_T"), stream);
    EXPECT_EQ(r.rc, SQL_ERROR);
    ASSERT_FALSE(r.diags.empty());
    EXPECT_EQ(r.diags.back().code, "CI3013") << r.diags.back().message;
    // The message has to quote the part that goes too far. The two queries below then show that
    // neither statement had an effect: no table, and no privilege row for ANN.
    EXPECT_NE(r.diags.back().message.find("INSERT INTO"), std::string::npos) << r.diags.back().message;
    EXPECT_EQ(server->sqlite("select count(*) from sqlite_schema where name = 'TWO_T'"), "0");
    EXPECT_EQ(server->sqlite("select count(*) from OXA_PRIVS where USER_ID = " + ann + " and DOMAIN = 1"), "0");
    // The server is shared with the other tests, so the right given above is taken back.
    EXPECT_TRUE(SQL_SUCCEEDED(sys.exec("revoke create table on schema SYS from ANN").rc));
}

TEST_F(Bulk, MalformedStreamsFailNamingTheProblemAndStoreNothing)
{
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE BAD3 (D DATE, N DECIMAL(5,2))").rc));
    ASSERT_TRUE(
        SQL_SUCCEEDED(c.exec("CREATE TABLE BAD1 (I INTEGER, C CHAR(3), V VARCHAR(12), S SMALLINT, D DATE)").rc));
    std::string notnrb = "hello, this is not an NRB stream";
    // The client checks the units itself; a huge block whose own checksum
    // is wrong is what the server can see.
    std::vector<std::string> v1bad = v12_chunks(fixture("v1_basic.nrb"), 100000);
    // Flips one bit of the first chunk's checksum word and leaves its data alone, so the failure
    // is reported at offset 0 of the data sent.
    v1bad[0][0] = static_cast<char>(v1bad[0][0] ^ 1);
    struct Case {
        const char *table;
        std::vector<std::string> chunks;
        const char *code;  // of the last chunk's failure
        const char *words; // in the message
    } cases[] = {
        {"BAD3", v3_chunks(fixture("v3_bad_checksum.nrb")), "NB0002", "checksum failure in the block at offset 68"},
        {"BAD3", v3_chunks(fixture("v3_truncated.nrb")), "NB0008", "the block at offset 68 needs"},
        {"BAD3", v3_chunks(fixture("v3_unknown_block.nrb")), "NB0003", "unknown type 9 at offset 100"},
        {"BAD3", v3_chunks(fixture("v5_compressed.nrb")), "NB0009", "does not inflate"},
        {"BAD1", v1bad, "NB0002", "checksum failure in the data sent at offset 0"},
        {"BAD3", {notnrb}, "NB0001", "does not begin an NRB stream"},
        {"NO_SUCH_TABLE", {v3_chunks(fixture("v3_example.nrb"))[0]}, "CI3013", "table NO_SUCH_TABLE cannot be loaded"},
    };
    for (const Case &k : cases) {
        SQLHSTMT st = c.prepare_import(k.table);
        Result r;
        for (size_t i = 0; i < k.chunks.size(); ++i) {
            r = c.send(st, k.chunks[i]);
            // Every value before the last has to be accepted, otherwise the expected code could
            // come from the wrong place. The failure belongs to the last one.
            if (i + 1 < k.chunks.size()) {
                ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
            }
            if (r.rc != SQL_SUCCESS)
                break;
        }
        EXPECT_EQ(r.rc, SQL_ERROR) << k.code;
        ASSERT_FALSE(r.diags.empty()) << k.code;
        // A reply lists rejected records first and the failure of the execution after them, so the
        // code is looked for in the last diagnostic.
        EXPECT_EQ(r.diags.back().code, k.code) << r.diags.back().message;
        EXPECT_NE(r.diags.back().message.find(k.words), std::string::npos) << r.diags.back().message;
    }
    // v3_unknown_block's first record block came before the unknown one, in
    // the same execution: nothing of that execution stays.
    EXPECT_EQ(server->sqlite("select count(*) from BAD3"), "0");
    EXPECT_EQ(server->sqlite("select count(*) from BAD1"), "0");
}

// ---------------------------------------------------------------- EXPORT

TEST_F(Bulk, ExportOfATableIsTheDumpByteForByte)
{
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE EXP1 (D DATE, N DECIMAL(5,2))").rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO EXP1 VALUES (DATE'1970-01-01', -0.05)").rc));
    std::string err;
    auto rows = c.export_rows("EXPORT FROM SELECT * FROM EXP1", &err);
    ASSERT_TRUE(err.empty()) << err;
    // One row for the magic, version and header block, one for the single block of records.
    // Joined, they must equal the dump file exactly, padding and checksums included.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(hex(rows[0].second + rows[1].second), hex(fixture("v3_example.nrb")));
    // The unloader's NRB form: the same blocks, with their record counts.
    rows = c.export_rows("export\nusing nrb\nfrom SELECT * FROM EXP1", &err);
    ASSERT_EQ(rows.size(), 2u) << err;
    // The header row counts no records. Its count is a true 0 here, while the one-column form
    // above leaves the -1 of export_rows().
    EXPECT_EQ(rows[0].first, 0);
    EXPECT_EQ(rows[1].first, 1);
    EXPECT_EQ(hex(rows[0].second + rows[1].second), hex(fixture("v3_example.nrb")));
    // A table of many records comes in blocks that a row of the driver holds.
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE EXPBIG (I INTEGER, V VARCHAR(40))").rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO EXPBIG VALUES (1, 'a value of thirty-odd characters...')").rc));
    // Each statement doubles the table, so 15 of them turn 1 row into 2^15 = 32768.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO EXPBIG SELECT * FROM EXPBIG").rc));
    auto big = c.export_rows("EXPORT FROM SELECT * FROM EXPBIG", &err);
    ASSERT_TRUE(err.empty()) << err;
    size_t records = 0;
    // Row 0 is the header. In a record block the count is the fourth word, at byte 12, behind
    // type, length and checksum. No block may exceed the 262140 bytes the driver keeps of a value,
    // and the counts must add up to the whole table.
    for (size_t i = 1; i < big.size(); ++i) {
        EXPECT_LE(big[i].second.size(), 262140u);
        records += get32(big[i].second, 12);
    }
    EXPECT_EQ(records, 32768u);
    EXPECT_GT(big.size(), 3u);
    // A query in place of the table, and the form the clients try first.
    rows = c.export_rows("EXPORT FROM SELECT N FROM EXP1", &err);
    EXPECT_EQ(rows.size(), 2u) << err;
    // Removes what an earlier export may have left, so the text searched below can only come from
    // this one. The form is expected to fail to parse, which is what makes clients go on to
    // another.
    err.clear();
    c.export_rows("EXPORT FROM SELECT * FROM select N from EXP1", &err);
    EXPECT_NE(err.find("CI2012"), std::string::npos) << err;
}

TEST_F(Bulk, ExportThenImportLeavesAnEqualTable)
{
    // Covers the column types with one row near the limits of its types and one row of NULLs, and
    // sends them through three dump forms. Each target table has the same column text, so equal
    // contents give equal strings below.
    Conn c;
    const char *cols =
        "(C CHAR(6), V VARCHAR(10), U VARCHAR(8) CHARACTER SET UTF16, NU NUMERIC(5,2), DE DECIMAL(15,3), BI BIGINT, "
        "I INTEGER, S SMALLINT, TI TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, DT DATE, TM TIME(2), "
        "TS TIMESTAMP(2), IYM INTERVAL YEAR TO MONTH, IDS INTERVAL DAY TO SECOND, B BINARY(3), VB VARBINARY(5))";
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec(std::string("CREATE TABLE RT_SRC ") + cols).rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec(std::string("CREATE TABLE RT_V3 ") + cols).rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec(std::string("CREATE TABLE RT_V2 ") + cols).rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec(std::string("CREATE TABLE RT_V5 ") + cols).rc));
    ASSERT_TRUE(SQL_SUCCEEDED(
        c.exec("INSERT INTO RT_SRC VALUES ('ab', 'x,y\"z ', 'd\xc3\xa9j\xc3\xa0', 123.45, -1234567890.123, "
               "-9000000000000000000, -2147483648, -32768, -128, 1.5, 0.25, -1e300, DATE'2024-02-29', "
               "TIME'13:45:30.25', TIMESTAMP'1999-12-31 23:59:59.99', '14-03', '-1 12:00:00', X'010203', X'FF00')")
            .rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO RT_SRC VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                                     "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
                                  .rc));
    // Enough rows for several record blocks in each form.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO RT_SRC SELECT * FROM RT_SRC").rc));
    // In SQLite a NULL operand makes the whole || chain NULL, and group_concat leaves NULLs out.
    // The 16 rows of NULLs therefore show only in count(*), and the other 16 give the same text
    // each, so the order of the rows does not matter.
    std::string all = "select count(*), group_concat(C || '|' || V || '|' || U || '|' || NU || '|' || DE || '|' || "
                      "BI || '|' || I || '|' || S || '|' || TI || '|' || F || '|' || R || '|' || DP || '|' || DT || "
                      "'|' || TM || '|' || TS || '|' || IYM || '|' || IDS || '|' || hex(B) || '|' || hex(VB)) from ";
    std::string expected = server->sqlite(all + "RT_SRC");
    // Two rows doubled four times are 32. Testing this first keeps two empty strings, as a failing
    // sqlite3 would give, from comparing as equal.
    ASSERT_EQ(expected.substr(0, 3), "32|");

    // Version 3 from EXPORT FROM, back through the import library's chunks.
    std::string err;
    auto rows = c.export_rows("EXPORT FROM SELECT * FROM RT_SRC", &err);
    ASSERT_TRUE(err.empty()) << err;
    // The blocks are joined to a single dump first, because v3_chunks() finds the end of the
    // header by itself and cuts there.
    std::string dump;
    for (auto &r : rows)
        dump += r.second;
    SQLHSTMT st = c.prepare_import("RT_V3");
    for (const std::string &chunk : v3_chunks(dump))
        ASSERT_EQ(c.send(st, chunk).rc, SQL_SUCCESS);
    EXPECT_EQ(server->sqlite(all + "RT_V3"), expected);

    // A session that accepts only version 2 gets 8192-byte units.
    Conn v2("sys", "sys", 2);
    rows = v2.export_rows("EXPORT FROM SELECT * FROM RT_SRC", &err);
    ASSERT_TRUE(err.empty()) << err;
    dump.clear();
    for (auto &r : rows) {
        EXPECT_LE(r.second.size(), 8192u);
        dump += r.second;
    }
    // In a dump of units the first word is the checksum of the first unit, so the version stands
    // at byte 4. It is plain 2 without flags; v12_chunks() adds bit 31. That function cuts at
    // multiples of 8192, which requires every unit but the last to be full.
    EXPECT_EQ(get32(dump, 4), 2u);
    st = c.prepare_import("RT_V2");
    for (const std::string &chunk : v12_chunks(dump, 3000))
        ASSERT_EQ(c.send(st, chunk).rc, SQL_SUCCESS);
    EXPECT_EQ(server->sqlite(all + "RT_V2"), expected);

    // Compressed NRB, loaded back as the loader sends it: its whole
    // compressed blocks behind a version 4 header with a binary format.
    rows = c.export_rows("export\nusing compressed nrb\nfrom select * from RT_SRC", &err);
    ASSERT_TRUE(err.empty()) << err;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].second.substr(0, 8), std::string("QV7 \x05\0\0\0", 8));
    int64_t records = 0;
    for (auto &r : rows)
        records += r.first;
    EXPECT_EQ(records, 32);
    // The format lists the columns in table order. The sizes of the strings are in bytes: C
    // CHAR(6) has 6, V VARCHAR(10) has 10, and U VARCHAR(8) in UTF16 has 8 * 2 = 16 with character
    // set 1022. The column text and this format must be changed together.
    LoaderHeader h;
    h.nrb = true;
    h.format = "%&{rldelta=4, rlround=4}l%&4N%&<6{charset=1}c%&*2c%&<10{charset=1, nrbversion=5}V"
               "%&<16{charset=1022, nrbversion=5}V%&4f%&8f%&8f%&4i%&2i%&1i%&*1c%&8e%&4e%&8e%&D%&T%&S%&4I%&8I"
               "%&<3{charset=-1}c%&*1c%&<5{charset=-1, nrbversion=5}V";
    st = c.prepare_import("RT_V5");
    ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
    // Starts at 1 because the header row of the export is replaced by the loader's own header.
    // Each compressed block is a value of its own and must report as many rows as the export
    // counted for it.
    for (size_t i = 1; i < rows.size(); ++i) {
        Result r = c.send(st, rows[i].second);
        ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
        EXPECT_EQ(r.rows, rows[i].first);
    }
    // The empty block ends the stream. The running total over all executions is read from its
    // result.
    Result end = c.send(st, data_block(""));
    EXPECT_EQ(end.rc, SQL_SUCCESS);
    EXPECT_EQ(end.total, 32);
    EXPECT_EQ(server->sqlite(all + "RT_V5"), expected);
}

TEST_F(Bulk, TextExportWritesTheFormatInItsCharacterSet)
{
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(
        c.exec("CREATE TABLE TX (I INTEGER, V VARCHAR(20), D DATE, N DECIMAL(5,2), T TIMESTAMP(3), E DOUBLE PRECISION)")
            .rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO TX VALUES (1, 'plain', DATE'2001-02-03', -0.05, "
                                     "TIMESTAMP'2001-02-03 04:05:06.5', 1.5)")
                                  .rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO TX VALUES (2, 'a,\"b\" caf\xc3\xa9', NULL, 12, NULL, NULL)").rc));
    // The two cases differ in more than separators. With an implied decimal point, the
    // DECIMAL(5,2) values -0.05 and 12 lose the point and become -5 and 1200. A NULL is empty in
    // the first case and \N in the second. The last letter of the text is one byte in LATIN1 and
    // two in UTF-8.
    struct Case {
        const char *format;
        const char *charset;
        const char *expect;
    } cases[] = {
        {"%{fieldsep=\",\",}a%d,%s,%D,%f,%S,%e\n", "LATIN1",
         "1,plain,2001-02-03,-0.05,2001-02-03 04:05:06.500,1.50000000000000e+00\n"
         "2,\"a,\"\"b\"\" caf\xe9\",,12.00,,\n"},
        {"%{fieldsep=\";\", nullvalue=\"\\\\N\", implieddp=1, dateformat=\"DD-MMM-YYYY\", quoted=0,}a%d;%s;%D;%f\n",
         "UTF-8", "1;plain;03-FEB-2001;-5\n2;\"a,\"\"b\"\" caf\xc3\xa9\";\\N;1200\n"},
    };
    for (const Case &k : cases) {
        // The format goes into the statement as a string literal, so single quotes inside it are
        // doubled. The closing quote is added in the statement text below. Line ends and
        // backslashes pass unchanged.
        std::string fmt = k.format, quoted = "'";
        for (char ch : fmt)
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        std::string err;
        auto rows = c.export_rows("export\nusing format " + quoted + "'\ncharacter set " + k.charset +
                                      "\nfrom select * from TX order by I",
                                  &err);
        ASSERT_TRUE(err.empty()) << err;
        std::string text;
        int64_t records = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            // Type-3 blocks: the text is their payload.
            const std::string &b = rows[i].second;
            ASSERT_EQ(get32(b, 0), 3u);
            // The payload begins behind three words, and the length word at 4 counts the checksum,
            // hence minus 4. Reading by the length and not to the end of the value leaves any
            // padding out of the text.
            text += b.substr(12, get32(b, 4) - 4);
            records += rows[i].first;
        }
        EXPECT_EQ(text, k.expect) << k.format;
        EXPECT_EQ(records, 2);
    }
}

TEST_F(Bulk, CastsToACharacterSetGiveItsBytes)
{
    // The expected digits show the byte order of the wide sets, high byte first: the letter a is
    // 0061 in UTF16 and 00000061 in UTF32. The line end is converted like the other characters.
    Conn c;
    struct Case {
        const char *set;
        const char *spaces;
        const char *header;
    } cases[] = {
        {"LATIN1", "20", "612C62E90A"},
        {"UTF16", "0020", "0061002C006200E9000A"},
        {"UTF32", "00000020", "000000610000002C00000062000000E90000000A"},
        {"UTF8", "20", "612C62C3A90A"},
    };
    for (const Case &k : cases) {
        // The unloader's query for its column-name line.
        std::string sql = std::string("select cast(cast(' ' as varchar(1) char set ") + k.set +
                          ") as varbinary(100)) spaces, cast(cast('a,b\xc3\xa9\n' as varchar(32000) char set " + k.set +
                          ") as varbinary(32000)) header_row from sys.oxa_system";
        std::string err;
        // export_rows() reads only the last column as bytes, here header_row. The other column is
        // compared through a second query, which lets the server turn it into hex digits.
        auto rows = c.export_rows(sql, &err);
        ASSERT_TRUE(err.empty()) << err;
        ASSERT_EQ(rows.size(), 1u);
        Rows r = c.query("select hex(cast(cast(' ' as varchar(1) char set " + std::string(k.set) +
                         ") as varbinary(100))) from sys.oxa_system");
        EXPECT_EQ(hex(rows[0].second), k.header) << k.set;
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][0], k.spaces) << k.set;
    }
}

// ---------------------------------------------------------------- the loader's stream

TEST_F(Bulk, LoaderTextRecordsLoadAndRejectedOnesAreReported)
{
    // The first record is good and the second has no number in its first field. It shows that a
    // rejected record does not undo its neighbours and how its position is told.
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE LD1 (I INTEGER, V VARCHAR(10), D DATE)").rc));
    LoaderHeader h;
    h.format = " %d , %{}[^,] , %{}D \n";
    SQLHSTMT st = c.prepare_import("LD1");
    Result head = c.send(st, loader_header(h));
    ASSERT_EQ(head.rc, SQL_SUCCESS) << head.first();
    Result r = c.send(st, data_block("1,abc,2001-02-03\nx,def,2001-02-04\n"));
    // Only rejected records: an error made of IE records, the row kept.
    EXPECT_EQ(r.rc, SQL_ERROR);
    EXPECT_EQ(r.rows, 1);
    // 12 bytes of block header and 34 of payload. The second record's offset below is 17, the
    // length of "1,abc,2001-02-03" and its line end, so offsets count the payload and leave the
    // block header out. Records and columns count from 1, the character offset within the field
    // from 0.
    EXPECT_EQ(r.bytes, 12 + 34);
    ASSERT_EQ(r.diags.size(), 1u) << r.first();
    const Diag &d = r.diags[0];
    EXPECT_EQ(d.record, 2);
    EXPECT_EQ(d.offset, 17);
    EXPECT_EQ(d.column, 1);
    EXPECT_EQ(d.char_offset, 0);
    EXPECT_EQ(d.text, "x,def,2001-02-04");
    EXPECT_EQ(d.code, "IE0101");
    EXPECT_NE(d.message.find("'x' is not an integer"), std::string::npos) << d.message;
    Result end = c.send(st, data_block(""));
    EXPECT_EQ(end.rc, SQL_SUCCESS) << end.first();
    EXPECT_EQ(end.total, 1);
    EXPECT_EQ(server->sqlite("select I, V, D from LD1"), "1|abc|2001-02-03");
    // The statement log has a line per IMPORT execution.
    std::ifstream log(server->log);
    std::string line, lines;
    while (std::getline(log, line))
        if (line.find("IMPORT DATA") != std::string::npos)
            lines += line.substr(line.find("IMPORT")) + "\n";
    EXPECT_NE(lines.find("IMPORT DATA 46 bytes, NRB version 4\n"), std::string::npos) << lines;
}

TEST_F(Bulk, LoaderRecordOptionsAndQuoting)
{
    // Each case loads LD2 from empty with a statement of its own and compares the whole table, so
    // payload cuts and header options can be judged by the stored rows alone.
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE LD2 (A VARCHAR(12), B INTEGER, C VARCHAR(12))").rc));
    struct Case {
        LoaderHeader h;
        std::vector<std::string> payloads;
        const char *stored;
        int rejected;
    };
    LoaderHeader quoted;
    quoted.format = " %{}[^,] , %d , %{blanknull=1,}[^,\\r\\n] \n";
    // Skips the heading line and then admits two records, so r1 and r2 are stored and r3 is not.
    // The heading's middle field is a number, so it would have been loaded without the skip.
    LoaderHeader skip = quoted;
    skip.skip = 1;
    skip.max_records = 2;
    // Without a terminator the width alone divides the data: 18 bytes make two records of 9.
    // "abc12 xy " splits into 3, 2 and 4 bytes, abc, 12 and " xy ", and trim takes the blanks from
    // the last.
    LoaderHeader fixed;
    fixed.record_type = 3;
    fixed.terminator = 0;
    fixed.width = 9;
    fixed.format = "%3[^\\r\\n]%2d%{trim=1}4[^\\r\\n]";
    LoaderHeader latin;
    latin.charset = "ISO-8859-1";
    latin.format = "%[^;];%d;%[^\\r\\n]\n";
    // The same format text as for Latin-1. Separators and terminator are given as characters and
    // have to be found as 16-bit units.
    LoaderHeader utf16 = latin;
    utf16.charset = "UTF-16";
    std::vector<Case> cases = {
        // A quoted field keeps its separator and its line end; CR LF ends a record.
        {quoted,
         {"\"a,b\", 1 , x\r\n\"multi\nline\",2,", "\r\n\"say \"\"hi\"\"\",3,last"},
         "a,b|1|x\nmulti\nline|2|NULL\nsay \"hi\"|3|last",
         0},
        {skip, {"head,0,h\nr1,1,a\nr2,2,b\nr3,3,c\n"}, "r1|1|a\nr2|2|b", 0},
        {fixed, {"abc12 xy abd34zz  "}, "abc|12|xy\nabd|34|zz", 0},
        {latin, {"caf\xe9;7;\xfc\n"}, "caf\xc3\xa9|7|\xc3\xbc", 0},
        // Two-byte units: the terminator and separators are units too; a
        // record may be cut between blocks inside a unit.
        {utf16,
         {std::string("\0\xe9\0;\0"
                      "8\0;\0z\0\r\0\n\0",
                      15),
          std::string("y\0;\0"
                      "9\0;\0w",
                      9)},
         "\xc3\xa9|8|z\ny|9|w",
         0},
    };
    for (const Case &k : cases) {
        // Empties the table for the next case. The import below uses a new statement too, so
        // nothing of the last stream's format or counts carries over.
        c.exec("DELETE FROM LD2");
        SQLHSTMT st = c.prepare_import("LD2");
        ASSERT_EQ(c.send(st, loader_header(k.h)).rc, SQL_SUCCESS);
        for (const std::string &p : k.payloads) {
            Result r = c.send(st, data_block(p));
            ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first() << " " << k.h.format;
        }
        // Some payloads end without a line end, such as the records with "last" and with "w". Only
        // the empty block tells the server that those records are complete, so it has to come
        // before the table is read.
        ASSERT_EQ(c.send(st, data_block("")).rc, SQL_SUCCESS);
        EXPECT_EQ(server->sqlite("select A, B, ifnull(C, 'NULL') from LD2 order by B"), k.stored) << k.h.format;
    }
}

TEST_F(Bulk, TooManyRejectedRecordsStopTheImport)
{
    // Autocommit is off so that the rows can be rolled back at the end.
    Conn c("sys", "sys", 3, false, false);
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE LD3 (I INTEGER)").rc));
    // Commits the empty table, otherwise the rollback below would take the table away along with
    // its rows.
    ASSERT_EQ(c.end(true), SQL_SUCCESS);
    LoaderHeader h;
    h.format = "%d\n";
    h.max_errors_plus_one = 2; // the loader's maximum of 1
    SQLHSTMT st = c.prepare_import("LD3");
    ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
    // Record 1 is stored, x at record 2 is the one rejection allowed, 2 is stored, and y at record
    // 4 goes beyond the limit. The import stops there, so 3 is never read in: two rows, and three
    // diagnostics, the last being the stop itself.
    Result r = c.send(st, data_block("1\nx\n2\ny\n3\n"));
    EXPECT_EQ(r.rc, SQL_ERROR);
    EXPECT_EQ(r.rows, 2);
    ASSERT_EQ(r.diags.size(), 3u);
    EXPECT_EQ(r.diags[0].record, 2);
    EXPECT_EQ(r.diags[1].record, 4);
    EXPECT_EQ(r.diags[2].code, "RS001C");
    // Once stopped, the stream takes no more records: further data fails with the same code and
    // stores nothing. The empty block after it is still accepted, so a client can end the stream
    // in the usual way.
    Result later = c.send(st, data_block("4\n"));
    EXPECT_EQ(later.rc, SQL_ERROR);
    ASSERT_EQ(later.diags.size(), 1u);
    EXPECT_EQ(later.diags[0].code, "RS001C");
    EXPECT_EQ(later.rows, 0);
    EXPECT_EQ(c.send(st, data_block("")).rc, SQL_SUCCESS);
    // The rows went into the transaction: a rollback takes them away.
    EXPECT_EQ(c.query("select count(*) from LD3"), (Rows{{"2"}}));
    ASSERT_EQ(c.end(false), SQL_SUCCESS);
    EXPECT_EQ(c.query("select count(*) from LD3"), (Rows{{"0"}}));
}

TEST_F(Bulk, LoaderNrbRecordsOfEveryDumpVersion)
{
    // The loader can send the records of a dump without the dump's header; the format in its own
    // header then describes them. h is reused for both parts with only the format changed.
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE LN1 (I INTEGER, C CHAR(3), V VARCHAR(12), S SMALLINT, D DATE)").rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE LN3 (D DATE, N DECIMAL(5,2))").rc));
    // Version 1: the record stream behind the header, cut anywhere.
    std::string file = fixture("v1_basic.nrb"), stream;
    for (size_t u = 0; u < file.size(); u += 8192)
        stream += file.substr(u + 4, 8188);
    // With the unit checksums gone the version word is at 0 and the header's length at 4. The
    // records begin behind these 8 bytes and the header.
    size_t records_at = 8 + get32(stream, 4);
    LoaderHeader h;
    h.nrb = true;
    h.charset = "LATIN-1";
    h.format = "%&{rldelta=4, rlround=4}l%&4N%&4i%&<3{charset=1}c%&*1c%&<12{charset=1, nrbversion=1}V%&2i%&*2c%&D";
    SQLHSTMT st = c.prepare_import("LN1");
    ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
    // 777 is not a multiple of 4, so the cuts fall inside records and inside their words, and the
    // server has to keep the remainder from one execution to the next.
    for (size_t at = records_at; at < stream.size(); at += 777) {
        Result r = c.send(st, data_block(stream.substr(at, 777)));
        ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
    }
    EXPECT_EQ(c.send(st, data_block("")).total, 700);
    EXPECT_EQ(server->sqlite("select count(*), sum(I), count(V), count(D) from LN1"), "700|244650|600|560");
    // Version 3: records without their blocks' counts.
    file = fixture("v3_example.nrb");
    h.format = "%&{rldelta=4, rlround=4}l%&4N%&D%&4f";
    st = c.prepare_import("LN3");
    ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
    // The record block starts at 68, and its type, length, checksum and record count take four
    // words, so the first record is at 84.
    ASSERT_EQ(c.send(st, data_block(file.substr(84))).rc, SQL_SUCCESS);
    EXPECT_EQ(c.send(st, data_block("")).total, 1);
    EXPECT_EQ(server->sqlite("select D, N from LN3"), "1970-01-01|-0.05");
}

TEST_F(Bulk, ImportLibraryServerConversionStream)
{
    // The header is put together by hand because loader_header() always sends fields this stream
    // does not have. Null text and date format come in a field of their own, apart from the record
    // format.
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE IL8 (A VARCHAR(5), B INTEGER, C DATE)").rc));
    // The import library's header: fields 8, 3, 5, 9, 10; checksummed data blocks.
    std::string fields = field(8, "UTF-8") + field(3, word(0)) + field(5, word(1)) + field(9, "%[^,] , %d , %D") +
                         field(10, "dateformat=\"DD.MM.YYYY\", nullvalue=\"\\\\N\"");
    std::string header = "QV7 ";
    put32(header, 4);
    put32(header, 1);
    put32(header, static_cast<uint32_t>(fields.size() + 4));
    put32(header, checksum(fields, 0, fields.size()));
    header += fields;
    // Unlike data_block() this one carries a real checksum and pads the block to a word, while the
    // length counts the payload without padding. The first payload below has 21 bytes, so 12 + 21
    // = 33 becomes 36. A delta other than 0 spoils the checksum and nothing else.
    auto block = [](const std::string &payload, uint32_t delta) {
        std::string b;
        put32(b, 3);
        put32(b, static_cast<uint32_t>(payload.size() + 4));
        put32(b, checksum(payload, 0, payload.size()) ^ delta);
        b += payload;
        b.resize((b.size() + 3) & ~size_t(3), '\0');
        return b;
    };
    SQLHSTMT st = c.prepare_import("IL8");
    ASSERT_EQ(c.send(st, header).rc, SQL_SUCCESS);
    Result r = c.send(st, block("x,1,03.02.2001\n\\N,2,\n", 0));
    ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
    EXPECT_EQ(r.rows, 2);
    // The record itself is good, only the checksum is off by one bit. The block must be refused
    // whole, while the two rows of the execution before it remain, as the last query shows.
    Result bad = c.send(st, block("y,3,04.02.2001\n", 1));
    EXPECT_EQ(bad.rc, SQL_ERROR);
    ASSERT_FALSE(bad.diags.empty());
    EXPECT_EQ(bad.diags[0].code, "NB0002");
    EXPECT_EQ(server->sqlite("select quote(A), B, quote(C) from IL8 order by B"), "'x'|1|'2001-02-03'\nNULL|2|NULL");
}

TEST_F(Bulk, Version2StringsInTheColumnsOwnSetsWhenTheSessionAsks)
{
    // One VARCHAR column holding the UTF-8 bytes of "\xc3\xa9" (reversed, as records keep them).
    std::string stream;
    // Builds a version 2 stream of 56 bytes by hand: the version with bit 31, a header length of
    // 28, the header, and from byte 8 + 28 = 36 a single record. The string's 2 bytes are filled
    // with blanks up to a word. The loader's form further down reuses the part from 36 on.
    put32(stream, 0x80000002u);
    put32(stream, 28);
    put32(stream, 0);
    put32(stream, 20);
    for (uint32_t v : {5u, 10u, 0u, 0u, 0u})
        put32(stream, v);
    put32(stream, 16);
    put32(stream, 0);
    put32(stream, 8);
    put32(stream, 2);
    stream += "\xa9\xc3  ";
    std::string chunk;
    put32(chunk, checksum(stream, 0, stream.size()));
    chunk += stream;
    // The same bytes are loaded with both settings. Without the attribute C3 A9 is taken as two
    // Latin-1 characters, and stored as UTF-8 they become C383 and C2A9. With it the bytes are
    // read in the column's own set and stay C3A9. Two loads per table make two equal rows.
    for (bool force : {false, true}) {
        Conn c("sys", "sys", 3, force);
        std::string table = force ? "NF1" : "NF0";
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE " + table + " (V VARCHAR(10) CHARACTER SET UTF8)").rc));
        SQLHSTMT st = c.prepare_import(table);
        Result r = c.send(st, chunk);
        ASSERT_EQ(r.rc, SQL_SUCCESS) << r.first();
        // The loader's form: the record stream behind a binary format.
        LoaderHeader h;
        h.nrb = true;
        h.format = "%&{rldelta=4, rlround=4}l%&4N%&<10{charset=1, nrbversion=2}V";
        st = c.prepare_import(table);
        ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
        ASSERT_EQ(c.send(st, data_block(stream.substr(36))).rc, SQL_SUCCESS);
        ASSERT_EQ(c.send(st, data_block("")).rc, SQL_SUCCESS);
        EXPECT_EQ(server->sqlite("select hex(V) from " + table), force ? "C3A9\nC3A9" : "C383C2A9\nC383C2A9") << force;
    }
}

// ---------------------------------------------------------------- the tools' statements

TEST_F(Bulk, CheckpointTableStatementsAndLocks)
{
    // Two sessions without autocommit, so that locks last until end(). Every statement that is
    // meant to fail is followed by an end(), which keeps one step's transaction out of the next.
    Conn a("sys", "sys", 3, false, false), b("sys", "sys", 3, false, false);
    const char *create =
        "CREATE TABLE OXA_IMPORT_CHECKPOINT(NAME       CHAR(32) NOT NULL,IMPORT_ID  CHAR(32) NOT NULL,PERIOD     "
        "INTEGER  NOT NULL,RECNO      INTEGER  NOT NULL,PRIMARY KEY(NAME, IMPORT_ID))";
    ASSERT_TRUE(SQL_SUCCEEDED(a.exec(create).rc));
    ASSERT_EQ(a.end(true), SQL_SUCCESS);
    EXPECT_EQ(a.query("SELECT T.NAME FROM SYS.OXA_TABLE T, SYS.OXA_USER U  WHERE T.NAME='OXA_IMPORT_CHECKPOINT' AND "
                      "U.NAME=USER  AND U.DFLT_SCNO=T.SCHEMA_ID AT NOW"),
              (Rows{{"OXA_IMPORT_CHECKPOINT"}}));
    a.end(true);
    Result again = a.exec(create);
    EXPECT_EQ(again.rc, SQL_ERROR);
    ASSERT_FALSE(again.diags.empty());
    EXPECT_EQ(again.diags[0].state, "42S01");
    EXPECT_EQ(again.diags[0].code, "CI8023");
    a.end(false);
    // The older table gets its columns; a second ALTER finds the column there.
    ASSERT_TRUE(SQL_SUCCEEDED(a.exec("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE").rc));
    // The lock held by the first session refuses both another lock and an ALTER from the second,
    // each with DA0005. The holder itself can still alter the table, as the statement after them
    // shows.
    Result other = b.exec("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE");
    EXPECT_EQ(other.rc, SQL_ERROR);
    EXPECT_NE(other.first().find("DA0005"), std::string::npos) << other.first();
    other = b.exec("ALTER TABLE OXA_IMPORT_CHECKPOINT  (ADD COLUMN TIME_PERIOD INTEGER NOT NULL DEFAULT -1)");
    EXPECT_NE(other.first().find("DA0005"), std::string::npos) << other.first();
    b.end(false);
    Result alter = a.exec("ALTER TABLE OXA_IMPORT_CHECKPOINT  (ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)");
    ASSERT_TRUE(SQL_SUCCEEDED(alter.rc)) << alter.first();
    ASSERT_EQ(a.end(true), SQL_SUCCESS);
    // Committed: the lock is gone.
    EXPECT_TRUE(SQL_SUCCEEDED(b.exec("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE").rc));
    b.end(true);
    // The column was committed above, so adding it again must give 42S21, the ODBC state for a
    // column that exists already, and not a general error.
    alter = a.exec("ALTER TABLE OXA_IMPORT_CHECKPOINT  (ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)");
    ASSERT_FALSE(alter.diags.empty());
    EXPECT_EQ(alter.diags[0].state, "42S21") << alter.first();
    a.end(false);
    ASSERT_TRUE(SQL_SUCCEEDED(a.exec("INSERT INTO OXA_IMPORT_CHECKPOINT  (NAME,IMPORT_ID,PERIOD,RECNO,FILE_OFFSET)  "
                                     "VALUES ('job','ck1',100,0,0)")
                                  .rc));
    a.end(true);
    // The prepared checkpoint update: a lock and an UPDATE in one text.
    SQLHSTMT st = a.prepare("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE\n UPDATE OXA_IMPORT_CHECKPOINT SET "
                            "RECNO = ?, FILE_OFFSET = ?  WHERE NAME='job' AND IMPORT_ID='ck1'");
    SQLINTEGER recno = 5000;
    SQLBIGINT offset = 123456;
    // Parameter markers are numbered over the whole text, although they stand in its second
    // statement. The variables are bound by address and read at execution, so they must stay alive
    // until then; the second statement below binds the same two.
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 9, 0, &recno, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 18, 0, &offset, 0, nullptr);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st)));
    // Of the two statements in the text, the UPDATE gives the count. The lock taken by the first
    // is held until the commit, which the refused lock of the other session shows.
    SQLLEN count = -1;
    SQLRowCount(st, &count);
    EXPECT_EQ(count, 1);
    EXPECT_NE(b.exec("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE").first().find("DA0005"), std::string::npos);
    b.end(false);
    a.end(true);
    EXPECT_EQ(server->sqlite("select RECNO, FILE_OFFSET from OXA_IMPORT_CHECKPOINT"), "5000|123456");
    // No row matched: the server answers "no data" and counts 0.
    SQLHSTMT miss = a.prepare("LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE\n UPDATE OXA_IMPORT_CHECKPOINT SET "
                              "RECNO = ?, FILE_OFFSET = ?  WHERE NAME='job' AND IMPORT_ID='none'");
    SQLBindParameter(miss, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 9, 0, &recno, 0, nullptr);
    SQLBindParameter(miss, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 18, 0, &offset, 0, nullptr);
    SQLRETURN rc = SQLExecute(miss);
    // ODBC 3 lets an update that touches no row return SQL_NO_DATA, and a driver may report plain
    // success instead. Either is accepted, but the count must be 0.
    EXPECT_TRUE(rc == SQL_NO_DATA || rc == SQL_SUCCESS) << rc;
    SQLRowCount(miss, &count);
    EXPECT_EQ(count, 0);
    a.end(true);
}

TEST_F(Bulk, SubtractModeDeletesTheImportedKeys)
{
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE SUB (A INTEGER, B VARCHAR(5), C INTEGER)").rc));
    ASSERT_TRUE(
        SQL_SUCCEEDED(c.exec("INSERT INTO SUB VALUES (1, 'x', 10), (2, NULL, 20), (3, 'z', 30), (4, 'w', 40)").rc));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("create temporary table oxa_ttminus1 for select * from SUB on commit preserve "
                                     "rows")
                                  .rc));
    // The name is taken now, so the second attempt must report 42S01. The table made by the first
    // attempt holds none of the rows of SUB: the copy takes the columns only.
    Result taken = c.exec("create temporary table oxa_ttminus1 for select * from SUB on commit preserve rows");
    ASSERT_FALSE(taken.diags.empty());
    EXPECT_EQ(taken.diags[0].state, "42S01") << taken.first();
    EXPECT_EQ(c.query("select count(*) from oxa_ttminus1"), (Rows{{"0"}}));
    // The import library fills it through IMPORT, then deletes by its key.
    LoaderHeader h;
    h.format = "%d,%{blanknull=1}[^,],%d\n";
    h.max_errors_plus_one = 0;
    SQLHSTMT st = c.prepare_import("oxa_ttminus1");
    ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
    // Three keys: (2, NULL) through blanknull, (3, z), and (9, q), which has no partner in SUB.
    // The third column is not part of the key, so its zeros do not keep rows from matching.
    ASSERT_EQ(c.send(st, data_block("2,,0\n3,z,0\n9,q,0\n")).rc, SQL_SUCCESS);
    ASSERT_EQ(c.send(st, data_block("")).rc, SQL_SUCCESS);
    Result del = c.exec("delete from SUB where (\"A\",\"B\") is not distinct from any (select \"A\",\"B\" from "
                        "oxa_ttminus1)");
    ASSERT_TRUE(SQL_SUCCEEDED(del.rc)) << del.first();
    EXPECT_EQ(del.rows, 2); // (2, NULL) matches only when NULLs compare equal
    // Rows 2 and 3 are gone, 1 and 4 remain: two deletions for three keys.
    EXPECT_EQ(server->sqlite("select A from SUB order by A"), "1\n4");
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("DELETE FROM SUB ALL").rc));
    EXPECT_EQ(server->sqlite("select count(*) from SUB"), "0");
}

// Schemas are name spaces: the bulk statements find, lock, fill and copy
// the table of the schema they name, never its namesake in another.
TEST_F(Bulk, BulkStatementsInSchemas)
{
    // Two tables of the same name and shape in different schemas. After each step on one of them
    // the other is looked at too, since a statement that drops the schema from the name would
    // succeed just as well.
    Conn a("sys", "sys", 3, false, false), b("sys", "sys", 3, false, false);
    ASSERT_TRUE(a.ok) << a.error;
    for (const char *sql : {"CREATE SCHEMA NS_A", "CREATE SCHEMA NS_B",
                            "CREATE TABLE \"NS_A\".\"T\" (I INTEGER, C CHAR(3) CHARACTER SET UTF16, V VARCHAR(8))",
                            "CREATE TABLE NS_B.T (I INTEGER, C CHAR(3) CHARACTER SET UTF16, V VARCHAR(8))"}) {
        Result r = a.exec(sql);
        ASSERT_TRUE(SQL_SUCCEEDED(r.rc)) << sql << ": " << r.first();
    }
    ASSERT_EQ(a.end(true), SQL_SUCCESS);
    EXPECT_EQ(a.query("select S.NAME, C.NAME, C.CHARSET from OXA_COLUMN C, OXA_TABLE T, OXA_SCHEMA S where "
                      "T.ID = C.TABLE_ID and S.ID = T.SCHEMA_ID and T.NAME = 'T' and S.NAME like 'NS_%' order by 1, "
                      "C.SEQ"),
              (Rows{{"NS_A", "I", "-1"},
                    {"NS_A", "C", "1022"},
                    {"NS_A", "V", "1"},
                    {"NS_B", "I", "-1"},
                    {"NS_B", "C", "1022"},
                    {"NS_B", "V", "1"}}));

    // The loader's text stream into the qualified table.
    LoaderHeader h;
    h.format = "%d,%[^,],%[^\n]\n";
    SQLHSTMT st = a.prepare_import("\"NS_A\".\"T\"");
    ASSERT_EQ(a.send(st, loader_header(h)).rc, SQL_SUCCESS);
    Result in = a.send(st, data_block("1,ab\xc3\xa9,one\n2,x,two\n3,y,three\n"));
    ASSERT_EQ(in.rc, SQL_SUCCESS) << in.first();
    ASSERT_EQ(a.send(st, data_block("")).rc, SQL_SUCCESS);
    ASSERT_EQ(a.end(true), SQL_SUCCESS);
    // In the SQLite file a table outside SYS is named schema.table as one identifier. It is quoted
    // with brackets here, since sqlite() already uses double quotes around the SQL.
    EXPECT_EQ(server->sqlite("select count(*) from [NS_A.T]"), "3");
    EXPECT_EQ(server->sqlite("select count(*) from [NS_B.T]"), "0");

    // Its dump loads into the other schema's table of the same name.
    std::string err, dump;
    for (auto &r : a.export_rows("EXPORT FROM SELECT * FROM NS_A.T", &err))
        dump += r.second;
    ASSERT_TRUE(err.empty()) << err;
    st = a.prepare_import("NS_B.T");
    for (const std::string &chunk : v3_chunks(dump))
        ASSERT_EQ(a.send(st, chunk).rc, SQL_SUCCESS);
    ASSERT_EQ(a.end(true), SQL_SUCCESS);
    EXPECT_EQ(server->sqlite("select group_concat(I || C || V, ' ') from [NS_B.T]"),
              server->sqlite("select group_concat(I || C || V, ' ') from [NS_A.T]"));

    // A lock holds the named table only.
    ASSERT_TRUE(SQL_SUCCEEDED(a.exec("LOCK TABLE \"NS_A\".\"T\" IN EXCLUSIVE MODE").rc));
    // The second session is refused the locked table but gets its namesake at once, so the lock
    // goes by schema and name together.
    EXPECT_NE(b.exec("LOCK TABLE NS_A.T IN EXCLUSIVE MODE").first().find("DA0005"), std::string::npos);
    EXPECT_TRUE(SQL_SUCCEEDED(b.exec("LOCK TABLE NS_B.T IN EXCLUSIVE MODE").rc));
    b.end(true);
    Result alter = a.exec("ALTER TABLE NS_A.T  (ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)");
    ASSERT_TRUE(SQL_SUCCEEDED(alter.rc)) << alter.first();
    a.end(true);
    alter = a.exec("ALTER TABLE NS_A.T  (ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)");
    ASSERT_FALSE(alter.diags.empty());
    EXPECT_EQ(alter.diags[0].state, "42S21") << alter.first();
    a.end(false);

    // A temporary copy of a schema's table is the session's own and
    // subtracts from the table it was made from.
    ASSERT_TRUE(
        SQL_SUCCEEDED(a.exec("create temporary table ns_minus for select * from NS_B.T on commit preserve rows").rc));
    // The copy was named in lower case and is found in upper case. Its row carries a session
    // number, where -1 would mean a table for all, and the other session does not see it in the
    // dictionary.
    EXPECT_EQ(a.query("select count(*) from OXA_TABLE where NAME = 'NS_MINUS' and SESSIONID <> -1"), (Rows{{"1"}}));
    EXPECT_EQ(b.query("select count(*) from OXA_TABLE where NAME = 'NS_MINUS'"), (Rows{{"0"}}));
    EXPECT_EQ(a.query("select C.CHARSET from OXA_COLUMN C, OXA_TABLE T where T.ID = C.TABLE_ID and T.NAME = "
                      "'NS_MINUS' order by C.SEQ"),
              (Rows{{"-1"}, {"1022"}, {"1"}}));
    ASSERT_TRUE(SQL_SUCCEEDED(a.exec("insert into ns_minus values (2, 'x', 'two')").rc));
    Result del = a.exec("delete from \"NS_B\".\"T\" where (\"I\",\"V\") is not distinct from any (select "
                        "\"I\",\"V\" from ns_minus)");
    ASSERT_TRUE(SQL_SUCCEEDED(del.rc)) << del.first();
    EXPECT_EQ(del.rows, 1);
    a.end(true);
    EXPECT_EQ(server->sqlite("select group_concat(I) from [NS_B.T]"), "1,3");
    EXPECT_EQ(server->sqlite("select count(*) from [NS_A.T]"), "3");
}

TEST_F(Bulk, DictionaryOfTheBulkTools)
{
    // The dictionary tables hold what the bulk tools ask before they load or unload. First come
    // single facts about one table, then longer queries of the tools, where often only the number
    // of rows is compared because the identifiers differ from run to run.
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("Create table DT1 (A int1, B int2, C int8, D varchar, E CHAR(4), F CHAR(4) "
                                     "CHARACTER SET UTF16, G INTEGER, PRIMARY KEY (G), UNIQUE (A, B))")
                                  .rc));
    // Character columns carry their set, the others -1.
    EXPECT_EQ(c.query("select C.NAME, C.CHARSET from OXA_COLUMN C, OXA_TABLE T where T.ID = C.TABLE_ID and "
                      "T.NAME = 'DT1' order by C.SEQ"),
              (Rows{{"A", "-1"}, {"B", "-1"}, {"C", "-1"}, {"D", "1"}, {"E", "1"}, {"F", "1022"}, {"G", "-1"}}));
    // One group per key: the primary key on G is group 0 with one column, UNIQUE (A, B) group 1
    // with two. The later query over oxa_uqfield has to give the same picture column by column.
    EXPECT_EQ(c.query("select G.UKEY_GROUP, G.UCOL_COUNT, B.DISC_FRAG from SYS.OXA_UQGROUP G, OXA_TABLE T, "
                      "OXA_BASE B where T.ID = G.TABLE_ID and B.TABLE_ID = T.ID and T.NAME = 'DT1' order by 1"),
              (Rows{{"0", "1", "1"}, {"1", "2", "1"}}));
    EXPECT_EQ(c.query("select U.NAME from SYS.OXA_USER U, OXA_SCHEMA S where U.DFLT_SCNO = S.ID and S.NAME = 'SYS' "
                      "and upper(U.NAME) = 'ANN'"),
              (Rows{{"ANN"}}));
    // The sets, the ranges of the two test sets, one inheriting from the other.
    EXPECT_EQ(c.query("select id, trim(name), is_fixed_width, octets_per_character, inherits_from from "
                      "sys.oxa_character_set where id in (1, 1022, 3001, 3002) order by id"),
              (Rows{{"1", "LATIN1", "1", "1", "NULL"},
                    {"1022", "UTF-16", "0", "2", "NULL"},
                    {"3001", "QVTEST_BYTES", "1", "1", "NULL"},
                    {"3002", "QVTEST_EURO", "1", "1", "3001"}}));
    // Set 3001 maps 0 to 255 onto the same code points. Set 3002 lists only 128 to 159, starting
    // at 8364, so its byte 128 is the euro sign, and what it does not list comes from the set it
    // inherits from.
    EXPECT_EQ(c.query("select charset_id, range_start, range_end, unicode_range_start from sys.oxa_charset_translation "
                      "where charset_id in (3001, 3002) order by charset_id, range_start"),
              (Rows{{"3001", "0", "255", "0"}, {"3002", "128", "159", "8364"}}));
    // The empty table's two fragments point nowhere; its own slab setting.
    EXPECT_EQ(c.query("select count(*) from OXA_FTABLE F, OXA_TABLE T where F.TABLE_ID = T.ID and T.NAME = 'DT1' "
                      "and F.FIRST_PTR = -1 and F.LAST_PTR = -1 and F.PARTITION_ID > 0"),
              (Rows{{"2"}}));
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("ALTER TABLE DT1 SET SLABS TO 2").rc));
    // A setting made for a table stands with -1 as its schema. The union further down collects the
    // settings of the table, the schema and the whole database, and this one row is all it may
    // find.
    EXPECT_EQ(c.query("select count(*) from OXA_SLABS L, OXA_TABLE T where L.TABLE_ID = T.ID and T.NAME = 'DT1' "
                      "and L.SCHEMA_ID = -1"),
              (Rows{{"1"}}));
    // The bulk libraries' and tools' own queries over these tables.
    EXPECT_EQ(c.query("SELECT T.ID  FROM SYS.OXA_SCHEMA S,SYS.OXA_TABLE T, SYS.OXA_USER U  WHERE U.NAME=USER AND "
                      "upper(T.NAME)=upper('DT1') AND S.ID=T.SCHEMA_ID  AND U.DFLT_SCNO = T.SCHEMA_ID AT NOW")
                  .size(),
              1u);
    EXPECT_EQ(c.query("select c.name, c.seq, c.datatype, c.numtype, c.length, c.precisn,  c.scale, c.nulls, c.charset "
                      "from sys.oxa_column c, sys.oxa_table t,  sys.oxa_user u  where upper(t.name) = upper('DT1') and "
                      "u.name = user and  u.dflt_scno = t.schema_id and  t.id = c.table_id order by c.seq at now")
                  .size(),
              7u);
    EXPECT_EQ(
        c.query("select trim(c.name), u.ukey_group from oxa_table t, oxa_schema s, oxa_column c, oxa_uqfield u, "
                "oxa_uqgroup ug where s.name = current_schema and t.name = 'DT1' and t.schema_id = s.id and t.id = "
                "c.table_id and c.seq = u.ucolumn and u.table_id = t.id and ug.table_id = t.id and ug.ukey_group = "
                "u.ukey_group order by ug.ucol_count, u.usequence"),
        (Rows{{"G", "0"}, {"A", "1"}, {"B", "1"}}));
    EXPECT_EQ(c.query("SELECT T.Id, B.Disc_Frag FROM SYS.OXA_USER U,SYS.OXA_TABLE T,SYS.OXA_BASE B  WHERE U.NAME=USER "
                      "AND upper(T.NAME)=upper('DT1') AND U.DFLT_SCNO=T.SCHEMA_ID  AND T.ID=B.TABLE_ID AT NOW")[0][1],
              "1");
    EXPECT_EQ(
        c.query("select * from ((select -1, sl.table_id, sl.seq, sl.slab_id from oxa_slabs sl, oxa_schema s, "
                "oxa_table t where s.id = t.schema_id and t.id = sl.table_id and t.name = 'DT1' and s.name = 'SYS') "
                "union (select sl.schema_id, -1, sl.seq, sl.slab_id from oxa_slabs sl, oxa_schema s where s.id = "
                "sl.schema_id and s.name = 'SYS') union (select schema_id, table_id, seq, slab_id from oxa_slabs "
                "where schema_id = -1 and table_id = -1) )x (schema_id, table_id, seq, slab_id) order by table_id "
                "desc, schema_id desc, seq")
            .size(),
        1u);
    // Statements the tools send that only have to be accepted here; no effect of theirs is looked
    // at afterwards.
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("create table image DT1").rc));
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("drop table image DT1").rc));
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("set current_session parameter queue_num to 0").rc));
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("truncate table DT1").rc));
    std::string err;
    c.query("select * from select A from DT1", &err);
    EXPECT_NE(err.find("CI2012"), std::string::npos) << err;
}

// ---------------------------------------------------------------- switches

TEST(BulkSwitches, SinkCountsAndRejectsAsAStoreWould)
{
    // Runs one import against a normal server and one that discards the rows. The replies must be
    // equal to the last count, while only the first database has rows.
    Server plain, sink({"--bulk-sink"});
    ASSERT_TRUE(plain.ok() && sink.ok());
    std::vector<std::string> results;
    for (Server *s : {&plain, &sink}) {
        // The connection takes its port from g_port when it is made, and after the two
        // constructors that is the second server's. The switch has to come before Conn.
        s->use();
        Conn c;
        ASSERT_TRUE(c.ok) << c.error;
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE SNK (I INTEGER NOT NULL, V VARCHAR(3))").rc));
        LoaderHeader h;
        h.format = "%d,%[^\\r\\n]\n";
        SQLHSTMT st = c.prepare_import("SNK");
        ASSERT_EQ(c.send(st, loader_header(h)).rc, SQL_SUCCESS);
        // 21 bytes of payload and 12 of block header are the 33 in the summary. Record 2 has no
        // value for the NOT NULL column 1, record 3 is too long for VARCHAR(3) in column 2, and
        // the other two count as loaded.
        Result r = c.send(st, data_block("1,a\n,b\n3,toolong\n4,d\n"));
        std::string summary = std::to_string(r.rows) + ":" + std::to_string(r.bytes);
        for (const Diag &d : r.diags)
            summary += " " + std::to_string(d.record) + "/" + std::to_string(d.column);
        Result end = c.send(st, data_block(""));
        summary += " total " + std::to_string(end.total);
        results.push_back(summary);
        EXPECT_EQ(s->sqlite("select count(*) from SNK"), s == &sink ? "0" : "2");
    }
    EXPECT_EQ(results[0], "2:33 2/1 3/2 total 2");
    EXPECT_EQ(results[1], results[0]);
}

TEST(BulkSwitches, FaultsAndLargeExportRows)
{
    // The first two switches act by count: the second IMPORT execution fails, and the first LOCK
    // meets a conflict while the next one passes. The order of the statements below therefore
    // matters, and an added import or lock would shift the faults.
    Server s({"--fail-import", "2", "--lock-conflicts", "1", "--export-row-bytes", "600000", "--table-image", "IMG:0",
              "--export-create-text"});
    ASSERT_TRUE(s.ok());
    s.use();
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("CREATE TABLE IMG (D DATE, N DECIMAL(5,2))").rc));
    SQLHSTMT st = c.prepare_import("IMG");
    std::vector<std::string> chunks = v3_chunks(fixture("v3_example.nrb"));
    EXPECT_EQ(c.send(st, chunks[0]).rc, SQL_SUCCESS);
    Result second = c.send(st, chunks[1]);
    EXPECT_EQ(second.rc, SQL_ERROR);
    EXPECT_NE(second.first().find("NB0010"), std::string::npos) << second.first();
    Result lock = c.exec("LOCK TABLE IMG IN EXCLUSIVE MODE");
    EXPECT_NE(lock.first().find("DA0005"), std::string::npos) << lock.first();
    EXPECT_TRUE(SQL_SUCCEEDED(c.exec("LOCK TABLE IMG IN EXCLUSIVE MODE").rc));
    EXPECT_EQ(c.query("select B.DISC_FRAG from OXA_BASE B, OXA_TABLE T where T.ID = B.TABLE_ID and T.NAME = 'IMG'"),
              (Rows{{"0"}}));
    // Rows above 512 KiB. (The driver keeps no value above 262140 bytes,
    // so the server's side is read with the raw client.)
    ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO IMG VALUES (DATE'2000-01-01', 1.25)").rc));
    // One row doubled 16 times gives 2^16 = 65536. The sum at the end thus also shows that the
    // import that failed left no row behind.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(c.exec("INSERT INTO IMG SELECT * FROM IMG").rc));
    qvts::WireClient w;
    ASSERT_TRUE(w.connect_to("127.0.0.1", s.process->port));
    // A login that accepts NRB version 3 ([8] 3 in place of the usual 2).
    std::string init = qvts::initialize_request("sys", "sys");
    // The login is patched in place: the third byte of this pattern is the accepted NRB version
    // and becomes 3. Without it the export would come as version 2 units of 8192 bytes, far below
    // the size tested here.
    size_t v = init.find(std::string("\x88\x01\x02", 3));
    ASSERT_NE(v, std::string::npos);
    init[v + 2] = 3;
    ASSERT_TRUE(w.send(init));
    ASSERT_EQ(static_cast<uint8_t>(w.read_reply()[0]), 0xA1);
    // From here on each request is followed by reading its reply, even where the reply is not
    // looked at, because the next read would otherwise return the old answer.
    ASSERT_TRUE(w.send(qvts::open_data_resource_request()));
    w.read_reply();
    ASSERT_TRUE(w.send(qvts::execute_request(1, "DECLARE C1 CURSOR FOR EXPORT FROM SELECT * FROM IMG")));
    qvts::ReplyRows declared = qvts::reply_rows(w.read_reply());
    ASSERT_EQ(declared.column_tags, (std::vector<int>{19}));
    // Stores FETCH C1 under section 1, statement 7, the numbers that the invoke requests in the
    // loop name again. The cursor has to be open before the first of them.
    ASSERT_TRUE(w.send(qvts::define_request(1, 7, "FETCH C1")));
    w.read_reply();
    ASSERT_TRUE(w.send(qvts::execute_request(1, "OPEN C1")));
    w.read_reply();
    std::vector<std::string> blocks;
    // Each invoke fetches once. The loop ends at exception 100, which means no more data, and the
    // guard keeps a server that never sends it from holding the test for ever.
    for (int guard = 0; guard < 10; ++guard) {
        ASSERT_TRUE(w.send(qvts::invoke_request(1, 7, 1)));
        qvts::ReplyRows r = qvts::reply_rows(w.read_reply());
        for (auto &row : r.rows)
            blocks.push_back(row[0]);
        if (!r.exceptions.empty()) {
            EXPECT_EQ(r.exceptions[0].first, 100);
            break;
        }
    }
    ASSERT_GE(blocks.size(), 3u);
    // The header carries the create text first (field 1), then the columns.
    const std::string create = "CREATE TABLE IMG (D DATE, N DECIMAL(5,2))";
    // The first field of the header starts at byte 20 with its tag, the length follows at 24 and
    // the data at 28. Tag 1 is the create text, sent here because of --export-create-text.
    EXPECT_EQ(get32(blocks[0], 20), 1u);
    EXPECT_EQ(blocks[0].substr(28, create.size()), create);
    // 524288 is 512 KiB. The switch allows 600000 bytes of a row, and the upper bound leaves a
    // little room beyond that for the block's own words. Only the first record block has to be
    // this large; the last one holds the remainder.
    EXPECT_GT(blocks[1].size(), 524288u);
    EXPECT_LE(blocks[1].size(), 600000u + 16 + 12);
    size_t records = 0;
    for (size_t i = 1; i < blocks.size(); ++i)
        records += get32(blocks[i], 12);
    EXPECT_EQ(records, 65536u);
}

} // namespace
