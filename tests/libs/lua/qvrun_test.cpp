// Tam script runs without a server: the line events a host sees and their
// order, load and run failures, aborts (also caught by pcall or inside a
// coroutine), module lines, what sql and shell answer, sqldebug's reports,
// and runs on two threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/script_test_host.h"
#include "libs/lua/tam_test_host.h"
#include "support/scratch_folder.h"

namespace {

using namespace scripttest;

// Runs small Tam scripts and checks what a host sees of them: line events, statements, results and
// the error stream. The helper tam builds an engine, attaches the host if there is one, then
// parses and resets it. A test hands run results to runScript, which reports lines through the
// host's callback and ends with event 3. Scripts leave their findings in Lua globals, which global
// reads back. The engines have no session, so a select fails with "Script session not set", an
// error many tests rely on.
std::unique_ptr<ImplQvScript> tam(const std::u16string &text, Host *host = nullptr)
{
    auto e = std::make_unique<ImplQvScript>(nullptr);
    // Attached before the parse, so a script that does not compile already reports to the host
    // here.
    if (host)
        host->attach(e.get(), true);
    e->parse(text, nullptr, true, false);
    e->reset(false);
    return e;
}

// A global that was not set reads as an empty string, which is how the tests show that a line was
// not reached.
std::string global(QvScript &e, const char *name)
{
    return narrow(e.getVariable(wide(name)));
}

TEST(Runs, EveryLineIsReportedAndTheRunEndsWithEventThree)
{
    Host host;
    auto e = tam(u"a = 1\nb = 2\n\nc = a + b\n", &host);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    EXPECT_EQ(e->runScript(run.get()), 0);
    EXPECT_EQ(host.events(), (std::vector<int>{0, 0, 0, 3}));
    std::vector<QvStatement *> statements = e->statements();
    ASSERT_EQ(statements.size(), 3u);
    int lines[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.lines[i].line, lines[i]);
        EXPECT_EQ(host.lines[i].statement, statements[i]);
        EXPECT_EQ(host.lines[i].text, "script");
    }
    EXPECT_EQ(host.lines[3].statement, nullptr);
    EXPECT_EQ(host.lines[3].line, -1);
    EXPECT_EQ(host.lines[3].text, "(null)");
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE);
    EXPECT_EQ(global(*e, "c"), "3");
    // The hook is gone once the run is over.
    EXPECT_EQ(lua_gethook(e->luaState()), nullptr);

    // Without a line callback the script runs unhooked all the same.
    auto quiet = tam(u"x = 'ran'");
    Results r = newResults(QV_RESULTS_LUA_RUN);
    quiet->runScript(r.get());
    EXPECT_EQ(global(*quiet, "x"), "ran");
    EXPECT_EQ(r->status(), QV_STATUS_COMPLETE);
}

TEST(Runs, ALoadFailureGivesEventTwoWithItsMessageThenThree)
{
    Host host;
    tamtest::Capture errors(std::cerr);
    auto e = tam(u"x = = 1", &host);
    host.lines.clear(); // the parse's own report
    Results run = newResults(QV_RESULTS_LUA_RUN);
    e->runScript(run.get());
    EXPECT_EQ(host.events(), (std::vector<int>{2, 3}));
    EXPECT_NE(host.lines[0].text.find("unexpected symbol"), std::string::npos) << host.lines[0].text;
    EXPECT_EQ(host.lines[0].line, -1);
    // A text that does not load leaves the results complete and without errors; event 2 and the
    // error stream carry the failure.
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE);
    EXPECT_TRUE(run->errors().empty());
    EXPECT_NE(errors.text().find("<b>lua parse failure: </b>" + host.lines[0].text + "\n"), std::string::npos);
}

