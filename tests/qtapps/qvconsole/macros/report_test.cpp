// Macro reports without a server: building a report from a macro file
// (common child elements, connections to ids defined later, the registry,
// placeholders), the evaluator's value elements and trace lines, inline
// data, the script items and the Tam elements' Lua state.
#include <gtest/gtest.h>

#include <QDate>
#include <QDomDocument>
#include <QGridLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTime>

#include <iostream>
#include <memory>
#include <sstream>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroscripts.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_macrowidget.h"
#include "qtapps/qvconsole/support/qt_print.h"

#include "lua.h"

namespace {

// What a test writes to standard error while it lives.
class CerrCapture
{
public:
    // buffer is declared before old, so it already exists when its stream buffer is handed to
    // std::cerr; swapping the two members would use it too early.
    CerrCapture() : old(std::cerr.rdbuf(buffer.rdbuf())) {}
    // Puts the former stream buffer back before buffer is destroyed, otherwise later output would
    // go to freed memory. Captures that overlap have to end in the reverse order of their start,
    // as locals do.
    ~CerrCapture() { std::cerr.rdbuf(old); }
    QString text() const { return QString::fromStdString(buffer.str()); }

private:
    std::ostringstream buffer;
    std::streambuf *old;
};

QDomElement parse(QDomDocument &document, const QString &xml)
{
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document.documentElement();
}

// Runs each test against a fake host that records log lines. The fixture owns the macro, the
// report built from it and the root data items; macroText() and object() make the parts, open()
// joins them, and macroLog() reads back what was traced.
class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override { setMacroHost(&host); }
    void TearDown() override
    {
        // The report goes first because it was built with pointers to the macro and the selected
        // items; the host is taken away after that, and the items are deleted last.
        report.reset();
        setMacroHost(nullptr);
        qDeleteAll(items);
    }

    std::unique_ptr<Macro> macroText(const QString &text)
    {
        auto made = std::make_unique<Macro>();
        EXPECT_TRUE(made->loadText("/m/r.xml", text)) << text.toStdString();
        return made;
    }

    // The object name carries the kind and the property carries the name, which is how the macros
    // ask for them: objectname="table" with property="name" gives the name of a selected table.
    // The fixture deletes the item, so a test must not.
    DataItem *object(const QString &kind, const QString &name)
    {
        auto *made = new DataItem;
        made->setObjectName(kind);
        made->setProperty("name", name, false);
        items.append(made);
        return made;
    }

    // A report of a debug macro whose report element is given.
    MacroReportView *open(const QString &reportXml, const QList<DataItem *> &selection = {})
    {
        macro = macroText("<qv7macro type=\"objectaction\" debug=\"true\">" + reportXml + "</qv7macro>");
        report = std::make_unique<MacroReportView>(macro.get(), selection, nullptr);
        return report.get();
    }

    // Returns the trace lines since the last clearing and empties the whole host log, lines of
    // other kinds included. A message that brings its own line end keeps it, since a single
    // character is cut off; that is why some expected lines end in a line break and "FAIL:" does
    // not.
    QStringList macroLog()
    {
        QStringList lines;
        for (const QString &line : std::as_const(host.logs)) {
            if (line.startsWith("macro|"))
                lines << line.mid(6).chopped(1); // the host's own line end
        }
        host.logs.clear();
        return lines;
    }

    FakeHost host;
    QList<DataItem *> items;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
};

// ---------------------------------------------------------------- building

