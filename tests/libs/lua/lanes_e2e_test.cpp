// Lanes in a Tam script run against qvtestserver, with the host's line
// events on: the script's own sql() reaches the server while a lane's is
// refused, and rows that a lane makes reach the server through the script.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/lua/lua_server_fixture.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/script_test_host.h"
#include "libs/lua/tam_test_host.h"

namespace {

using namespace scripttest;

class LanesScripts : public LuaServerTest {
protected:
    static void SetUpTestSuite() { startServer({}); }
};

TEST_F(LanesScripts, TheScriptRunsSqlForItsLanes)
{
    Host host;
    auto e = std::make_unique<ImplQvScript>(nullptr);
    host.attach(e.get(), true);
    ASSERT_TRUE(e->parse(uR"(lanes = require 'lanes.core'
lanes.configure(1, nil, 0)
local function lane(f, ...) return lanes.thread_new(f, '*', nil, nil, nil, nil, nil, nil, ...) end
local refused = lane(function() return sql('select 1') end)
lane_error = selectfrom(2, refused:join())
local l = lanes.linda()
lane(function(l)
    for i = 1, 5 do l:send('row', i) end
    l:send('row', 'done')
end, l)
create table lane_rows (n integer);
while true do
    local _, v = l:receive(60, 'row')
    if v == nil or v == 'done' then break end
    sql('insert into lane_rows values (' .. v .. ')')
end
local c = sql('select count(*) as c, sum(n) as s from lane_rows')
out = c.rows[1].c .. ' ' .. c.rows[1].s
)", nullptr, true, false));
    e->reset(false);
    e->setSession(session.get());
    Results run = newResults(QV_RESULTS_LUA_RUN);
    tamtest::Capture errors(std::cerr);
    e->runScript(run.get());
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE) << describe(*run) << errors.text();
    EXPECT_EQ(narrow(e->getVariable(u"lane_error")), "sql() is not available in a lane");
    EXPECT_EQ(narrow(e->getVariable(u"out")), "5 15");
    EXPECT_EQ(host.events().back(), 3);
}

} // namespace
