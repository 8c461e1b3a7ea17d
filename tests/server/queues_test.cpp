// Queues as the console administers them: created, their limits, state and
// the default, users put into them, and the order of the jobs that wait;
// through unixODBC and the built driver, against the console's fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"

using namespace qvts;

namespace {

// Adds nothing to its base; it gives the tests below their suite name.
struct Queues : AdministeredWorld {};

// Ids are assigned by the server, so tests look them up instead of fixing them. The comparison
// uses the stored spelling, and the name goes into the SQL unescaped, so it must not contain a
// quote.
std::string queue_id(OdbcSession &s, const std::string &name)
{
    return first_value(s, "select ID from SYS.OXA_QUEUES where NAME = '" + name + "'");
}

// The queue inspector's jobs of a queue.
std::string jobs(const std::string &queue)
{
    // The Row literals of the ordering test follow this column order. PUT_BEFORE is not among the
    // columns, so a change to it alone does not show here.
    return "select POS, JOB_ID, NAME, SESSION, PRIORITY, RUNNING, BARRIER from SYS.OXA_QUERY_QUEUES q, SYS.OXA_USER u "
           "where q.USER_ID=u.ID and q.QUEUE=" +
           queue + " order by POS at now";
}

// The statements build on one another: each expected result includes what the earlier ones left
// behind, so moving or removing a step changes the rows after it.
TEST_F(Queues, QueuesAreCreatedSetAndGivenUsers)
{
    Users u;
    ASSERT_TRUE(u.ok());
    // The create-queue chain as the console sends it, then the other settings.
    run_family(u, {{"create queue NIGHT",
                    "select NAME from SYS.OXA_QUEUES order by ID",
                    {{"default"}, {"batch"}, {"interactive"}, {"NIGHT"}}}});
    // Can be read only now, because NIGHT has no id until the statement above has run.
    const std::string night = queue_id(u.sys, "NIGHT"), interactive = queue_id(u.sys, "interactive");
    // Narrowed to NIGHT's own three parameters, so settings of other queues do not disturb the
    // comparison; sorting by name gives maxrun, maxwait, pause.
    const std::string params = "select PNAME, PVALUE from SYS.OXA_CURRENT_PARAM where PNAME in ('q" + night +
                               "_maxrun', 'q" + night + "_maxwait', 'q" + night + "_pause') order by PNAME";
    // Builds the stored name from the id: for id 4, param("maxrun") is q4_maxrun.
    auto param = [&](const char *name) { return "q" + night + "_" + name; };
    const std::string dave_queue =
        "select p.PVALUE from SYS.OXA_USER_PARAM p, SYS.OXA_USER u where u.ID = p.USER_ID and u.NAME = 'DAVE' and "
        "p.PNAME = 'queue_num'";
    // A parameter has no row until it is set, so the result grows from one row to three. Setting
    // maxrun to 5 then replaces 900000 and adds no second row. The last step leaves DAVE in
    // "batch", which the check of his running statement relies on.
    run_family(
        u, {
               {"alter queue NIGHT set maxrun to 900000", params, {{param("maxrun"), "900000"}}},
               {"alter queue NIGHT set maxwait to 0", params, {{param("maxrun"), "900000"}, {param("maxwait"), "0"}}},
               {"alter queue NIGHT set state to paused",
                params,
                {{param("maxrun"), "900000"}, {param("maxwait"), "0"}, {param("pause"), "1"}}},
               {"alter queue \"NIGHT\" set state to running",
                params,
                {{param("maxrun"), "900000"}, {param("maxwait"), "0"}, {param("pause"), "0"}}},
               {"alter queue \"NIGHT\" set maxrun to 5",
                params,
                {{param("maxrun"), "5"}, {param("maxwait"), "0"}, {param("pause"), "0"}}},
               {"alter queue \"NIGHT\" set default",
                "select PVALUE from OXA_PARAM where PNAME='queue_num' at now",
                {{night}}},
               {"alter user \"DAVE\" set queue to \"interactive\"", dave_queue, {{interactive}}},
               {"alter user DAVE set queue to \"batch\";", dave_queue, {{queue_id(u.sys, "batch")}}},
           });
    // A running statement waits in its user's queue, at no place of the
    // line, with the user's id and priority, as its own job.
    const std::string own = "select QUEUE, POS, JOB_ID - current_transaction_number, USER_ID, PRIORITY, BARRIER, "
                            "PUT_BEFORE from SYS.OXA_QUERY_QUEUES where SESSION = current_session at now";
    // The third column is a difference: 0 means that the job's id equals the current transaction
    // number.
    EXPECT_EQ(u.dave.run(own).rows,
              (Rows{{queue_id(u.sys, "batch"), "0", "0",
                     first_value(u.sys, "select ID from SYS.OXA_USER where NAME = 'DAVE'"), "100", "0", "-1"}}));
    // No step above moves ANNA, so her queue and her priority of 50 come from the set-up.
    EXPECT_EQ(u.anna.run(own).rows,
              (Rows{{interactive, "0", "0", first_value(u.sys, "select ID from SYS.OXA_USER where NAME = 'ANNA'"), "50",
                     "0", "-1"}}));
}

// ANNA's cases fail on names, values or syntax, DAVE's on privilege. ANNA has to hold the queue
// privileges, since a check such as the range of maxrun is reached only after the privilege check.
TEST_F(Queues, RefusalsNameTheirCode)
{
    Users u;
    ASSERT_TRUE(u.ok());
    const std::string params = "select PNAME, PVALUE from SYS.OXA_CURRENT_PARAM order by PNAME";
    // The jobs that wait (the reading session's own statement is a job too).
    const std::string waiting = "select QUEUE, POS, JOB_ID, BARRIER, PUT_BEFORE from SYS.OXA_QUERY_QUEUES where "
                                "RUNNING = 0 order by JOB_ID";
    // The two CI2012 cases break off while the words are still being read, before any queue is
    // looked up. Job 900002 does wait in "batch", so the PUT_BEFORE case fails on its target
    // 12345, and BARRIER=2 fails on the value alone.
    run_refusals(
        u.anna, {
                    {"alter queue NOPE set maxrun to 1", "CI4106: Queue NOPE does not exist", params},
                    {"alter queue \"batch\" set maxrun to -5", "CI4108: The maxrun of queue batch is 0 or more, not -5",
                     params},
                    {"alter queue \"batch\" set maxwait to ", "CI2012", params},
                    {"alter queue \"batch\" set state to sleeping", "CI2012", params},
                    {"create queue \"batch\"", "CI4107: Queue batch already exists", "select NAME from SYS.OXA_QUEUES"},
                    {"alter user NOBODY set queue to \"batch\"", "CI4102: User NOBODY does not exist", ""},
                    {"alter user \"ANALYSTS\" set queue to \"batch\"", "CI4102: User ANALYSTS does not exist", ""},
                    {"update sys.oxa_query_queues set PUT_BEFORE=12345 where JOB_ID=900002;",
                     "CI4106: Job 12345 does not wait in queue batch", waiting},
                    {"update sys.oxa_query_queues set BARRIER=2 where JOB_ID=900002;",
                     "CI4108: BARRIER is 0 or 1, not 2", waiting},
                });
    // These statements are well formed and name things that exist or, for DAVES, a free name, so
    // the privilege is the only reason left to refuse. Owning a job does not help: 900001 is
    // DAVE's own.
    run_refusals(u.dave, {
                             {"alter queue \"batch\" set maxrun to 5",
                              "CI4101: User DAVE has no privilege to alter queue batch", params},
                             {"create queue DAVES", "CI4101: User DAVE has no privilege to create queues", ""},
                             {"alter user DAVE set queue to \"interactive\"",
                              "CI4101: User DAVE has no privilege to put users into queue "
                              "interactive",
                              ""},
                             {"update sys.oxa_query_queues set BARRIER=1 where JOB_ID=900001;",
                              "CI4101: User DAVE has no privilege to order the jobs of queue batch", waiting},
                         });
}

// The fixture's two jobs of DAVE's in "batch", as the queue inspector
// shows them after "Set job N to be a barrier" and "Put job N before ...".
TEST_F(Queues, BarriersAndPutBeforeOrderTheJobs)
{
    Users u;
    ASSERT_TRUE(u.ok());
    const std::string batch = jobs(queue_id(u.sys, "batch"));
    // Values in the column order of jobs(): place, job, user, session, priority, running, barrier.
    const Row first = {"1", "900001", "DAVE", "9001", "100", "0", "0"},
              second = {"2", "900002", "DAVE", "9002", "100", "0", "0"};
    // An assertion, because the steps below are worked out from this order. Job -1 matches nothing
    // and changes nothing. Putting 900002 before 900001 swaps their places while its barrier
    // stays; putting it before itself leaves the order alone. Clearing the barrier and moving
    // 900001 back to the front gives the starting rows again.
    ASSERT_EQ(u.sys.run(batch).rows, (Rows{first, second}));
    // The console's probe of the job actions, for a job that is not there.
    run_family(
        u, {
               {"update sys.oxa_query_queues set BARRIER=1 where JOB_ID=-1", batch, {first, second}},
               {"update sys.oxa_query_queues set BARRIER=1 where JOB_ID=900002;",
                batch,
                {first, {"2", "900002", "DAVE", "9002", "100", "0", "1"}}},
               {"update sys.oxa_query_queues set PUT_BEFORE=900001 where JOB_ID=900002;",
                batch,
                {{"1", "900002", "DAVE", "9002", "100", "0", "1"}, {"2", "900001", "DAVE", "9001", "100", "0", "0"}}},
               {"update sys.oxa_query_queues set PUT_BEFORE=900002 where JOB_ID=900002;",
                batch,
                {{"1", "900002", "DAVE", "9002", "100", "0", "1"}, {"2", "900001", "DAVE", "9001", "100", "0", "0"}}},
               {"update sys.oxa_query_queues set BARRIER=0 where JOB_ID=900002;",
                batch,
                {{"1", "900002", "DAVE", "9002", "100", "0", "0"}, {"2", "900001", "DAVE", "9001", "100", "0", "0"}}},
               {"update SYS.OXA_QUERY_QUEUES set PUT_BEFORE=900002 where JOB_ID=900001", batch, {first, second}},
           });
    // The inspector's rows end as they began, so only this query shows that the last move was
    // recorded on the job.
    EXPECT_EQ(u.sys.run("select PUT_BEFORE from SYS.OXA_QUERY_QUEUES where JOB_ID = 900001").rows, (Rows{{"900002"}}));
}

} // namespace