TEST(Runs, ARuntimeErrorFailsTheRunWithItsMessage)
{
    struct Case {
        std::u16string script;
        std::string message;
    } cases[] = {
        {u"error('boom', 0)", "boom"},
        {u"local t = nil\nx = t.field", "[string \"script\"]:2: attempt to index local 't' (a nil value)"},
        {u"error({})", "Unknown Error"},
        {u"error('', 0)", "Unknown Error"},
        {u"error(42, 0)", "42"},
    };
    for (const Case &c : cases) {
        Host host;
        auto e = tam(c.script, &host);
        Results run = newResults(QV_RESULTS_LUA_RUN);
        tamtest::Capture errors(std::cerr);
        e->runScript(run.get());
        EXPECT_EQ(run->status(), QV_STATUS_FAILED) << narrow(c.script);
        ASSERT_EQ(run->errors().size(), 1u) << narrow(c.script);
        QvError *error = run->errors()[0];
        EXPECT_EQ(narrow(error->message()), c.message);
        EXPECT_EQ(error->kind(), QV_ERROR_ENGINE);
        EXPECT_EQ(error->sqlState(), u"Lua Execution Error");
        EXPECT_EQ(error->nativeError(), 0);
        EXPECT_EQ(errors.text(), "<b>lua execution failure: </b>" + c.message + "\n");
        EXPECT_EQ(host.events().back(), 3);
    }
}

TEST(Runs, ASecondRunReloadsTheTextAndKeepsTheGlobals)
{
    Host host;
    auto e = tam(u"n = (n or 0) + 1", &host);
    for (int i = 1; i <= 3; ++i) {
        Results run = newResults(QV_RESULTS_LUA_RUN);
        e->runScript(run.get());
        // The Lua state stays between runs, so n goes 1, 2, 3; a fresh state would give 1 each
        // time.
        EXPECT_EQ(global(*e, "n"), std::to_string(i));
        EXPECT_EQ(run->status(), QV_STATUS_COMPLETE);
    }
    // Each run gives one line event and a 3, so index 4 below is the line event of the third run.
    EXPECT_EQ(host.events(), (std::vector<int>{0, 3, 0, 3, 0, 3}));
    // The reloaded runs still report the parsed statement.
    EXPECT_EQ(host.lines[4].statement, e->statements()[0]);
}

TEST(Runs, AnAbortFromTheLineCallbackEndsTheRun)
{
    // A script cannot keep running by catching the abort: pcall and a
    // coroutine meet it again on their next line.
    const std::u16string scripts[] = {
        u"a = 1\nb = 2\nreached = 1",
        u"ok = pcall(function()\n  b = 2\nend)\nreached = 1",
        // (create is an SQL word in Tam scripts)
        u"co = coroutine['create'](function()\n  b = 2\nend)\ncoroutine.resume(co)\nreached = 1",
    };
    for (const std::u16string &script : scripts) {
        Host host;
        host.onLine = [](QvScript *engine, int event, lua_Debug *debug) {
            if (event == QV_LINE_IN_RUN && debug->currentline == 2)
                engine->requestAbort();
        };
        auto e = tam(script, &host);
        Results run = newResults(QV_RESULTS_LUA_RUN);
        tamtest::Capture errors(std::cerr);
        e->runScript(run.get());
        EXPECT_EQ(run->status(), QV_STATUS_FAILED) << narrow(script);
        ASSERT_EQ(run->errors().size(), 1u) << narrow(script);
        EXPECT_EQ(run->errors()[0]->message(), u"Abort requested");
        EXPECT_EQ(global(*e, "reached"), "") << narrow(script);
        EXPECT_EQ(global(*e, "b"), "") << narrow(script);
        EXPECT_EQ(host.events().back(), 3);
        EXPECT_EQ(errors.text(), "<b>lua execution failure: </b>Abort requested\n");

        // The next run is not aborted, and an idle engine ignores the request.
        host.onLine = nullptr;
        e->requestAbort();
        Results again = newResults(QV_RESULTS_LUA_RUN);
        e->runScript(again.get());
        EXPECT_EQ(again->status(), QV_STATUS_COMPLETE) << narrow(script) << describe(*again);
        EXPECT_EQ(global(*e, "reached"), "1");
    }
}

TEST(Runs, TheLocalsOfACoroutineFrameAreReadFromTheCoroutine)
{
    Host host;
    std::map<std::u16string, std::u16string> seen;
    ImplQvScript *engine = nullptr;
    host.onLine = [&](QvScript *, int, lua_Debug *debug) {
        if (debug && debug->currentline == 3)
            seen = engine->variables(debug);
    };
    auto e = tam(u"co = coroutine.wrap(function()\n  local inner = 'deep'\n  marker = 1\nend)\nlocal outer = 'x'\nco()\n",
                 &host);
    engine = e.get();
    Results run = newResults(QV_RESULTS_LUA_RUN);
    e->runScript(run.get());
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE) << describe(*run);
    EXPECT_EQ(seen[u"inner"], u"deep");
    // At that moment outer is alive in the main chunk that called co, so its absence shows that
    // the caller's locals are left out.
    EXPECT_EQ(seen.count(u"outer"), 0u); // a local of another frame
}

