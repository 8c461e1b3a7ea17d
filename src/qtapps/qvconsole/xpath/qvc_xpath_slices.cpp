// Evaluations that hold the window for a slice of work at a time: each runs
// on a thread of its own, which reads the tree only while the GUI thread
// waits for its slice.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace TinyXPath {

namespace {

// Hands the turn between the GUI thread and an evaluation's thread: only
// the side whose turn it is runs.
class Baton
{
public:
    // GUI thread: lets the evaluation run until its next pause or its end.
    void runSlice()
    {
        std::unique_lock lock(mutex);
        evaluating = true;
        turn.notify_all();
        turn.wait(lock, [this] { return !evaluating; });
    }
    // Evaluation: waits for a slice; false when it is to end instead.
    bool awaitSlice()
    {
        std::unique_lock lock(mutex);
        turn.wait(lock, [this] { return evaluating; });
        return !abandoned;
    }
    // Evaluation: hands the turn back and waits for the next slice.
    bool pause()
    {
        {
            std::lock_guard lock(mutex);
            evaluating = false;
        }
        turn.notify_all();
        return awaitSlice();
    }
    void finish()
    {
        {
            std::lock_guard lock(mutex);
            evaluating = false;
            ended = true;
        }
        turn.notify_all();
    }
    void abandon()
    {
        std::lock_guard lock(mutex);
        abandoned = true;
    }
    bool hasEnded()
    {
        std::lock_guard lock(mutex);
        return ended;
    }

private:
    std::mutex mutex;
    std::condition_variable turn;
    bool evaluating = false;
    bool abandoned = false;
    bool ended = false;
};

// One run of an evaluation over the tree as it stood when the run began.
class Attempt
{
public:
    Attempt(DataItem *item, const QString &expression, quint64 slice, quint64 limit) : base(item)
    {
        thread = std::thread([this, expression, slice, limit] {
            if (baton.awaitSlice()) {
                try {
                    XPathProcessor processor(&base, expression);
                    processor.setWorkLimit(limit);
                    processor.setSlices(slice, [this] { return baton.pause(); });
                    result = processor.compute();
                    spent = processor.workSpent();
                } catch (...) {
                    // Only running out of memory gets here.
                    result = ExpressionResult();
                    spent = limit;
                }
            }
            baton.finish();
        });
    }
    ~Attempt() { end(); }
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    // True once the evaluation has ended; result and spent then hold.
    bool runSlice()
    {
        baton.runSlice();
        return baton.hasEnded();
    }
    // Ends the evaluation where it paused, without its reading the tree
    // again, unless it has ended already.
    void end()
    {
        if (!thread.joinable())
            return;
        if (!baton.hasEnded()) {
            baton.abandon();
            baton.runSlice();
        }
        thread.join();
    }

    DomDataItem base;
    ExpressionResult result;
    quint64 spent = 0;

private:
    Baton baton;
    std::thread thread;
};

class SlicedEvaluation;

// The evaluations waiting or running on the GUI thread, in the order
// started: only the first one runs.
QList<SlicedEvaluation *> &queue()
{
    static QList<SlicedEvaluation *> evaluations;
    return evaluations;
}

void scheduleFirst();

// An evaluation, a child of its receiver so that it ends with it.
class SlicedEvaluation : public QObject
{
public:
    using Done = std::function<void(const ExpressionResult &)>;

    SlicedEvaluation(DataItem *base, const QString &expression, QObject *receiver, Done done, quint64 slice,
                     quint64 limit)
        : QObject(receiver), base(base), expression(expression), done(std::move(done)), slice(slice), left(limit)
    {
        queue().append(this);
    }
    ~SlicedEvaluation() override
    {
        attempt.reset();
        const bool first = !queue().isEmpty() && queue().first() == this;
        queue().removeOne(this);
        if (first)
            scheduleFirst();
    }

    // Runs the next slice; true once the evaluation has ended.
    bool advance()
    {
        // A change since the last slice may have freed what the walk holds.
        if (attempt && DataItem::changesOnThisThread() != changes)
            endAttempt();
        if (!attempt) {
            if (!base || left == 0) {
                result = ExpressionResult();
                return true;
            }
            try {
                attempt = std::make_unique<Attempt>(base, expression, slice, left);
            } catch (const std::exception &) {
                // No thread to be had: the evaluation fails as any other.
                result = ExpressionResult();
                return true;
            }
        }
        const bool ended = attempt->runSlice();
        changes = DataItem::changesOnThisThread();
        if (!ended)
            return false;
        result = attempt->result;
        return true;
    }

    // Hands the result to done and ends the evaluation.
    static void finish(SlicedEvaluation *evaluation)
    {
        const Done done = std::move(evaluation->done);
        const ExpressionResult result = evaluation->result;
        delete evaluation;
        done(result);
    }

private:
    // The next run gets what this one left of the budget.
    void endAttempt()
    {
        attempt->end();
        left -= std::min(left, attempt->spent);
        attempt.reset();
    }

    QPointer<DataItem> base;
    QString expression;
    Done done;
    quint64 slice;
    quint64 left;
    quint64 changes = 0;
    std::unique_ptr<Attempt> attempt;
    ExpressionResult result;
};

// Runs a slice of the first evaluation, and schedules the next one.
void runFirst()
{
    if (queue().isEmpty())
        return;
    SlicedEvaluation *first = queue().first();
    if (first->advance())
        SlicedEvaluation::finish(first);
    else
        scheduleFirst();
}

// The next slice waits for a timer, not a posted event: a zero timer runs
// once the window system's events have been handled, so that the window
// takes its input and paints between any two slices.
void scheduleFirst()
{
    static QPointer<QTimer> pacer;
    if (queue().isEmpty())
        return;
    if (!pacer) {
        pacer = new QTimer(QCoreApplication::instance());
        pacer->setSingleShot(true);
        pacer->setInterval(0);
        QObject::connect(pacer, &QTimer::timeout, pacer, runFirst);
    }
    pacer->start();
}

}  // namespace

void evaluateXPathInSlices(DataItem *base, const QString &expression, QObject *receiver,
                           std::function<void(const ExpressionResult &)> done, quint64 slice, quint64 limit)
{
    if (!receiver)
        return;
    const auto earlier = std::find_if(queue().cbegin(), queue().cend(),
                                      [receiver](const SlicedEvaluation *each) { return each->parent() == receiver; });
    if (earlier != queue().cend())
        delete *earlier;
    auto *evaluation = new SlicedEvaluation(base, expression, receiver, std::move(done), slice, limit);
    if (queue().first() == evaluation)
        runFirst();
}

}  // namespace TinyXPath
