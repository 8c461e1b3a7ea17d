// Evaluations a slice of work at a time: the caller's events run between
// the slices, a tree that changed meanwhile is evaluated again from its
// start, the budget holds across the slices, and nothing is told to a
// receiver that has gone or asked again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::ConsoleTree;

namespace {

// Small enough that a walk over a few thousand items takes many.
constexpr quint64 slice = 1000;

bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(120000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void later(QObject *context, std::function<void()> run)
{
    QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

class XPathSlices : public testing::Test
{
protected:
    XPathSlices() { console.groups(300, 1000); }

    // Starts path for receiver; the answer's text lands in answer.
    void start(const char *path, QObject *to, std::optional<QString> &answer, quint64 limit = WorkBudget::defaultLimit)
    {
        evaluateXPathInSlices(
            console.system, QString::fromLatin1(path), to,
            [&answer](const ExpressionResult &r) { answer = r.getString(); }, slice, limit);
    }

    ConsoleTree console;
    QObject receiver;
};

TEST_F(XPathSlices, TheCallersEventsRunBetweenTheSlices)
{
    bool ran = false;
    bool ranBefore = false;
    later(&receiver, [&] { ran = true; });
    std::optional<QString> answer;
    evaluateXPathInSlices(console.system, QStringLiteral("count(//user)"), &receiver,
                          [&](const ExpressionResult &r) {
                              answer = r.getString();
                              ranBefore = ran;
                          },
                          slice);
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "1000");
    EXPECT_TRUE(ranBefore);
}

TEST_F(XPathSlices, AnAnswerWithinTheFirstSliceComesAtOnce)
{
    std::optional<QString> answer;
    evaluateXPathInSlices(console.system, QStringLiteral("count(users/user)"), &receiver,
                          [&](const ExpressionResult &r) { answer = r.getString(); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "1000");
}

// The change, which runs after the first slice, frees items that the walk
// may have met.
TEST_F(XPathSlices, ATreeChangedBetweenSlicesIsEvaluatedAgain)
{
    std::optional<QString> answer;
    later(&receiver, [&] {
        DataItem *users = console.system->child(0);
        delete users->child(0);
        delete users->child(users->childCount() - 1);
    });
    start("count(//user)", &receiver, answer);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "998");
}

TEST_F(XPathSlices, AnEvaluationWhoseBaseIsGoneFails)
{
    std::optional<QString> answer;
    later(&receiver, [&] { delete console.system; });
    start("count(//user)", &receiver, answer);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "!!!ERROR!!!");
}

// Work growing faster than the tree is stopped by the budget, however many
// slices it has taken.
TEST_F(XPathSlices, TheBudgetHoldsAcrossTheSlices)
{
    std::optional<QString> answer;
    start("count(//user[count(//group) > 0])", &receiver, answer, 200000);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "!!!ERROR!!!");
}

TEST_F(XPathSlices, EvaluationsRunInTurnAndOnlyForReceiversThatWaitForThem)
{
    auto gone = std::make_unique<QObject>();
    QObject other;
    std::optional<QString> forGone;
    std::optional<QString> replaced;
    std::optional<QString> forReceiver;
    std::optional<QString> forOther;
    later(&receiver, [&] { gone.reset(); });
    start("count(//group)", gone.get(), forGone);
    start("count(//user)", &receiver, replaced);
    start("count(//*)", &receiver, forReceiver);
    start("count(users/user)", &other, forOther);
    // Waiting behind the others, even though it would answer at once.
    EXPECT_FALSE(forOther);
    ASSERT_TRUE(waitFor([&] { return forOther.has_value(); }));
    EXPECT_TRUE(forReceiver);
    EXPECT_EQ(forReceiver.value_or(QString()), "1303");
    EXPECT_EQ(*forOther, "1000");
    EXPECT_FALSE(forGone);
    EXPECT_FALSE(replaced);
}

}  // namespace