TEST_F(ReportTest, AFixtureReportIsBuiltWithItsConnectionsRegistryAndPlaceholders)
{
    macro = std::make_unique<Macro>();
    ASSERT_TRUE(macro->load(QV_FIXTURES "/macros/report_widgets.xml"));
    ASSERT_TRUE(macro->validate());
    const QList<DataItem *> selection{object("table", "ORDERS")};
    report = std::make_unique<MacroReportView>(macro.get(), selection, nullptr);

    // Common child elements of the report itself.
    EXPECT_EQ(report->findObject("rep", nullptr), report.get());
    EXPECT_EQ(report->objectName(), "theReport");
    EXPECT_EQ(report->property("title").toString(), "Report of ORDERS");
    EXPECT_EQ(report->property("id").toString(), "rep");

    // Placeholders: blue, placed, the later of two ids wins.
    QWidget *w1 = report->findWidget("w1", nullptr);
    QWidget *dup = report->findWidget("dup", nullptr);
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(QByteArray(w1->metaObject()->className()), "QWidget");
    EXPECT_EQ(w1->palette().color(w1->backgroundRole()), QColor(Qt::blue));
    EXPECT_TRUE(w1->autoFillBackground());
    EXPECT_EQ(w1->minimumWidth(), 120);
    EXPECT_EQ(dup->maximumHeight(), 30);
    QGridLayout *grid = report->gridLayout();
    ASSERT_EQ(grid->count(), 3); // the stretch makes nothing in a grid
    // Starting at -1 makes a lookup that filled nothing show up. The later element with id dup
    // sits in row 1, column 0, and spans one cell.
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(dup), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({1, 0, 1, 1}));
    EXPECT_EQ(report->findObject("gone", nullptr), nullptr);
    EXPECT_EQ(report->widget()->palette().color(report->widget()->backgroundRole()), QColor(Qt::white));

    // Scripts are variables; a widget and a script never share the widget
    // registry.
    auto *first = qobject_cast<MacroScript *>(report->findObject("first", nullptr));
    auto *second = qobject_cast<MacroScript *>(report->findObject("second", nullptr));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(report->variableObject("first", nullptr), first);
    EXPECT_EQ(report->findWidget("first", nullptr), nullptr);

    // Four connections asked before their objects existed; the one naming
    // nothing and the one from a placeholder are never made.
    EXPECT_EQ(report->pendingConnections().size(), 4);
    // Shown first, so that isHidden() below proves that running the script hid the report.
    report->show();
    host.logs.clear();
    QSignalSpy secondDone(second, SIGNAL(done()));
    first->execute();
    EXPECT_EQ(secondDone.count(), 1);
    EXPECT_EQ(w1->property("marker").toString(), "ran");
    EXPECT_TRUE(report->isHidden());
    EXPECT_EQ(macroLog(), QStringList({"evalElement() id=w1, property=marker, val=ran\n", "FAIL:",
                                       "QObject[w1].marker=ran\n"}));
    EXPECT_EQ(host.logs, QStringList()); // no message for what was missing
}

TEST_F(ReportTest, LookupsGoThroughContextRegistryReportVariablesAndMacroVariables)
{
    open("<report><widget id=\"w\"/><widget id=\"v\"/><script id=\"s\"/></report>");
    QWidget *w = report->findWidget("w", nullptr);
    QWidget *v = report->findWidget("v", nullptr);
    auto *s = qobject_cast<DataItem *>(report->findObject("s", nullptr));
    ASSERT_TRUE(w && v && s);
    QObject context;
    // The context has a property named w that holds the other widget v. A lookup with this context
    // finds v, and the same lookup without it falls back to the report's registry and finds w.
    context.setProperty("w", QVariant::fromValue<QWidget *>(v));
    context.setProperty("text", QString("plain"));
    EXPECT_EQ(report->findObject("w", &context), v);
    EXPECT_EQ(report->findWidget("w", &context), v);
    EXPECT_EQ(report->findObject("w", nullptr), w);
    EXPECT_EQ(report->variable("text", &context).toString(), "plain");

    QObject fromMacro;
    macro->setVariable("m", &fromMacro);
    EXPECT_EQ(report->findObject("m", nullptr), &fromMacro);
    EXPECT_TRUE(report->variable("m", nullptr).isValid());
    EXPECT_EQ(report->variableObject("s", nullptr), s);
    EXPECT_EQ(report->findObject("none", nullptr), nullptr);
    EXPECT_FALSE(report->variable("none", nullptr).isValid());
    EXPECT_EQ(report->sqlProcessor(), nullptr);
}

TEST_F(ReportTest, SignatureTablesAnswerExactKeysAndTheTrailingParenthesesRetry)
{
    open("<report id=\"rep\"><script id=\"s\"/><widget id=\"p\"/></report>");
    // The leading digits are Qt's own marks: SLOT() puts 1 before a signature and SIGNAL() puts 2.
    // A name without parentheses is tried again with an empty pair, so close finds close(), while
    // setEnabled finds nothing because the retry supplies no bool. Case counts, and setShown(bool)
    // is translated to setVisible(bool). A placeholder and an unknown id give null.
    struct Case {
        const char *object, *name;
        bool slot;
        const char *expected;
    } cases[] = {
        {"rep", "close()", true, "1close()"},       {"rep", "close", true, "1close()"},
        {"rep", "setEnabled", true, nullptr},       {"rep", "setShown(bool)", true, "1setVisible(bool)"},
        {"rep", "Hide", true, nullptr},             {"rep", "destroyed()", false, "2destroyed()"},
        {"s", "execute", true, "1execute()"},       {"s", "execute()", true, "1execute()"},
        {"s", "done", false, "2done()"},            {"s", "done()", false, "2done()"},
        {"s", "execute(int)", true, "1execute(int)"}, {"p", "hide", true, nullptr},
        {"none", "hide", true, nullptr},
    };
    for (const Case &each : cases) {
        const char *found = each.slot ? report->slotSignature(each.object, each.name)
                                      : report->signalSignature(each.object, each.name);
        // Wrapping both sides in QByteArray compares the text and not the addresses, and two null
        // pointers compare as equal.
        EXPECT_EQ(QByteArray(found), QByteArray(each.expected)) << each.object << " " << each.name;
    }
}

