/*
 * Carries out the administrative statements about query queues as changes to the server's SQLite
 * tables. queue_statement picks a handler by the opening words, and a plain AdminResult hands the
 * text back as not its own. A handler reads the whole statement first, then checks names,
 * privilege and values, stops there on a probe, and writes last, so a probe meets the same
 * refusals as a real run. Errors travel in the result's error field. queue_recognises applies the
 * same opening-word tests without running anything, so the two functions have to change together.
 */
#include "server/queues.h"

#include <sqlite3.h>

#include <vector>

#include "server/admin_principals.h"
#include "server/admin_privileges.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// Goes with a queue's id into may_administer; create_queue has no id yet and leaves both out.
const int kQueueDomain = 8;

// The name is the stored spelling, not the one typed, so messages show the queue as it was
// created.
struct Queue {
    int64_t id = 0;
    std::string name;
};

// A queue by name: its exact spelling first, then any case (the fixture's
// queues are named in lower case, a bare name folds to upper case).
bool find_queue(AdminEnv &env, const std::string &name, Queue *q, SqlError *err)
{
    // The comparison in ORDER BY yields 1 for the exact spelling and 0 otherwise, so with both
    // "batch" and "BATCH" stored, asking for BATCH returns BATCH. On a miss q is left untouched.
    Stmt s(env.db,
           "SELECT ID, NAME FROM main.OXA_QUEUES WHERE NAME = ?1 COLLATE NOCASE ORDER BY NAME = ?1 DESC LIMIT 1");
    s.bind(1, name);
    if (s.row()) {
        *q = {s.integer(0), s.text(1)};
        return true;
    }
    *err = admin_error("42S02", admin_code::kUnknownObject, "Queue " + name + " does not exist");
    return false;
}

// The text in what ends the refusal: "alter queue batch" gives "User DAVE has no privilege to
// alter queue batch".
bool may_alter_queue(AdminEnv &env, const Queue &q, const std::string &what, SqlError *err)
{
    return may_administer(env, "Create Queue", what, err, kQueueDomain, q.id, "Alter");
}

// A parameter of one name, replaced.
bool set_param(AdminEnv &env, const char *table, const std::string &name, const std::string &value, SqlError *err,
               int64_t user = -1)
{
    // A user of 0 or more limits both statements to that user's rows; -1 is for tables keyed by
    // PNAME alone. ?2 appears in the SQL only in the first case, which is why it is bound
    // conditionally below.
    std::string who = user >= 0 ? " AND USER_ID = ?2" : "";
    Stmt del(env.db, std::string("DELETE FROM main.") + table + " WHERE PNAME = ?1" + who);
    Stmt ins(env.db,
             std::string("INSERT INTO main.") + table +
                 (user >= 0 ? " (USER_ID, PNAME, PVALUE) VALUES (?2, ?1, ?3)" : " (PNAME, PVALUE) VALUES (?1, ?3)"));
    del.bind(1, name);
    ins.bind(1, name).bind(3, value);
    if (user >= 0) {
        del.bind(2, user);
        ins.bind(2, user);
    }
    // Deleting first keeps one row per name, whether or not the parameter was set before. The
    // insert is skipped when the delete fails.
    return (del.run() && ins.run()) || admin_failed(env, err);
}

AdminResult create_queue(AdminEnv &env, Words &in)
{
    AdminResult r;
    r.handled = true;
    std::string name;
    Queue existing;
    // Takes the "does not exist" error of find_queue, which is the good outcome here.
    SqlError none;
    if (!in.name(&name)) {
        r.error = admin_syntax(in);
        return r;
    }
    // Privilege comes before the lookup, so a user without it gets the privilege error even for a
    // name that is taken.
    if (!admin_finish(in, &r.error) || !may_administer(env, "Create Queue", "create queues", &r.error))
        return r;
    // The lookup ignores case, so "Batch" is refused while "batch" exists.
    if (find_queue(env, name, &existing, &none)) {
        r.error = admin_error("42S01", admin_code::kExists, "Queue " + existing.name + " already exists");
        return r;
    }
    if (env.probe)
        return r;
    // The aggregate yields one row even from an empty table, where COALESCE makes the first id 1;
    // with a highest id of 3 the new queue gets 4.
    Stmt ins(env.db, "INSERT INTO main.OXA_QUEUES (ID, NAME) SELECT COALESCE(MAX(ID), 0) + 1, ? FROM main.OXA_QUEUES");
    if (!ins.bind(1, name).run())
        admin_failed(env, &r.error);
    return r;
}

