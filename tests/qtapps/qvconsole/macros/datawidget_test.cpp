// The data widget base without a server: the refresh cycle driven by
// finished-job events, the update element, the name tables a subclass
// extends, and update() reaching the data source.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

namespace datawidget_test_detail {

// The smallest data widget: records what reaches it.
class ProbeWidget : public MacroQWidget
{
public:
    // The refresh timer is made only when readUpdateElement() returns true, which it does for a
    // present update element even without attributes. A widget without that element keeps
    // refreshTimer null, so tests check the pointer before using it.
    ProbeWidget(QDomElement element, MacroReportView *report) : MacroQWidget(element, report)
    {
        dataElement = element.firstChildElement(QStringLiteral("data"));
        if (readUpdateElement(element.firstChildElement(QStringLiteral("update"))))
            makeRefreshTimer(SLOT(update()));
    }

    using MacroQWidget::update;

    // The first lookup fills the table and later ones only read it. The base names go in first, so
    // the insert of "hide" replaces the base entry; in the opposite order the base would win.
    const char *slotSignature(QString name) override
    {
        if (slotTable.isEmpty()) {
            initSlotSignatures();
            // The leading 1 is the code Qt's SLOT() macro puts before a signature, and signals
            // carry a 2. Without it a string-based connect would reject the name.
            slotTable.insert(QStringLiteral("refreshProbe"), "1update()");
            slotTable.insert(QStringLiteral("hide"), "1lower()");
        }
        return MacroQWidget::slotSignature(name);
    }
    bool setProperty(const char *name, const QVariant &value) override { return QObject::setProperty(name, value); }
    bool setPropertyFromValue(const char *name, QString value) override { return setProperty(name, value); }

    // Both overrides only store the pointer. A job is deleted once it has been handled, so the
    // stored address may be compared but not followed.
    void update(SQLProcessorJob *job) override { jobs.append(job); }
    void update(DataItem *item) override { items.append(item); }

    QList<SQLProcessorJob *> jobs;
    QList<DataItem *> items;
};

// The caller owns the document and declares it before the widget, so the element's tree is still
// there while the widget uses it. A parse error is reported by EXPECT, because a function that
// returns a value cannot use ASSERT.
QDomElement widgetElement(QDomDocument &document, const QString &xml)
{
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document.documentElement();
}

class DataWidgetBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host is in place before the macro and the report are made, so whatever they ask of
        // it during loading reaches this fixture's fake.
        setMacroHost(&host);
        macro = std::make_unique<Macro>();
        ASSERT_TRUE(macro->loadText("/m/d.xml", "<qv7macro type=\"objectaction\"><report/></qv7macro>"));
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), nullptr);
    }
    void TearDown() override
    {
        // The report was built on a plain pointer to the macro, so it goes first, while the host
        // is still set. The macro itself is destroyed later with the fixture, before the host
        // member it was loaded under.
        report.reset();
        setMacroHost(nullptr);
    }

    // Plays the end of a query without an event loop: the job is entered as the pending one, then
    // its finished event is posted and delivered at once. When this returns the widget has handled
    // the job.
    void finish(ProbeWidget &widget, SQLProcessorJob *job)
    {
        // Set by hand because no query was really sent; the tests can then see that handling the
        // event clears it.
        widget.pendingJob = job;
        QCoreApplication::postEvent(&widget, new SQLProcessorEvent(SQLProcessorEvent::finishedType, job, 0));
        // Delivers what is queued for this widget only, before returning, so the checks after
        // finish() need no waiting.
        QCoreApplication::sendPostedEvents(&widget);
    }

    FakeHost host;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
};

// The interval is taken as written and is not clamped: 100 stays 100 although the minimum is 1000.
TEST_F(DataWidgetBase, TheUpdateElementSetsTheIntervalAndStoresTheBoundsOnly)
{
    struct Case {
        const char *update;
        bool periodic;
        int interval, min, max;
    };
    // An unreadable number and an empty one differ: refresh "abc" gives 0, while an empty
    // refreshmin keeps the default of 500. The defaults of 5000, 500 and 60000 also hold for a
    // widget without the element.
    const Case cases[] = {
        {"", false, 5000, 500, 60000},
        {"<update/>", true, 5000, 500, 60000},
        {"<update refresh=\"100\" refreshmin=\"1000\" refreshmax=\"2000\"/>", true, 100, 1000, 2000},
        {"<update refresh=\"abc\" refreshmin=\"\"/>", true, 0, 500, 60000},
    };
    for (const Case &c : cases) {
        QDomDocument document;
        ProbeWidget widget(widgetElement(document, QString("<widget>%1</widget>").arg(c.update)), report.get());
        EXPECT_EQ(widget.periodicRefresh, c.periodic) << c.update;
        EXPECT_EQ(widget.refreshTimer != nullptr, c.periodic) << c.update;
        EXPECT_EQ(widget.refreshInterval, c.interval) << c.update;
        EXPECT_EQ(widget.refreshMin, c.min) << c.update;
        EXPECT_EQ(widget.refreshMax, c.max) << c.update;
        if (widget.refreshTimer) {
            // Making the timer does not start it; a finished job does that, as the next test
            // shows.
            EXPECT_FALSE(widget.refreshTimer->isActive()) << c.update;
        }
    }
}