TEST(Runs, LinesOfOtherChunksHaveNoStatement)
{
    const std::string dir = qvtest::make_scratch_folder("qvrun");
    // These unnamed streams are closed at the end of their statements, so both files are complete
    // before dofile reads them.
    std::ofstream(dir + "/helper.lua") << "lua1 = 1\nlua2 = 2\n";
    std::ofstream(dir + "/helper.tam") << "tam1 = 1\ntam2 = 2\n";
    Host host;
    auto e = tam(wide("dofile('" + dir + "/helper.lua')\ndofile('" + dir + "/helper.tam')\nx = 1\n"), &host);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    e->runScript(run.get());
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE) << describe(*run);
    std::vector<std::pair<int, std::string>> tamLines;
    for (const Host::Line &l : host.lines) {
        EXPECT_EQ(l.text.find(".lua"), std::string::npos) << l.text;
        // The size is tested first because size() is unsigned: for a shorter name size() - 4 would
        // wrap around and compare would throw.
        if (l.text.size() > 4 && l.text.compare(l.text.size() - 4, 4, ".tam") == 0) {
            EXPECT_EQ(l.statement, nullptr) << l.line;
            tamLines.push_back({l.line, l.text});
        }
    }
    // Lines 1 and 2 of the module, although the script has statements there.
    ASSERT_EQ(tamLines.size(), 2u);
    EXPECT_EQ(tamLines[0].first, 1);
    EXPECT_EQ(tamLines[1].first, 2);
    EXPECT_EQ(global(*e, "tam2"), "2");
    std::remove((dir + "/helper.lua").c_str());
    std::remove((dir + "/helper.tam").c_str());
    rmdir(dir.c_str());
}

TEST(Runs, SqlAndShellRunTheirTextThroughTheCommandLanguage)
{
    Host host;
    // An assignment passed to sql sets a Lua global and answers status 0 with no rows or columns,
    // while the select has no session and answers status 1.
    auto e = tam(u"r = sql('select 1')\nfailed = r.status\n"
                 u"c = sql('x = 5')\nok = c.status\nrows = c.numRows\ncols = c.numCols\n"
                 u"shell('ls -l')\nsql('shell ls -a')\n",
                 &host);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    tamtest::Capture out(std::cout);
    e->runScript(run.get());
    EXPECT_EQ(global(*e, "failed"), "1");
    EXPECT_EQ(global(*e, "ok"), "0");
    EXPECT_EQ(global(*e, "rows"), "0");
    EXPECT_EQ(global(*e, "cols"), "0");
    EXPECT_EQ(global(*e, "x"), "5");
    // The number stays at 1 after all four commands: the select counts, the assignment and the
    // shell commands do not.
    EXPECT_EQ(global(*e, "QueryNumber"), "1");
    EXPECT_EQ(global(*e, "SQLState"), "");
    // The run goes on after a failing statement; its results keep the entry.
    EXPECT_EQ(host.events().back(), 3);
    ASSERT_EQ(run->errors().size(), 1u);
    EXPECT_EQ(run->errors()[0]->message(), u"Script session not set");
    // Lua-based scripts pass shell commands whole.
    ASSERT_EQ(host.shells.size(), 2u);
    EXPECT_EQ(host.shells[0].text, u"ls -l");
    EXPECT_EQ(host.shells[1].text, u"shell ls -a");
}

TEST(Runs, SqlOutsideARunHandsBackItsText)
{
    // A new thread has no run of its own, and lua_pcall starts the chunk without runScript, so sql
    // has no results to fill and returns its argument.
    std::thread([] {
        auto e = tam(u"r = sql('select 1')");
        lua_State *L = e->luaState();
        // The chunk compiled in tam is still on top of the stack, so it can be called directly.
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
        EXPECT_EQ(global(*e, "r"), "select 1");
    }).join();
}

