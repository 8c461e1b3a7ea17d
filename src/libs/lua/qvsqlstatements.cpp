// SQL statements in scripts: every text that is no script command runs on
// the engine's session. Its outcome becomes script variables, the last
// "whenever sqlerror" decides what a failure means, and a Tam script is
// told through its own print when its global sqldebug asks for it.
#include <algorithm>
#include <iostream>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

namespace {

std::u16string decimal(int64_t n)
{
    std::string narrow = std::to_string(static_cast<long>(n));
    return std::u16string(narrow.begin(), narrow.end());
}

int64_t milliseconds(QvTimeInterval *interval)
{
    return (static_cast<int64_t>(interval->seconds()) * 1000000 + interval->microseconds()) / 1000;
}

// What the sqldebug report needs; filled in and read inside a protected
// call, because the script's globals and its print may raise errors.
struct SqlDebugReport {
    bool failed = false;
    std::string message;
    int64_t rows = 0;
    lua_Integer level = 0;
};

void pushGlobal(lua_State *L, const char *name)
{
    lua_getglobal(L, name);
}

int reportSqlDebugProtected(lua_State *L)
{
    auto *report = static_cast<SqlDebugReport *>(lua_touserdata(L, 1));
    pushGlobal(L, "sqldebug");
    int numeric = 0;
    lua_Integer level = lua_tointegerx(L, -1, &numeric);
    lua_pop(L, 1);
    if (!numeric)
        return 0;
    report->level = level;
    if (level == 1) {
        pushGlobal(L, "print");
        if (!report->failed) {
            lua_pushstring(L, "OK\n");
            lua_callk(L, 1, 0, 0, nullptr);
        } else {
            lua_pushstring(L, "error");
            pushGlobal(L, "NRVerror");
            lua_callk(L, 2, 0, 0, nullptr);
        }
    } else if (level >= 2 && level <= 4) {
        if (!report->failed) {
            pushGlobal(L, "print");
            lua_pushstring(L, "OK");
            lua_callk(L, 1, 0, 0, nullptr);
            pushGlobal(L, "print");
            pushGlobal(L, "string");
            lua_getfield(L, -1, "format");
            lua_insert(L, -2);
            lua_pop(L, 1);
            lua_pushstring(L, "%d rows (%s ms)\n");
            lua_pushnumber(L, static_cast<lua_Number>(report->rows));
            pushGlobal(L, "ExecuteTime");
            lua_callk(L, 3, 1, 0, nullptr);
            lua_callk(L, 1, 0, 0, nullptr);
        } else {
            pushGlobal(L, "print");
            lua_pushstring(L, "error");
            pushGlobal(L, "NRVerror");
            lua_pushlstring(L, report->message.data(), report->message.size());
            lua_callk(L, 3, 0, 0, nullptr);
        }
    }
    return 0;
}

} // namespace

void ImplQvScript::reportSqlDebug(ImplQvResults *results, const std::vector<QvError *> &errors, int64_t rows)
{
    lua_State *L = runningState();
    if (!L || !lua_checkstack(L, 8))
        return;
    SqlDebugReport report;
    report.failed = !errors.empty();
    if (report.failed)
        report.message = narrowText(errors.front()->message());
    report.rows = rows;
    int top = lua_gettop(L);
    lua_pushcfunction(L, reportSqlDebugProtected);
    lua_pushlightuserdata(L, &report);
    int status = lua_pcall(L, 1, 0, 0);
    results->setOutputLevel(static_cast<int>(report.level));
    if (status == LUA_OK)
        return;
    // Inside a running script (the Lua function sql) the error is the
    // script's, as if its print had raised it there; otherwise there is no
    // script to raise it in, and it is only reported.
    if (activeState_ == L)
        lua_error(L);
    const char *message = lua_tostring(L, -1);
    std::cerr << "<b>lua execution failure: </b>" << (message && *message ? message : "Unknown Error") << '\n';
    lua_settop(L, top);
}

int ImplQvScript::executeSql(const std::u16string &text, ImplQvResults *results)
{
    const int64_t errorsBefore = results->errorsAdded();
    const int64_t rowsBefore = results->rowCount();
    auto *session = dynamic_cast<ImplQvSession *>(session_);
    if (session) {
        session->execute(text, results, this);
    } else {
        // Nothing to run it on: the statement fails like any other, so that
        // whenever and the variables treat it alike.
        results->setStatus(QV_STATUS_RUNNING);
        results->addError(new ImplQvError(QV_ERROR_ENGINE, u"Script session not set", std::u16string(), 0));
    }
    if (ImplQvStatement *statement = currentImplStatement()) {
        statement->setType(1);
        statement->setText(text);
    }

    // Only this statement's diagnostics count: results of a Lua-based run
    // may still hold an earlier statement's.
    std::vector<QvError *> all = results->errors();
    size_t added = static_cast<size_t>(std::min<int64_t>(results->errorsAdded() - errorsBefore,
                                                         static_cast<int64_t>(all.size())));
    std::vector<QvError *> errors(all.end() - static_cast<std::ptrdiff_t>(added), all.end());

    ++queryCounter_;
    setVariable(u"QueryNumber", decimal(queryCounter_));

    int answer = 0;
    if (!errors.empty()) {
        const QvWhenever &rule = wheneverSqlError_;
        if (results->status() == QV_STATUS_FAILED && rule.active) {
            if (rule.action == QvWhenever::kExit)
                answer = 1;
            if (rule.outcome == QvWhenever::kSuccess) {
                results->setStatus(QV_STATUS_COMPLETE);
            } else if (rule.outcome == QvWhenever::kFailure) {
                results->setStatus(QV_STATUS_FAILED);
            } else if (rule.action == QvWhenever::kExit) {
                results->setReturnCode(rule.outcome);
                results->setStatus(QV_STATUS_FAILED);
            }
            if (session && rule.transaction != 0 && !session->isAutoCommit()) {
                if (rule.transaction == QvWhenever::kCommit)
                    session->commit(results);
                else if (rule.transaction == QvWhenever::kRollback)
                    session->rollback(results);
            }
        }
        setVariable(u"SQLState", errors.front()->sqlState());
        setVariable(u"NRVerror", errorCodeText(errors.front()->nativeError()));
    } else {
        setVariable(u"SQLState", u"OK");
        setVariable(u"NRVerror", u"OK");
    }

    int64_t executeMs = milliseconds(results->executeTime());
    setVariable(u"ExecuteTime", decimal(executeMs));
    setVariable(u"FirstRowTime", decimal(milliseconds(results->firstRowTime())));
    setVariable(u"TotalTime", decimal(std::max(milliseconds(results->allRowsTime()), executeMs)));

    if (luaBased_)
        reportSqlDebug(results, errors, results->rowCount() - rowsBefore);
    return answer;
}