// A QWidget-based macro widget with nothing of its own.
class PlainMacroWidget : public MacroQWidget
{
public:
    using MacroQWidget::MacroQWidget;
    bool setProperty(const char *name, const QVariant &value) override { return QObject::setProperty(name, value); }
    bool setPropertyFromValue(const char *name, QString value) override { return setProperty(name, QVariant(value)); }
};

TEST_F(ReportTest, MacroQWidgetTablesAndCommonChildElements)
{
    open("<report/>");
    QDomDocument document;
    // The second, empty menu must neither add entries nor replace the two of the first.
    const QDomElement element = parse(document, "<widget id=\"q\"><property name=\"objectname\">named</property>"
                                                "<property name=\"colour\">red</property>"
                                                "<menu><menuitem name=\"A\"/><menuitem name=\"B\"/></menu>"
                                                "<menu/></widget>");
    PlainMacroWidget widget(element, report.get());
    widget.initFromElement(&widget, element, report.get());
    EXPECT_EQ(widget.objectName(), "named");
    EXPECT_EQ(widget.property("colour").toString(), "red");
    EXPECT_EQ(widget.QObject::property("objectname"), QVariant());
    EXPECT_EQ(report->findWidget("q", nullptr), &widget);
    ASSERT_NE(widget.menu, nullptr);
    EXPECT_EQ(widget.menu->actions().size(), 2);
    EXPECT_EQ(widget.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(QByteArray(widget.slotSignature("hide")), "1hide()");
    // The widget's own table is asked for the exact key: hide is in it without parentheses,
    // setShown(bool) with its argument. Unlike the report's lookup of close(), adding parentheses
    // to hide finds nothing.
    EXPECT_EQ(widget.slotSignature("hide()"), nullptr);
    EXPECT_EQ(QByteArray(widget.slotSignature("setShown(bool)")), "1setVisible(bool)");
    EXPECT_EQ(QByteArray(widget.slotSignature("update")), "1update()");
    EXPECT_EQ(QByteArray(widget.signalSignature("customContextMenuRequested(QPoint)")),
              "2customContextMenuRequested(QPoint)");
    // "update" reaches the refresh slot, not the repaint one.
    EXPECT_EQ(widget.metaObject()->indexOfSlot("update()"), MacroQWidget::staticMetaObject.indexOfSlot("update()"));
    // A class numbers its own methods after the inherited ones, so an index at or beyond QWidget's
    // method count shows that the slot was declared below QWidget.
    EXPECT_GE(MacroQWidget::staticMetaObject.indexOfSlot("update()"), QWidget::staticMetaObject.methodCount());
}

// ---------------------------------------------------------------- evaluator

TEST_F(ReportTest, TheEvaluatorTurnsEachValueElementIntoText)
{
    // The view between the two tables shows that lookups and loops pick by kind: foreach over
    // table gives [T1][T2] and passes V1 by, and a plain value takes the first table.
    DataItem *t1 = object("table", "T1");
    DataItem *v1 = object("view", "V1");
    DataItem *t2 = object("table", "T2");
    open("<report/>", {t1, v1, t2});
    auto *rows = new DataItem;
    items.append(rows);
    for (const QStringList &values : {QStringList{"a", "b", "c"}, QStringList{"d", "e", "f"}}) {
        auto *row = new DataItem;
        rows->appendChild(row);
        row->setValues({values[0], values[1], values[2]});
    }
    report->setVariable("rows", QVariant::fromValue(rows));
    report->setVariable("row", QVariant::fromValue(rows->child(1)));
    report->setVariable("n", QString("12"));

    const QDate today = QDate::currentDate();
    // The text is put together from the value attribute, the text attribute and the content, in
    // that order. Unknown elements yield nothing with all they contain, and tag names are
    // case-sensitive, so Foreach counts as unknown. A row that is missing or not a number means
    // row 0, giving b for row x and index 1, whereas a number outside the rows or columns gives
    // empty text. SQL and the current user come out empty here, where no server is connected.
    struct Case {
        const char *xml;
        QString expected;
    } cases[] = {
        {"<e/>", ""},
        {"<e value=\"x\" text=\"y\">z</e>", "xyz"},
        {"<e>a<unknown>no</unknown>b<Foreach objectname=\"table\" id=\"t\">x</Foreach></e>", "ab"},
        {"<e><value objectname=\"table\" property=\"name\"/></e>", "T1"},
        {"<e><value property=\"name\"/><value objectname=\"table\"/></e>", ""},
        {"<e><foreach objectname=\"table\" id=\"t\">[<value source=\"t\" property=\"name\"/>]</foreach></e>",
         "[T1][T2]"},
        {"<e><foreach objectname=\"index\" id=\"t\">x</foreach></e>", ""},
        {"<e><rowcolumn source=\"rows\" row=\"0\" index=\"0\"/></e>", "a"},
        {"<e><rowcolumn source=\"rows\" row=\"1\" index=\"2\"/></e>", "f"},
        {"<e><rowcolumn source=\"rows\" row=\"-1\" index=\"0\"/>|<rowcolumn source=\"rows\" row=\"2\" index=\"0\"/></e>",
         "|"},
        {"<e><rowcolumn source=\"rows\" row=\"x\" index=\"1\"/><rowcolumn source=\"rows\" index=\"1\"/></e>", "bb"},
        {"<e><rowcolumn source=\"rows\" index=\"5\"/>|<rowcolumn source=\"rows\" index=\"-1\"/>|</e>", "||"},
        {"<e><column source=\"row\" index=\"1\"/></e>", "e"},
        {"<e><integer source=\"n\"/>|<integer source=\"unset\"/></e>", "12|"},
        {"<e><currentuser/></e>", ""},
        {"<e type=\"SQL\">select 1</e>", ""},
        {"<e type=\"Sql\"><sql property=\"p\">select 1</sql></e>", ""},
        {"<e><datenow/></e>",
         QString("%1-%2-%3").arg(today.year()).arg(today.month(), 2, 10, QChar('0')).arg(today.day(), 2, 10, QChar('0'))},
    };
    for (const Case &each : cases) {
        QDomDocument document;
        EXPECT_EQ(report->evalElement(parse(document, each.xml), nullptr), each.expected) << each.xml;
    }
    EXPECT_EQ(report->evalElement(QDomElement(), nullptr), "");
    // The loop variable keeps the last match; a loop without one leaves it.
    EXPECT_EQ(report->variableObject("t", nullptr), t2);

    QDomDocument document;
    const QString time = report->evalElement(parse(document, "<e><timenow/></e>"), nullptr);
    // The hour has no leading zero, minutes and seconds have two digits: 7:05:09, not 07:05:09.
    EXPECT_TRUE(QRegularExpression("^([1-9]|1[0-9]|2[0-3]|0):[0-5][0-9]:[0-5][0-9]$").match(time).hasMatch())
        << time.toStdString();
    EXPECT_LE(qAbs(QTime::fromString(time, "H:mm:ss").secsTo(QTime::currentTime())), 2);
}

TEST_F(ReportTest, PropertyElementsSetMacroWidgetsPlainObjectsAndItemsWithTheirTraceLines)
{
    open("<report><widget id=\"plain\"/><script id=\"s\"/></report>");
    auto *script = qobject_cast<MacroScript *>(report->findObject("s", nullptr));
    ASSERT_NE(script, nullptr);
    auto *item = new DataItem;
    items.append(item);
    report->setVariable("item", QVariant::fromValue(item));
    host.logs.clear();

    QDomDocument document;
    report->evalElement(parse(document, "<e><property target=\"s\" name=\"level\">7</property>"
                                        "<property target=\"plain\" name=\"objectname\">renamed</property>"
                                        "<property target=\"plain\" name=\"colour\">red</property>"
                                        "<property target=\"item\" name=\"x\">1</property>"
                                        "<property target=\"missing\" name=\"y\">2</property></e>"),
                        nullptr);
    EXPECT_EQ(script->DataItem::property("level"), "7");
    QWidget *plain = report->findWidget("plain", nullptr);
    EXPECT_EQ(plain->objectName(), "renamed");
    EXPECT_EQ(plain->property("colour").toString(), "red");
    EXPECT_EQ(item->QObject::property("x").toString(), "1");
    // Each element first traces the evaluated request and then the assignment. FAIL: stands
    // between them where setting returned false, as QObject::setProperty() does for a name that is
    // not a declared property, although it stores the value as a dynamic one: colour and x have
    // both the line and the value. A missing target gets its two lines without FAIL:, and
    // evaluation goes on.
    EXPECT_EQ(macroLog(), QStringList({
                              "evalElement() id=s, property=level, val=7\n",
                              "QObject[s].level=7\n",
                              "evalElement() id=plain, property=objectname, val=renamed\n",
                              "QObject[plain].objectname=renamed\n",
                              "evalElement() id=plain, property=colour, val=red\n",
                              "FAIL:",
                              "QObject[plain].colour=red\n",
                              "evalElement() id=item, property=x, val=1\n",
                              "FAIL:",
                              "QObject[item].x=1\n",
                              "evalElement() id=missing, property=y, val=2\n",
                              "QObject[missing].y=2\n",
                          }));
}

TEST_F(ReportTest, MenuElementsAddEntriesOnlyForMacroWidgets)
{
    open("<report><widget id=\"plain\"/></report>");
    QDomDocument document;
    const QDomElement menu =
        parse(document, "<e><menu><menuitem name=\"One\"/><other/><menuitem name=\"Two\"/></menu></e>");
    // The second argument is the widget that gets the entries. The unknown element inside the menu
    // is passed over, leaving two.
    report->evalElement(menu, report.get());
    ASSERT_NE(report->menu, nullptr);
    EXPECT_EQ(report->menu->actions().size(), 2);
    EXPECT_EQ(report->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(report->menuItems.keys(), QStringList({"One", "Two"}));
    QWidget *plain = report->findWidget("plain", nullptr);
    // A placeholder is a plain QWidget and takes no entries, and a null widget cannot; both calls
    // must leave the report's menu at two.
    report->evalElement(menu, plain);
    report->evalElement(menu, nullptr);
    EXPECT_EQ(plain->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(report->menu->actions().size(), 2);
}

// Elements nested depth 2 to 300 below the document's element, each opened
// by open with its depth for %1 and closed by close; inner at the bottom.
QString nested(const QString &top, const QString &open, const QString &close, const QString &inner)
{
    QString xml = "<" + top + ">";
    // The top element is depth 1, so depths 2 to 300 make 299 openings, matched by the 299
    // closings below. Changing one bound without the other gives XML that does not parse.
    for (int depth = 2; depth <= 300; ++depth)
        xml += open.arg(depth);
    xml += inner + close.repeated(299) + "</" + top + ">";
    return xml;
}

// A document given in code is not checked as a file is: the evaluator and
// the widget factory stop at the depth where a file would be refused.
TEST_F(ReportTest, EvaluationAndWidgetsGoNoDeeperThanAFileMayNest)
{
    open("<report/>");
    auto *item = new DataItem;
    items.append(item);
    report->setVariable("item", QVariant::fromValue(item));
    QDomDocument properties;
    // Each element sets a property named after its depth, so the names that exist show how far the
    // evaluator went: p256 is set, p257 is not.
    report->evalElement(parse(properties, nested("e", "<property target=\"item\" name=\"p%1\">", "</property>", "x")),
                        nullptr);
    EXPECT_TRUE(item->QObject::property("p256").isValid());
    EXPECT_FALSE(item->QObject::property("p257").isValid());

    QDomDocument widgets;
    MacroReportView deep(nullptr, {}, nullptr,
                         parse(widgets, nested("report", "<widget type=\"vbox\" id=\"w%1\">", "</widget>", "")));
    EXPECT_NE(deep.findWidget("w256", nullptr), nullptr);
    EXPECT_EQ(deep.findWidget("w257", nullptr), nullptr);
}

// ---------------------------------------------------------------- inline data

TEST_F(ReportTest, InlineDataTextsBecomeRowsOrValues)
{
    open("<report/>");
    // A row separator in the text makes child rows; a single row without headers becomes the
    // item's own values. With headers, those are the values and even one row becomes a child. The
    // separators default to a comma and a semicolon. A trailing semicolon adds a row with one
    // empty cell, while an empty text adds no row. Headers are split at commas even when
    // colseparator is |, and x,,y keeps its empty middle. The other and metadata elements add
    // nothing, and value="1" joined with ",2" reads 1,2.
    struct Case {
        const char *xml;
        QStringList values;
        QList<QStringList> rows;
    } cases[] = {
        {"<d><dataitem>a,b;c,d</dataitem></d>", {}, {{"a", "b"}, {"c", "d"}}},
        {"<d><dataitem>a,b</dataitem></d>", {"a", "b"}, {}},
        {"<d headers=\"x,y\"><dataitem>a,b</dataitem></d>", {"x", "y"}, {{"a", "b"}}},
        {"<d><dataitem>a,b;</dataitem></d>", {}, {{"a", "b"}, {""}}},
        {"<d colseparator=\"|\"><dataitem>a|b;c|d</dataitem></d>", {}, {{"a", "b"}, {"c", "d"}}},
        {"<d rowseparator=\"/\"><dataitem>a,b/c,d</dataitem></d>", {}, {{"a", "b"}, {"c", "d"}}},
        {"<d headers=\"x,,y\" colseparator=\"|\"><dataitem></dataitem></d>", {"x", "", "y"}, {}},
        {"<d><other>q</other><dataitem value=\"1\">,2</dataitem><metadata path=\"/\"/></d>", {"1", "2"}, {}},
        {"<d headers=\"h\"/>", {"h"}, {}},
    };
    for (const Case &each : cases) {
        QDomDocument document;
        std::unique_ptr<DataItem> item;
        // The finished item arrives through the callback, which takes ownership of it. The check
        // that follows needs inline data to be delivered before createDataItem() returns.
        report->createDataItem(parse(document, each.xml), nullptr, [&](DataItem *built) { item.reset(built); });
        ASSERT_NE(item, nullptr) << each.xml;
        QStringList values;
        for (const QVariant &value : item->values())
            values << value.toString();
        EXPECT_EQ(values, each.values) << each.xml;
        QList<QStringList> rows;
        for (int i = 0; i < item->childCount(); ++i) {
            QStringList row;
            for (const QVariant &value : item->child(i)->values())
                row << value.toString();
            rows << row;
        }
        EXPECT_EQ(rows, each.rows) << each.xml;
    }
}

TEST_F(ReportTest, IsTrueTextReadsYesNoAttributes)
{
    // The whole text has to match y, yes, true or 1, with letter case ignored. Nothing is trimmed,
    // so " 1" and "yes " are false, and so is on.
    for (const char *yes : {"YES", "y", "Y", "True", "1", "yes"})
        EXPECT_TRUE(isTrueText(yes)) << yes;
    for (const char *no : {"on", "2", "", " 1", "no", "false", "yes "})
        EXPECT_FALSE(isTrueText(no)) << no;
}

// ---------------------------------------------------------------- scripts

TEST_F(ReportTest, MacroScriptsHoldRowsFromItemsModelsAndJobs)
{
    open("<report><script id=\"s\"/></report>");
    auto *script = qobject_cast<MacroScript *>(report->findObject("s", nullptr));
    ASSERT_NE(script, nullptr);
    script->setValues({"L"});

    auto source = std::make_unique<DataItem>();
    for (const char *value : {"r1", "r2"}) {
        auto *row = new DataItem;
        source->appendChild(row);
        row->setValues({value});
    }
    // An item's rows are moved, not copied: the source ends up empty, and the script's own value L
    // stays.
    script->update(source.get());
    EXPECT_EQ(source->childCount(), 0);
    ASSERT_EQ(script->childCount(), 2);
    EXPECT_EQ(script->child(1)->valueString(0), "r2");
    EXPECT_EQ(script->valueString(0), "L");

    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"A", "B"});
    model.setItem(1, 1, new QStandardItem("x"));
    // A model's rows replace the earlier ones, so the count is 2 and not 4, and its header labels
    // replace the script's values. The cell at (1, 1) shows that row and column keep their places.
    script->update(&model);
    ASSERT_EQ(script->childCount(), 2);
    EXPECT_EQ(script->child(1)->valueString(1), "x");
    EXPECT_EQ(script->values(), QList<QVariant>({"A", "B"}));
    QStandardItemModel empty(0, 1);
    empty.setHorizontalHeaderLabels({"only"});
    // A model without rows still counts as an update: the old rows go and the header is taken
    // over.
    script->update(&empty);
    EXPECT_EQ(script->childCount(), 0);
    EXPECT_EQ(script->values(), QList<QVariant>({"only"}));

    auto job = std::make_unique<SQLProcessorJob>();
    job->results = new DataItem;
    auto *row = new DataItem;
    job->results->appendChild(row);
    row->setValues({"from job"});
    script->update(job.get());
    ASSERT_EQ(script->childCount(), 1);
    EXPECT_EQ(script->child(0)->valueString(0), "from job");
    auto failed = std::make_unique<SQLProcessorJob>();
    // A job marked as failed is passed over, so the row from the job before stays.
    failed->errored = true;
    script->update(failed.get());
    EXPECT_EQ(script->childCount(), 1);
}

TEST_F(ReportTest, MacroScriptSlotsStoreTheirParameterBeforeEvaluating)
{
    open("<report><widget id=\"w\"/>"
         "<script id=\"p\" param=\"level\"><property target=\"w\" name=\"seen\">"
         "<value source=\"it\" property=\"name\"/></property></script>"
         "<script id=\"q\" param=\"it\"><property target=\"w\" name=\"seen\">"
         "<value source=\"it\" property=\"name\"/></property></script>"
         "<script id=\"r\"/>"
         "<script id=\"imm\" execute=\"Immediate\"><property target=\"w\" name=\"early\">yes</property></script>"
         "</report>");
    auto *p = qobject_cast<MacroScript *>(report->findObject("p", nullptr));
    auto *q = qobject_cast<MacroScript *>(report->findObject("q", nullptr));
    auto *r = qobject_cast<MacroScript *>(report->findObject("r", nullptr));
    ASSERT_TRUE(p && q && r);
    QWidget *w = report->findWidget("w", nullptr);
    // A script with execute="Immediate" has not run by the time the report is built.
    EXPECT_FALSE(w->property("early").isValid());
    host.logs.clear();

    QSignalSpy pDone(p, SIGNAL(done()));
    p->execute(7);
    EXPECT_EQ(p->DataItem::property("level"), "7");
    EXPECT_EQ(pDone.count(), 1);
    // execute(false) and executenot(true) do nothing, so the count stays at 1; executenot(false)
    // below runs the script.
    p->execute(false);
    p->executenot(true);
    EXPECT_EQ(pDone.count(), 1);
    p->executenot(false);
    EXPECT_EQ(pDone.count(), 2);

    DataItem *named = object("table", "NAMED");
    // The body reads the variable named in param while it is being evaluated, so it gives NAMED
    // only if the item was stored beforehand.
    q->execute(named);
    EXPECT_EQ(w->property("seen").toString(), "NAMED");
    QStringList log = macroLog();
    EXPECT_EQ(log.first(), "MacroScript::execute(DataItem*) param=level\n");
    EXPECT_TRUE(log.contains("MacroScript::execute(DataItem*) param=it\n"));

    QSignalSpy rDone(r, SIGNAL(done()));
    r->execute(3);
    r->execute(named);
    EXPECT_EQ(rDone.count(), 2);
    // Without a param attribute there is no name to store under. Both runs finish, and the item
    // has no key beyond id and param.
    EXPECT_EQ(r->DataItem::properties().keys(), QStringList({"id", "param"}));
}

// Adds a report full of Lua scripts to the fixture. The scripts share the Lua state of the macro,
// so one of them can set a global that another script or the test itself reads.
class TamTest : public ReportTest
{
protected:
    MacroReportView *openTam()
    {
        // count gives counter a start through "or 0", as the global is nil before the first run.
        // syntax fails to parse, fails and silent fail while running, and content has its text
        // inside the element instead of the value attribute.
        return open("<report>"
                    "<tamscript id=\"count\" value=\"counter = (counter or 0) + 1\"/>"
                    "<tamscript id=\"copy\" value=\"copied = counter\"/>"
                    "<tamscript id=\"syntax\" value=\"x = = 1\"/>"
                    "<tamscript id=\"fails\" value=\"error('boom')\"/>"
                    "<tamscript id=\"silent\" value=\"error()\"/>"
                    "<tamscript id=\"content\">ran = 1</tamscript>"
                    "<tamscript id=\"param\" param=\"level\" value=\"p = 1\"/>"
                    "</report>");
    }

    TamScript *tam(const char *id) { return qobject_cast<TamScript *>(report->findObject(id, nullptr)); }

    // Reads a global number, with -1 standing for nil so that an unset global differs from 0. The
    // value pushed by lua_getglobal() is popped again, which the stack check in the next test
    // needs.
    double global(const char *name)
    {
        lua_State *state = macro->luaState();
        lua_getglobal(state, name);
        const double value = lua_isnil(state, -1) ? -1 : lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }
};

TEST_F(TamTest, TamElementsShareTheMacrosGlobalsAndLeaveTheStackWhereItWas)
{
    openTam();
    ASSERT_NE(macro->luaState(), nullptr);
    lua_State *state = macro->luaState();
    // A run that left a single value behind would raise the stack by 1000 over the loop, so even a
    // small leak shows.
    const int top = lua_gettop(state);
    QSignalSpy done(tam("count"), SIGNAL(done()));
    CerrCapture errors;
    for (int i = 0; i < 1000; ++i)
        tam("count")->execute();
    tam("copy")->execute();
    EXPECT_EQ(done.count(), 1000);
    EXPECT_EQ(global("counter"), 1000);
    EXPECT_EQ(global("copied"), 1000);
    EXPECT_EQ(lua_gettop(state), top);
    EXPECT_EQ(errors.text(), "");
}

TEST_F(TamTest, ParseAndRunErrorsGoToStandardErrorAndContentRunsNoLua)
{
    openTam();
    // The last field counts done() signals: a chunk that does not parse stops before sending one,
    // a chunk that fails while running still sends it. error() without a value has no message, so
    // Unknown Error takes its place. Lua in the element's content is not run, but done() is sent.
    struct Case {
        const char *id;
        const char *errorStart;
        int done;
    } cases[] = {
        {"syntax", "<b>lua parse failure: </b>[string \"macro script\"]:1:", 0},
        {"fails", "<b>lua execution failure: </b>[string \"macro script\"]:1: boom\n", 1},
        {"silent", "<b>lua execution failure: </b>Unknown Error\n", 1},
        {"content", "", 1},
    };
    for (const Case &each : cases) {
        QSignalSpy done(tam(each.id), SIGNAL(done()));
        CerrCapture errors;
        tam(each.id)->execute();
        // One line: the engine's own parse of the chunk reports nothing.
        const QStringList lines = errors.text().split('\n', Qt::SkipEmptyParts);
        if (QString(each.errorStart).isEmpty()) {
            EXPECT_EQ(errors.text(), "") << each.id;
        } else {
            ASSERT_EQ(lines.size(), 1) << each.id << ": " << errors.text().toStdString();
            // split() took the line end away, so it is put back for the starts that include one;
            // those have to match the whole line. The syntax case gives the beginning and leaves
            // the parser's wording open.
            EXPECT_TRUE((lines[0] + "\n").startsWith(each.errorStart)) << each.id << ": " << lines[0].toStdString();
        }
        EXPECT_FALSE(errors.text().contains("unballanced")) << each.id;
        EXPECT_EQ(done.count(), each.done) << each.id;
    }
    EXPECT_EQ(global("ran"), -1);

    TamScript *param = tam("param");
    param->execute(7);
    EXPECT_EQ(param->QObject::property("level"), QVariant(7));
    EXPECT_EQ(global("p"), 1);
    EXPECT_EQ(QByteArray(param->slotSignature("executenot(bool)")), "1executenot(bool)");
    EXPECT_EQ(QByteArray(param->signalSignature("done")), "2done()");
}

// ---------------------------------------------------------------- escaping

TEST_F(ReportTest, OutsideValuesAreEscapedForWhereTheyLandOrRefused)
{
    // What happens to a name depends on where it lands. Inside a quoted part, the quote of that
    // kind is doubled and the other kind is left alone. Outside quotes the name has to be a number
    // or an identifier, with dots and quoted parts allowed, or else evalSql() refuses. An
    // apostrophe in a comment opens no string: after -- don't, the name on the next line still
    // counts as unquoted. A line break in a name would end a -- comment, so that one is refused as
    // well. An empty name is accepted.
    struct Case {
        const char *name;
        const char *xml; // "V" stands for the spliced name
        const char *sql; // null: refused
    } cases[] = {
        {"O'Hara", "select * from t where n = 'V'", "select * from t where n = 'O''Hara'"},
        {"O'Hara", "select 'it''s', 'V'", "select 'it''s', 'O''Hara'"},
        {"a\"b", "select * from \"V\"", "select * from \"a\"\"b\""},
        {"it's", "select * from \"V\"", "select * from \"it's\""},
        {"SALES.ORDERS", "select * from V", "select * from SALES.ORDERS"},
        {"\"Odd name\".T_1", "select * from V", "select * from \"Odd name\".T_1"},
        {"-12.5", "select V", "select -12.5"},
        {"x; drop table y", "select * from V", nullptr},
        {"a b", "select * from V", nullptr},
        {"x'; drop table y; --", "select * from V", nullptr},
        {"1; drop table y", "-- don't\nselect V", nullptr},
        {"O'Hara", "/* it's */ select 'V'", "/* it's */ select 'O''Hara'"},
        {"x\ndrop table y", "select 1 -- V", nullptr},
        {"", "select * from V", "select * from "},
    };
    for (const Case &each : cases) {
        const QList<DataItem *> selection{object("table", each.name)};
        open("<report/>", selection);
        // The SQL is escaped before V is replaced, because the replacement is markup that has to
        // stay an element. A case may not use a capital V for anything else, as each one is
        // replaced.
        QString xml = QString("<e>%1</e>").arg(QString(each.xml).toHtmlEscaped());
        xml.replace("V", "<value objectname=\"table\" property=\"name\"/>");
        QDomDocument document;
        const QDomElement element = parse(document, xml);
        QString sql;
        EXPECT_EQ(report->evalSql(element, nullptr, &sql), each.sql != nullptr) << each.xml << " / " << each.name;
        if (each.sql) {
            EXPECT_EQ(sql, QString(each.sql)) << each.xml;
        }
    }

    // Script text is stricter than SQL: quotes around the place do not let more through, and a
    // name passes when it is a number or a dotted identifier, which may contain $ and #. 1-2 is
    // neither, so it is refused.
    struct ScriptCase {
        const char *name;
        bool accepted;
    } scriptCases[] = {
        {"SALES.ORDERS", true}, {"T_1$#", true}, {"-1.5", true}, {"42", true},
        {"O'Hara", false},      {"a b", false},  {"x; y", false}, {"1-2", false},
    };
    for (const ScriptCase &each : scriptCases) {
        const QList<DataItem *> selection{object("table", each.name)};
        open("<report/>", selection);
        QDomDocument document;
        const QDomElement element =
            parse(document, "<e>x = '<value objectname=\"table\" property=\"name\"/>'</e>");
        QString script;
        EXPECT_EQ(report->evalScript(element, nullptr, &script), each.accepted) << each.name;
    }
}

} // namespace