TEST(Runs, SqldebugReportsThroughTheScriptsOwnPrint)
{
    // Level 1 prints error and an empty text; levels 2 and 4 add the message as a third value,
    // hence two tabs. The string '2' counts as 2 and 'x' as 0. The last script counts its
    // arguments with selectfrom, since select is an SQL word here, and gets the two values of
    // level 1.
    struct Case {
        std::u16string setting;
        std::string printed;
        int level;
    } cases[] = {
        {u"sqldebug = 1", "error\t\n", 1},
        {u"sqldebug = '2'", "error\t\tScript session not set\n", 2},
        {u"sqldebug = 4", "error\t\tScript session not set\n", 4},
        {u"sqldebug = 7", "", 7},
        {u"sqldebug = 'x'", "", 0},
        {u"", "", 0},
        {u"sqldebug = 1\nprint = function(...) io.write('mine:', selectfrom('#', ...), '\\n') end", "mine:2\n", 1},
    };
    for (const Case &c : cases) {
        auto e = tam(c.setting + u"\nsql('select 1')\n");
        Results run = newResults(QV_RESULTS_LUA_RUN);
        tamtest::Capture out(std::cout);
        e->runScript(run.get());
        EXPECT_EQ(out.text(), c.printed) << narrow(c.setting);
        // New results start at level 3; the run replaces that with the script's value, or with 0
        // where it is unset or not a number.
        EXPECT_EQ(run->outputLevel(), c.level) << narrow(c.setting);
    }

    // A print that fails is the script's failure.
    auto e = tam(u"sqldebug = 1\nprint = function() error('no print', 0) end\nsql('select 1')\nreached = 1");
    Results run = newResults(QV_RESULTS_LUA_RUN);
    tamtest::Capture errors(std::cerr);
    e->runScript(run.get());
    EXPECT_EQ(global(*e, "reached"), "");
    EXPECT_EQ(run->status(), QV_STATUS_FAILED);
    EXPECT_EQ(run->errors().back()->message(), u"no print");
}

// What tamrun's Ctrl-C handler does while a statement runs: it only sets a
// hook, which raises "interrupted!" at the script's next step.
void interruptHook(lua_State *L, lua_Debug *)
{
    // Cleared before the error is raised, because luaL_error does not return; left in place, the
    // hook would raise again at the next step.
    lua_sethook(L, nullptr, 0, 0);
    luaL_error(L, "interrupted!");
}

void sqlInterruptedWhileRunning(lua_State *L, const char *text)
{
    // Set before the real function runs, so the hook is pending during the statement. The masks
    // and a count of 1 make it fire at the first call, return or instruction that Lua carries out.
    lua_sethook(L, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
    qvSqlHostFunction(L, text);
}

// The variables a statement sets on its way back to the script must not
// swallow the interrupt: the script ends there with it.
TEST(Runs, AnInterruptDuringAStatementEndsTheScript)
{
    for (const std::u16string &setting : {std::u16string(), std::u16string(u"sqldebug = 1\n")}) {
        auto e = tam(setting + u"r = sql('select 1')\nreached = 1\n");
        // Comes after tam and before the run: from here each sql call goes through the
        // interrupting function, while shell keeps qvShellHostFunction.
        lua_sethostcallbacks(e->luaState(), sqlInterruptedWhileRunning, qvShellHostFunction);
        Results run = newResults(QV_RESULTS_LUA_RUN);
        tamtest::Capture out(std::cout);
        tamtest::Capture errors(std::cerr);
        e->runScript(run.get());
        EXPECT_EQ(global(*e, "reached"), "") << narrow(setting);
        EXPECT_EQ(run->status(), QV_STATUS_FAILED) << narrow(setting);
        ASSERT_FALSE(run->errors().empty());
        EXPECT_EQ(run->errors().back()->message(), u"interrupted!") << narrow(setting);
        // The statement itself ran and left its variables.
        EXPECT_EQ(global(*e, "QueryNumber"), "1") << narrow(setting);
    }

    // So does an error of the script's own globals table.
    auto e = tam(u"setmetatable(_G, {__newindex = function(t, k) error('no new global ' .. k, 0) end})\n"
                 u"local ok, message = pcall(sql, 'x = 5')\nrawset(_G, 'caught', message)\n");
    Results run = newResults(QV_RESULTS_LUA_RUN);
    e->runScript(run.get());
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE);
    // x is new to the table, so __newindex raises on the assignment made by sql, and the error
    // passes through sql to pcall. rawset goes round the metamethod; a plain assignment to caught
    // would raise as well.
    EXPECT_EQ(global(*e, "caught"), "no new global x");
}

