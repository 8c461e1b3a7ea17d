/*
 * Sets up and tears down the state the server's sessions share: two optional append-mode logs, the
 * database path and a table of abort callbacks. context_open has to succeed before the logs or the
 * path are of use, and context_close undoes it, deleting the database only if it was a temporary
 * one. In between, statement text goes through password masking before it is logged, while octets
 * are logged as hex as they come. One mutex serialises both logs and another guards the session
 * table.
 */
#include "server/context.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "server/ber.h"
#include "server/sql.h"

namespace qvts {

// Returns false if the session is not registered. The callback runs with sessions_mutex held, so
// it must not lock that mutex itself: std::mutex is not recursive.
bool ServerContext::abort_session(int session, int level)
{
    std::lock_guard<std::mutex> lock(sessions_mutex);
    auto it = sessions.find(session);
    if (it == sessions.end())
        return false;
    it->second(level);
    return true;
}

std::string mask_passwords(const std::string &text)
{
    // Only ASCII letters change, one byte for one byte, so an offset found in the upper-case copy
    // is valid in the original text too.
    std::string up = text;
    for (char &c : up)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    auto blanks = [&](size_t q) {
        while (q < text.size() &&
               (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n' || text[q] == '='))
            ++q;
        return q;
    };
    // The character after the word must not continue an identifier: TO matches in "TO 'x'" but not
    // in "TOTAL".
    auto word_at = [&](size_t q, const char *w) {
        size_t n = std::strlen(w);
        return up.compare(q, n, w) == 0 &&
               (q + n >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[q + n])) || text[q + n] == '_'));
    };
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t k = up.find("PASSWORD", pos);
        if (k == std::string::npos)
            break;
        out += text.substr(pos, k + 8 - pos);
        pos = k + 8;
        // Every literal up to the first other word: the old and the new one
        // of "FROM 'old' TO 'new'" alike.
        for (;;) {
            size_t q = blanks(pos);
            if (word_at(q, "FROM") || word_at(q, "TO")) {
                size_t w = q + (word_at(q, "TO") ? 2 : 4);
                out += text.substr(pos, w - pos);
                pos = w;
                continue;
            }
            // Anything but a quote ends this run of literals; the outer loop then looks for the
            // next PASSWORD from pos.
            if (q >= text.size() || (text[q] != '\'' && text[q] != '"'))
                break;
            char quote = text[q];
            size_t e = q + 1;
            while (e < text.size()) {
                if (text[e] == quote) {
                    // A doubled quote is part of the literal: in 'a''b' the scan steps over the
                    // pair and stops at the last quote, so b is masked as well.
                    if (e + 1 < text.size() && text[e + 1] == quote) {
                        e += 2;
                        continue;
                    }
                    break;
                }
                ++e;
            }
            // The mask has a fixed width, so the length of the password does not show.
            out += text.substr(pos, q - pos) + quote + "********" + quote;
            // An unterminated literal leaves e at the end of the text; the clamp keeps pos valid
            // for the final substr.
            pos = std::min(e + 1, text.size());
        }
    }
    return out + text.substr(pos);
}

void ServerContext::log_statement(int session, const std::string &text)
{
    if (!statement_log)
        return;
    std::string line = mask_passwords(text);
    // Line breaks become blanks so that each statement takes one line of the log.
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::lock_guard<std::mutex> lock(log_mutex);
    std::fprintf(statement_log, "%d: %s\n", session, line.c_str());
    std::fflush(statement_log);
}

void ServerContext::log_hex(int session, const char *direction, const std::string &octets)
{
    if (!hex_log)
        return;
    std::lock_guard<std::mutex> lock(log_mutex);
    std::fprintf(hex_log, "%d %s %s\n", session, direction, hex_string(octets).c_str());
    std::fflush(hex_log);
}

bool context_open(ServerContext *ctx)
{
    const Options &o = ctx->opt;
    if (!o.log_statements.empty() && !(ctx->statement_log = std::fopen(o.log_statements.c_str(), "a"))) {
        std::fprintf(stderr, "qvtestserver: cannot open statement log '%s'\n", o.log_statements.c_str());
        return false;
    }
    if (!o.hex_log.empty() && !(ctx->hex_log = std::fopen(o.hex_log.c_str(), "a"))) {
        std::fprintf(stderr, "qvtestserver: cannot open hex log '%s'\n", o.hex_log.c_str());
        return false;
    }
    if (o.db == ":memory:") {
        // Sessions need one database with real concurrency: a private file
        // in WAL mode, removed at shut-down.
        const char *tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvtestserver-XXXXXX";
        std::string buf = path;
        // mkstemp replaces the X's in buf with a unique suffix and creates the file; SQLite later
        // opens the empty file by name as a new database.
        int fd = mkstemp(buf.data());
        if (fd < 0) {
            std::fprintf(stderr, "qvtestserver: cannot create a temporary database in '%s'\n", path.c_str());
            return false;
        }
        close(fd);
        ctx->db_path = buf;
        ctx->db_is_temporary = true;
    } else {
        ctx->db_path = o.db;
    }
    sqlite3 *db = nullptr;
    std::string error;
    int rc = sqlite3_open_v2(ctx->db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK && sql_prepare_database(db, &error);
    if (!ok) {
        std::fprintf(stderr, "qvtestserver: cannot open database '%s': %s\n", ctx->db_path.c_str(),
                     error.empty() ? sqlite3_errstr(rc) : error.c_str());
    }
    // This connection only prepares the database. It is closed on failure too, since a failed open
    // can still leave a handle, and closing a null one does nothing.
    sqlite3_close(db);
    ctx->next_session_id = o.first_session_id;
    ctx->admin.sec_class_collisions = o.sec_class_collisions;
    return ok;
}

// Takes no lock, so logging must have ended before the call.
void context_close(ServerContext *ctx)
{
    if (ctx->statement_log)
        std::fclose(ctx->statement_log);
    if (ctx->hex_log)
        std::fclose(ctx->hex_log);
    // Null pointers turn later log calls into no-ops and keep a second close from calling fclose
    // twice.
    ctx->statement_log = ctx->hex_log = nullptr;
    if (ctx->db_is_temporary) {
        unlink(ctx->db_path.c_str());
        // WAL mode keeps its log and shared-memory index beside the database under these suffixes;
        // if they are already gone, unlink just fails.
        unlink((ctx->db_path + "-wal").c_str());
        unlink((ctx->db_path + "-shm").c_str());
    }
}

} // namespace qvts