TEST_F(DataWidgetBase, AFinishedJobIsHandedOverDeletedAndStartsTheTimerOnce)
{
    QDomDocument document;
    ProbeWidget widget(widgetElement(document, "<widget><update refresh=\"100\" refreshmin=\"1000\"/></widget>"),
                       report.get());
    auto *raw = new SQLProcessorJob;
    // QPointer turns null when its object is destroyed, which makes the deletion visible. After
    // finish() the raw pointer serves for comparing addresses only.
    QPointer<SQLProcessorJob> job = raw;
    finish(widget, raw);
    ASSERT_EQ(widget.jobs.size(), 1);
    EXPECT_EQ(widget.jobs.first(), raw);
    EXPECT_TRUE(job.isNull()); // deleted once handled
    EXPECT_EQ(widget.pendingJob, nullptr);
    ASSERT_NE(widget.refreshTimer, nullptr);
    EXPECT_TRUE(widget.refreshTimer->isActive());
    // Single shot means that each finished job has to start the timer anew, so the pause counts
    // from the last result and not from the last submission.
    EXPECT_TRUE(widget.refreshTimer->isSingleShot());
    // Again 100 and not 1000: the stored minimum has no effect on the running timer either.
    EXPECT_EQ(widget.refreshTimer->interval(), 100);

    widget.stopRefreshTimer();
    EXPECT_FALSE(widget.refreshTimer->isActive());
}

TEST_F(DataWidgetBase, OtherEventsAndWidgetsWithoutUpdateLeaveTheTimerAlone)
{
    QDomDocument document;
    ProbeWidget periodic(widgetElement(document, "<widget><update/></widget>"), report.get());
    // The event has to be on the heap, since postEvent() takes it over and Qt deletes it after
    // delivery.
    QCoreApplication::postEvent(&periodic, new QEvent(QEvent::Type(QEvent::User + 999)));
    QCoreApplication::sendPostedEvents(&periodic);
    EXPECT_TRUE(periodic.jobs.isEmpty());
    EXPECT_FALSE(periodic.refreshTimer->isActive());

    QDomDocument other;
    ProbeWidget once(widgetElement(other, "<widget/>"), report.get());
    // The job is still handed to update(), but without an update element there is no timer to
    // start and none is made.
    finish(once, new SQLProcessorJob);
    EXPECT_EQ(once.jobs.size(), 1);
    EXPECT_EQ(once.refreshTimer, nullptr);
}

TEST_F(DataWidgetBase, UpdateReadsTheDataSourceAndNothingWithoutOne)
{
    auto *item = new DataItem;
    // The name given here is what the data elements below refer to, once by target and once by id.
    report->registerObject("rows", item);
    report->adoptItem(item);

    QDomDocument document;
    ProbeWidget widget(widgetElement(document, "<widget><data target=\"rows\"/></widget>"), report.get());
    // Through the slot key, as a connection element reaches it.
    const char *slot = widget.slotSignature("update");
    ASSERT_STREQ(slot, "1update()");
    // Looks the slot up by name in the meta object, and returns false if there is no update()
    // without arguments.
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "update"));
    // Exactly one entry: building the widget did not already read the source into the list.
    ASSERT_EQ(widget.items.size(), 1);
    EXPECT_EQ(widget.items.first(), item);

    // A data element that only names an id (a quick chart's) reads that object.
    QDomDocument byId;
    ProbeWidget named(widgetElement(byId, "<widget><data id=\"rows\"/></widget>"), report.get());
    // This is the base's overload without arguments. The two overrides in ProbeWidget would hide
    // it but for the using declaration there.
    named.update();
    ASSERT_EQ(named.items.size(), 1);
    EXPECT_EQ(named.items.first(), item);

    QDomDocument none;
    // With no data element update() has nothing to read: no item arrives, no job becomes pending,
    // and the timer stays idle because no result comes to start it.
    ProbeWidget empty(widgetElement(none, "<widget><update refresh=\"0\"/></widget>"), report.get());
    empty.update();
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.pendingJob, nullptr);
    EXPECT_FALSE(empty.refreshTimer->isActive());
}

TEST_F(DataWidgetBase, ASubclassAddsKeysOnTheBaseTablesAndMayReplaceOne)
{
    QDomDocument document;
    ProbeWidget widget(widgetElement(document, "<widget/>"), report.get());
    EXPECT_STREQ(widget.slotSignature("refreshProbe"), "1update()");
    // "hide" leads to lower() here, which shows that the subclass entry is the one that counts.
    EXPECT_STREQ(widget.slotSignature("hide"), "1lower()");
    // This key is not added by ProbeWidget, so it comes from the base table and shows that
    // extending the table keeps the rest.
    EXPECT_STREQ(widget.slotSignature("showNormal"), "1showNormal()");
    // Names are case-sensitive: "Update" is not "update", and an unknown name gives null rather
    // than an empty string.
    EXPECT_EQ(widget.slotSignature("Update"), nullptr);
    EXPECT_STREQ(widget.signalSignature("destroyed"), "2destroyed()");
}

} // namespace datawidget_test_detail