// ALTER QUEUE Q SET MAXRUN TO n | MAXWAIT TO n | STATE TO RUNNING|PAUSED | DEFAULT
AdminResult alter_queue(AdminEnv &env, Words &in)
{
    AdminResult r;
    r.handled = true;
    std::string name, param, value;
    if (!in.name(&name) || !in.accept("SET")) {
        r.error = admin_syntax(in);
        return r;
    }
    // Stays 0 for STATE and DEFAULT, so the range check further down lets them pass.
    int64_t n = 0;
    bool is_default = false;
    if (in.accept("MAXRUN") || in.accept("MAXWAIT")) {
        // accept has already moved on, so the word it matched is at i - 1.
        param = in.w[in.i - 1] == "MAXRUN" ? "maxrun" : "maxwait";
        if (!in.accept("TO") || !admin_number(in, &n)) {
            r.error = admin_syntax(in);
            return r;
        }
        value = std::to_string(n);
    } else if (in.accept("STATE")) {
        // The state is stored under the name "pause": PAUSED as 1, RUNNING as 0.
        param = "pause";
        if (!in.accept("TO") || !(in.accept("RUNNING") || in.accept("PAUSED"))) {
            r.error = admin_syntax(in);
            return r;
        }
        value = in.w[in.i - 1] == "PAUSED" ? "1" : "0";
    } else if (in.accept("DEFAULT")) {
        is_default = true;
    } else {
        r.error = admin_syntax(in);
        return r;
    }
    Queue q;
    // The order matters: find_queue fills q, which the privilege check then uses.
    if (!admin_finish(in, &r.error) || !find_queue(env, name, &q, &r.error) ||
        !may_alter_queue(env, q, "alter queue " + q.name, &r.error))
        return r;
    // A negative number parses, so -5 gets this range error and not a syntax error, and only once
    // the queue and the privilege are settled.
    if (n < 0) {
        r.error = admin_error("22003", admin_code::kBadValue,
                              "The " + param + " of queue " + q.name + " is 0 or more, not " + value);
        return r;
    }
    if (env.probe)
        return r;
    // The default is a single row holding the queue's id. Limits and state put the id into the
    // row's name: maxrun 5 for queue 4 becomes q4_maxrun = 5. set_param reports failure through
    // r.error.
    if (is_default)
        set_param(env, "OXA_PARAM", "queue_num", std::to_string(q.id), &r.error);
    else
        set_param(env, "OXA_CURRENT_PARAM", "q" + std::to_string(q.id) + "_" + param, value, &r.error);
    return r;
}

// ALTER USER U SET QUEUE TO Q
AdminResult user_queue(AdminEnv &env, Words &in, const std::string &user)
{
    AdminResult r;
    r.handled = true;
    std::string name;
    if (!in.name(&name)) {
        r.error = admin_syntax(in);
        return r;
    }
    Queue q;
    int64_t id = 0, status = 0;
    if (!admin_finish(in, &r.error) || !find_queue(env, name, &q, &r.error))
        return r;
    // A principal with status 8 is refused in the same words as a name that is not found.
    if (!principal_lookup(env.db, user, &id, &status) || status == 8) {
        r.error = admin_error("42000", admin_code::kUnknownPrincipal, "User " + user + " does not exist");
        return r;
    }
    // The privilege asked for concerns the queue, not the user, so users cannot move themselves
    // without it.
    if (!may_alter_queue(env, q, "put users into queue " + q.name, &r.error) || env.probe)
        return r;
    set_param(env, "OXA_USER_PARAM", "queue_num", std::to_string(q.id), &r.error, id);
    return r;
}