TEST(Runs, AttachedResultsTakeEachStatementsOutcome)
{
    Host host;
    std::vector<Results> attached;
    host.onLine = [&](QvScript *engine, int event, lua_Debug *debug) {
        if (event != QV_LINE_IN_RUN)
            return;
        // The vector owns the results and keeps them past the run, while the engine gets a bare
        // pointer. That pointer stays valid when the vector grows, as only the owners move.
        attached.push_back(newResults());
        engine->attachResults(attached.back().get(), debug->currentline);
    };
    auto e = tam(u"x = 1\nsql('select 1')\ny = 2", &host);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    e->runScript(run.get());
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE);
    EXPECT_TRUE(run->errors().empty());
    EXPECT_EQ(firstMessage(*attached[1]), u"Script session not set");
    EXPECT_TRUE(attached[2]->errors().empty());
    // The statement of the attached line shows what ran, as SQL.
    QvStatement *statement = e->statements()[1];
    EXPECT_EQ(statement->type(), 1);
    EXPECT_EQ(statement->text(), u"select 1");

    // Earlier results of a run are marked complete, unless they failed.
    Results pending = newResults(QV_RESULTS_LUA_RUN);
    Results failed = newResults(QV_RESULTS_LUA_RUN);
    static_cast<ImplQvResults *>(failed.get())->addError(new ImplQvError(2, u"bad", u"", 0));
    Results next = newResults();
    e->attachResults(pending.get(), 1);
    e->attachResults(failed.get(), 2);
    // Attaching failed completed pending. Attaching next leaves failed alone, because addError had
    // already set its status.
    EXPECT_EQ(pending->status(), QV_STATUS_COMPLETE);
    e->attachResults(next.get(), 3);
    EXPECT_EQ(failed->status(), QV_STATUS_FAILED);
}

// Each worker thread has its own run: a script's failure lands in its own
// results even while another engine runs on another thread.
TEST(Runs, RunsOnTwoThreadsKeepTheirOwnResults)
{
    // Two signals force the order: first stops at its line until second is inside its run, then
    // second waits there until first has finished. So the select fails while both runs are open.
    std::promise<void> secondStarted;
    std::promise<void> firstDone;
    std::shared_future<void> firstDoneFuture = firstDone.get_future().share();

    Host firstHost;
    // This flag and signalled limit each callback to one pass, because get_future and set_value
    // throw when called twice on one promise.
    bool waited = false;
    firstHost.onLine = [&](QvScript *, int event, lua_Debug *) {
        if (event == QV_LINE_IN_RUN && !waited) {
            waited = true;
            secondStarted.get_future().wait();
        }
    };
    Host secondHost;
    bool signalled = false;
    secondHost.onLine = [&](QvScript *, int event, lua_Debug *) {
        if (event == QV_LINE_IN_RUN && !signalled) {
            signalled = true;
            secondStarted.set_value();
            firstDoneFuture.wait();
        }
    };
    auto first = tam(u"r = sql('select 1')", &firstHost);
    auto second = tam(u"x = 1", &secondHost);
    Results firstRun = newResults(QV_RESULTS_LUA_RUN);
    Results secondRun = newResults(QV_RESULTS_LUA_RUN);
    std::thread b([&] { second->runScript(secondRun.get()); });
    std::thread a([&] {
        first->runScript(firstRun.get());
        firstDone.set_value();
    });
    a.join();
    b.join();
    EXPECT_EQ(firstRun->status(), QV_STATUS_FAILED);
    EXPECT_EQ(firstMessage(*firstRun), u"Script session not set");
    EXPECT_EQ(secondRun->status(), QV_STATUS_COMPLETE);
    EXPECT_TRUE(secondRun->errors().empty());
}

} // namespace