// UPDATE SYS.OXA_QUERY_QUEUES SET BARRIER = b | PUT_BEFORE = j WHERE JOB_ID = k
AdminResult job_order(AdminEnv &env, Words &in)
{
    AdminResult r;
    r.handled = true;
    bool barrier = in.accept("BARRIER");
    if (!barrier && !in.accept("PUT_BEFORE")) {
        r.error = admin_syntax(in);
        return r;
    }
    int64_t value = 0, job = 0;
    if (!in.accept("=") || !admin_number(in, &value) || !in.accept("WHERE") || !in.accept("JOB_ID") ||
        !in.accept("=") || !admin_number(in, &job)) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!admin_finish(in, &r.error))
        return r;
    // Checked before the job is looked up, so BARRIER=2 fails even for a job that does not wait.
    if (barrier && value != 0 && value != 1) {
        r.error = admin_error("22003", admin_code::kBadValue, "BARRIER is 0 or 1, not " + std::to_string(value));
        return r;
    }
    // The jobs that wait: the shared table's rows (running jobs are the
    // sessions' statements, in their own copies).
    Stmt find(env.db, "SELECT QUEUE FROM main.OXA_QUERY_QUEUES WHERE JOB_ID = ? AND RUNNING = 0");
    find.bind(1, job);
    if (!find.row()) {
        // No such job waits: nothing changes, for whoever may order jobs.
        if (may_administer(env, "Create Queue", "order the jobs of queues", &r.error))
            r.count = 0;
        return r;
    }
    Queue q;
    q.id = find.integer(0);
    {
        Stmt name(env.db, "SELECT NAME FROM main.OXA_QUEUES WHERE ID = ?");
        name.bind(1, q.id);
        // The name serves only the messages; without a queue row the id stands in for it.
        q.name = name.row() ? name.text(0) : std::to_string(q.id);
    }
    if (!may_alter_queue(env, q, "order the jobs of queue " + q.name, &r.error))
        return r;
    if (!barrier) {
        // The target has to wait in the same queue. A job named as its own target passes, which
        // the write below treats separately.
        Stmt other(env.db, "SELECT 1 FROM main.OXA_QUERY_QUEUES WHERE JOB_ID = ? AND QUEUE = ? AND RUNNING = 0");
        other.bind(1, value).bind(2, q.id);
        if (!other.row()) {
            r.error = admin_error("42S02", admin_code::kUnknownObject,
                                  "Job " + std::to_string(value) + " does not wait in queue " + q.name);
            return r;
        }
    }
    // Set before the probe returns, so a probe reports the same count.
    r.count = 1;
    if (env.probe)
        return r;
    // One atomic step, because PUT_BEFORE rewrites POS row by row and a stop half way could leave
    // two jobs at one place.
    admin_atomic(env, &r.error, [&] {
        if (barrier) {
            Stmt set(env.db, "UPDATE main.OXA_QUERY_QUEUES SET BARRIER = ? WHERE JOB_ID = ? AND RUNNING = 0");
            return set.bind(1, value).bind(2, job).run() || admin_failed(env, &r.error);
        }
        // The job takes the other's place; the waiting jobs are numbered again from 1.
        Stmt before(env.db, "UPDATE main.OXA_QUERY_QUEUES SET PUT_BEFORE = ? WHERE JOB_ID = ? AND RUNNING = 0");
        // The list below leaves the job itself out, so searching for it would run to the end and
        // move it last. Its place is kept and only PUT_BEFORE is recorded.
        if (value == job)
            return before.bind(1, value).bind(2, job).run() || admin_failed(env, &r.error);
        std::vector<int64_t> order;
        {
            // POS IS NULL sorts as 0 or 1, which puts jobs without a place after the placed ones;
            // JOB_ID settles ties.
            Stmt q2(env.db, "SELECT JOB_ID FROM main.OXA_QUERY_QUEUES WHERE QUEUE = ? AND RUNNING = 0 AND JOB_ID <> ? "
                            "ORDER BY POS IS NULL, POS, JOB_ID");
            q2.bind(1, q.id).bind(2, job);
            while (q2.row())
                order.push_back(q2.integer(0));
        }
        size_t at = 0;
        while (at < order.size() && order[at] != value)
            ++at;
        // With jobs 1, 2, 3 waiting, putting 3 before 2 gives order = {1, 2} and at = 1, hence 1,
        // 3, 2 with places 1 to 3.
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), job);
        Stmt pos(env.db, "UPDATE main.OXA_QUERY_QUEUES SET POS = ? WHERE JOB_ID = ? AND RUNNING = 0");
        for (size_t k = 0; k < order.size(); ++k)
            if (!pos.bind(1, static_cast<int64_t>(k + 1)).bind(2, order[k]).run())
                return admin_failed(env, &r.error);
        return before.bind(1, value).bind(2, job).run() || admin_failed(env, &r.error);
    });
    return r;
}

// Consumes the words up to and including SET, leaving the column name next. After SYS the dot is
// required. On a mismatch the position may be part way, so callers give up then.
bool query_queues(Words &in)
{
    return in.accept("UPDATE") && (!in.accept("SYS") || in.accept(".")) && in.accept("OXA_QUERY_QUEUES") &&
           in.accept("SET");
}

} // namespace

AdminResult queue_statement(AdminEnv &env, const std::string &text)
{
    std::string first = leading_word(text);
    if (first != "CREATE" && first != "ALTER" && first != "UPDATE")
        return AdminResult();
    Words in(text);
    if (in.accept("CREATE"))
        return in.accept("QUEUE") ? create_queue(env, in) : AdminResult();
    if (in.accept("ALTER")) {
        if (in.accept("QUEUE"))
            return alter_queue(env, in);
        std::string user;
        // ALTER USER U SET QUEUE PRIORITY TO n is admin_statements.cpp's.
        if (in.accept("USER") && in.name(&user) && in.accept("SET") && in.accept("QUEUE") && in.accept("TO"))
            return user_queue(env, in, user);
        return AdminResult();
    }
    // query_queues reads UPDATE itself, so it has to start at the first word.
    in.i = 0;
    size_t at = 0;
    if (query_queues(in)) {
        at = in.i;
        if (in.accept("BARRIER") || in.accept("PUT_BEFORE")) {
            // Steps back after the peek, since job_order reads the column name itself to tell the
            // two forms apart. Updates of other columns are not handled here.
            in.i = at;
            return job_order(env, in);
        }
    }
    return AdminResult();
}

// True means only that the opening words fit; the rest may still be a syntax error when
// queue_statement runs it.
bool queue_recognises(const std::string &text)
{
    std::string first = leading_word(text);
    if (first != "CREATE" && first != "ALTER" && first != "UPDATE")
        return false;
    Words in(text);
    std::string user;
    if (in.accept("CREATE"))
        return in.accept("QUEUE");
    if (in.accept("ALTER"))
        return in.accept("QUEUE") ||
               (in.accept("USER") && in.name(&user) && in.accept("SET") && in.accept("QUEUE") && in.accept("TO"));
    in.i = 0;
    return query_queues(in) && (in.accept("BARRIER") || in.accept("PUT_BEFORE"));
}

} // namespace qvts
