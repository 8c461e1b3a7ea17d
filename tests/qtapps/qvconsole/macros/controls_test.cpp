// Macro report controls without a server: the widget factory over a report
// of every type, the report's event slots driven through QTest, the value
// rules of the seven form controls, combo fills and drill-down, slider
// attributes, line-edit validators, the name tables, the group containers
// and the dockable view.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QDomDocument>
#include <QGridLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace controls_detail {

// An item with these values and, when rows are given, these rows below it.
DataItem *itemOf(const QStringList &values, const QList<QStringList> &rows = {})
{
    // The caller owns the item returned; the tests put it in a unique_ptr, give it to a job as its
    // results or delete it themselves.
    auto *item = new DataItem;
    QList<QVariant> own;
    // Values are stored as text, so a "7" reaches a control as a string and the control has to
    // convert it.
    for (const QString &value : values)
        own << value;
    item->setValues(own);
    // The recursive call passes no rows, so the tree ends one level down. itemOf({"C"}, {{"42"}})
    // makes a root that holds "C" and one child that holds "42".
    for (const QStringList &row : rows)
        item->appendChild(itemOf(row));
    return item;
}

// The fixture owns one macro, one report view and one dock at a time, and the fake host that
// records what they log. The views are built with a raw pointer to the macro, so the macro has to
// be replaced or destroyed after them. Reverse member order gives that at the end of a test: dock,
// report, macro, then host.
class Controls : public ::testing::Test
{
protected:
    // The host is installed before a report is opened, so what the building itself logs is
    // recorded too.
    void SetUp() override { setMacroHost(&host); }
    void TearDown() override
    {
        // The views go while the host is still installed; after setMacroHost(nullptr) there is no
        // fake host left for anything their destruction might ask of it. The macro outlives them
        // until the fixture itself is destroyed.
        dock.reset();
        report.reset();
        setMacroHost(nullptr);
    }

    // A debug report whose report element is given.
    MacroReportView *open(const QString &reportXml, bool debug = true)
    {
        // The old view points to the old macro, so it is destroyed before the assignment below
        // frees that macro.
        report.reset();
        macro = std::make_unique<Macro>();
        EXPECT_TRUE(macro->loadText("/m/c.xml", QString("<qv7macro type=\"objectaction\"%1><actiontext>Load "
                                                        "monitor</actiontext>%2</qv7macro>")
                                                    .arg(debug ? " debug=\"true\"" : "", reportXml)));
        // No parent is given, so the unique_ptr is the sole owner of the view.
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), nullptr);
        return report.get();
    }

    // Like open, but with the larger report from the fixture file. A failed load is recorded with
    // EXPECT because ASSERT works just in functions that return void, and this one returns a
    // pointer.
    MacroReportView *openFixture()
    {
        report.reset();
        macro = std::make_unique<Macro>();
        EXPECT_TRUE(macro->load(QV_FIXTURES "/macros/controls_report.xml"));
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), nullptr);
        return report.get();
    }

    // A missing id and a widget of another class both end as null here, and both are recorded as a
    // failure that shows the id. The test goes on after that, so callers that use several results
    // assert them before the first dereference. Where null is the expected answer, tests call
    // findWidget directly.
    template <typename T> T *find(const char *id)
    {
        auto *found = qobject_cast<T *>(report->findWidget(id, nullptr));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    // The entries written to the "macro" tab since the last call.
    QStringList macroLog()
    {
        // An entry is the tab name, a bar and the text. The first six characters, "macro|", are
        // cut off and so is the last character; an expected text that still ends in a newline
        // therefore comes from an entry with one more character behind it. Entries of the "macros"
        // tab do not pass the test, as their sixth character is an "s" and not the bar.
        QStringList lines;
        // as_const keeps the range loop from detaching the shared list.
        for (const QString &line : std::as_const(host.logs)) {
            if (line.startsWith("macro|"))
                lines << line.mid(6).chopped(1);
        }
        // The whole log is emptied, other tabs included. A test that wants the "macros|" entries
        // has to read host.logs before it calls this.
        host.logs.clear();
        return lines;
    }

    FakeHost host;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
    std::unique_ptr<MacroDockableView> dock;
};

// ---------------------------------------------------------------- factory

TEST_F(Controls, TheFactoryBuildsEveryTypeOfAFixtureReport)
{
    // The test compares the report built from the fixture file with values written out below, so a
    // change to that file has to be repeated here.
    openFixture();
    QStringList connects;
    // Building may log other things as well; connections and failures are kept, and the list below
    // thus also proves that no connection failed.
    for (const QString &line : macroLog()) {
        if (line.startsWith("connect(") || line.startsWith("FAIL"))
            connects << line;
    }
    // Order and spelling are compared to the letter, including that the button's entry ends
    // without a newline while the others have one. The digits in the signatures are the codes Qt's
    // own macros put in front: 2 for a signal, 1 for a slot.
    EXPECT_EQ(connects,
              QStringList({"connect(PushButton[btn], SIGNAL(2clicked(MacroButton*)), report, "
                           "SLOT(1onClicked(MacroButton*))",
                           "connect(CheckBox[chk], SIGNAL(2stateChanged(MacroCheckBox*,int)), report, "
                           "SLOT(1onStateChanged(MacroCheckBox*,int))\n",
                           "connect(RadioButton[r1], SIGNAL(2toggled(MacroRadioButton*,bool)), report, "
                           "SLOT(1onToggled(MacroRadioButton*,bool))\n",
                           "connect(RadioButton[r2], SIGNAL(2toggled(MacroRadioButton*,bool)), report, "
                           "SLOT(1onToggled(MacroRadioButton*,bool))\n",
                           "connect(ComboxBox[cmb], SIGNAL(2activated(MacroComboBox*,int)), report, "
                           "SLOT(1onActivated(MacroComboBox*,int))\n",
                           "connect(Slider[sld], SIGNAL(2valueChanged(MacroSlider*,int)), report, "
                           "SLOT(1onValueChanged(MacroSlider*,int))\n"}));

    // Classes, texts and initial states.
    auto *lbl = find<MacroLabel>("lbl");
    auto *btn = find<MacroButton>("btn");
    auto *chk = find<MacroCheckBox>("chk");
    auto *r1 = find<MacroRadioButton>("r1");
    auto *r2 = find<MacroRadioButton>("r2");
    auto *cmb = find<MacroComboBox>("cmb");
    auto *sld = find<MacroSlider>("sld");
    auto *edt = find<MacroLineEdit>("edt");
    auto *radios = find<GroupWidget>("radios");
    auto *column = find<GroupWidget>("column");
    auto *grp = find<GroupBoxWidget>("grp");
    // From here on the pointers are used freely, so one missing control ends the test instead of
    // crashing it.
    ASSERT_TRUE(lbl && btn && chk && r1 && r2 && cmb && sld && edt && radios && column && grp);
    EXPECT_EQ(lbl->text(), "Total");
    EXPECT_EQ(lbl->property("id").toString(), "lbl");
    EXPECT_EQ(btn->text(), "Run");
    EXPECT_EQ(chk->text(), "Archive");
    EXPECT_TRUE(chk->isChecked());
    EXPECT_TRUE(r1->isChecked());
    EXPECT_FALSE(r2->isChecked());
    EXPECT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(2), "c");
    EXPECT_EQ(sld->orientation(), Qt::Horizontal);
    EXPECT_EQ(sld->minimum(), -10);
    EXPECT_EQ(edt->text(), "abc");
    // The assertion on the dynamic type is what allows the static_cast in the next statement.
    ASSERT_NE(dynamic_cast<const RegExpValidator *>(edt->validator()), nullptr);
    EXPECT_EQ(static_cast<const RegExpValidator *>(edt->validator())->pattern(), "[A-Z]{2}\\d+");
    EXPECT_EQ(grp->title(), "Options");
    // An id the report does not hold gives null for both lookups. find would count that null as a
    // failure, so it is not used here.
    EXPECT_EQ(report->findWidget("never", nullptr), nullptr);
    EXPECT_EQ(report->findObject("ignored", nullptr), nullptr);

    // Sizes and style.
    EXPECT_EQ(lbl->minimumWidth(), 120);
    EXPECT_EQ(lbl->styleSheet(), "color: red");
    // Equal minimum and maximum widths make the button's width fixed, while its height just has an
    // upper limit.
    EXPECT_EQ(btn->minimumWidth(), 90);
    EXPECT_EQ(btn->maximumWidth(), 90);
    EXPECT_EQ(btn->maximumHeight(), 28);

    // Grid cells and spans of the report.
    QGridLayout *grid = report->gridLayout();
    auto cell = [](QGridLayout *in, QWidget *widget) {
        // A widget that is not in the layout has index -1, and getItemPosition then leaves its
        // outputs alone. Starting from -1 makes such a widget show up as {-1, -1, -1, -1}, which
        // no expected cell equals.
        int row = -1, column = -1, rows = -1, columns = -1;
        in->getItemPosition(in->indexOf(widget), &row, &column, &rows, &columns);
        return QList<int>({row, column, rows, columns});
    };
    // Read as row, column, row span and column span: the radio group starts at row 1, column 0,
    // and is one row high and three columns wide.
    EXPECT_EQ(cell(grid, radios), QList<int>({1, 0, 1, 3}));
    EXPECT_EQ(cell(grid, grp), QList<int>({2, 1, 1, 2}));
    // Just the direct children count here; what sits in the groups belongs to the groups' own
    // layouts.
    EXPECT_EQ(grid->count(), 7);

    // Box stretch and alignment values, and the stretch that makes no widget.
    auto *hbox = qobject_cast<QHBoxLayout *>(radios->layout());
    ASSERT_NE(hbox, nullptr);
    // The count takes in the stretch, which is a layout item without a widget. That is why the
    // indexes below skip from the radio button over the spacer at 2 to the picture at 3.
    ASSERT_EQ(hbox->count(), 6);
    EXPECT_EQ(hbox->itemAt(0)->widget(), r1);
    EXPECT_NE(hbox->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(hbox->stretch(2), 0);
    auto *img = find<QLabel>("img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(hbox->stretch(3), 2);
    // Alignments are compared as raw Qt::Alignment bits: 0x2 is AlignRight, 0 is no alignment, and
    // 0x84 is AlignVCenter (0x80) together with AlignHCenter (0x4).
    EXPECT_EQ(int(hbox->itemAt(3)->alignment()), 0x2);
    EXPECT_EQ(hbox->stretch(4), 0);
    EXPECT_EQ(int(hbox->itemAt(4)->alignment()), 0);
    EXPECT_EQ(int(hbox->itemAt(5)->alignment()), 0x84);
    EXPECT_EQ(img->text(), "");
    // The size shows that the picture was really found and loaded: a picture that cannot be read
    // gives a null pixmap of size 0 by 0.
    EXPECT_EQ(img->pixmap().size(), QSize(24, 16));
    auto *vbox = qobject_cast<QVBoxLayout *>(column->layout());
    ASSERT_NE(vbox, nullptr);
    EXPECT_EQ(vbox->count(), 4);
    EXPECT_EQ(vbox->itemAt(1)->widget(), sld);

    // The group box's grid: server and user names (none without a
    // connection), a meter, and the placeholder for a type the console does
    // not know.
    auto *inner = qobject_cast<QGridLayout *>(grp->layout());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->count(), 3);
    auto *srv = find<QLabel>("srv");
    ASSERT_NE(srv, nullptr);
    // The exact class name is compared because the cast in find would accept a class derived from
    // QLabel as well. QByteArray makes it a comparison of contents; two plain char pointers would
    // be compared by address.
    EXPECT_EQ(QByteArray(srv->metaObject()->className()), "QLabel");
    EXPECT_EQ(srv->text(), "");
    EXPECT_EQ(QByteArray(report->findWidget("mtr", nullptr)->metaObject()->className()), "MacroMeterWidget");
    QWidget *placeholder = report->findWidget("odd", nullptr);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(QByteArray(placeholder->metaObject()->className()), "QWidget");
    // The colour in the palette is painted just when autoFillBackground is on, so both are
    // checked.
    EXPECT_EQ(placeholder->palette().color(placeholder->backgroundRole()), QColor(Qt::blue));
    EXPECT_TRUE(placeholder->autoFillBackground());
    EXPECT_EQ(cell(inner, report->findWidget("mtr", nullptr)), QList<int>({1, 0, 1, 2}));
    EXPECT_EQ(report->findWidget("mtr", nullptr)->maximumHeight(), 20);
    EXPECT_EQ(report->findWidget("odd", nullptr)->minimumHeight(), 12);
}

// A picture file that cannot be found does not cost the widget: the label is built and can be
// looked up by its id, but has neither text nor pixmap.
TEST_F(Controls, AMissingPictureLeavesTheImageLabelEmpty)
{
    open("<report><widget type=\"image\" id=\"i\" file=\"none/x.png\"/></report>");
    auto *image = find<QLabel>("i");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->text(), "");
    EXPECT_TRUE(image->pixmap().isNull());
}

TEST_F(Controls, AHandlerWithoutIdAndARefusedConnectionAreLogged)
{
    // Two handlers on one button make two connections, each with its own entry. Without an id the
    // brackets in the entry stay empty.
    open("<report><widget type=\"button\">Raw<onclick target=\"x\" property=\"text\"/>"
         "<onclick target=\"x\" property=\"text\"/></widget></report>");
    EXPECT_EQ(macroLog(), QStringList({"connect(PushButton[], SIGNAL(2clicked(MacroButton*)), report, "
                                       "SLOT(1onClicked(MacroButton*))",
                                       "connect(PushButton[], SIGNAL(2clicked(MacroButton*)), report, "
                                       "SLOT(1onClicked(MacroButton*))"}));
    // The same element kept apart from the report's table: Qt refuses it.
    MacroReportView other(macro.get(), {}, nullptr, QDomElement());
    // Making the second view may log too, so the log is emptied before the part that is compared.
    macroLog();
    // The name a handler is connected to is looked up in this table. The row inserted leads to a
    // slot the class does not have, which makes QObject::connect fail while the rest of the path
    // stays as usual.
    other.slotTable.insert("onClicked(MacroButton*)", "1noSuchSlot(MacroButton*)");
    QDomDocument document;
    document.setContent(QString("<widget type=\"button\" id=\"b\"><onclick/></widget>"));
    // createWidget is called directly with an element from a separate document, so the view needs
    // no report element of its own.
    other.createWidget(document.documentElement(), &other, other.gridLayout());
    // A failure is an entry of its own in front of the connection it belongs to. The text logged
    // is the signature taken from the table, not the one the handler asked for.
    EXPECT_EQ(macroLog(), QStringList({"FAIL: ", "connect(PushButton[b], SIGNAL(2clicked(MacroButton*)), report, "
                                                 "SLOT(1noSuchSlot(MacroButton*))"}));
}

// ---------------------------------------------------------------- events

TEST_F(Controls, ControlEventsSetTheirTargetsWithTheirLogEntries)
{
    openFixture();
    // QTest clicks the middle of a widget, so the report gets a size and is shown, which makes its
    // layouts give the controls real places.
    report->resize(700, 500);
    report->show();
    auto *lbl = find<MacroLabel>("lbl");
    auto *btn = find<MacroButton>("btn");
    auto *chk = find<MacroCheckBox>("chk");
    auto *r2 = find<MacroRadioButton>("r2");
    auto *cmb = find<MacroComboBox>("cmb");
    auto *sld = find<MacroSlider>("sld");
    auto *edt = find<MacroLineEdit>("edt");
    auto *note = find<MacroLineEdit>("note");
    ASSERT_TRUE(lbl && btn && chk && r2 && cmb && sld && edt && note);
    // The entries from building are dropped; from here on each comparison sees just what its own
    // step caused.
    macroLog();

    // One click has two effects, the label's text and the id property of the report itself. The
    // log comparison shows an entry for the click and for the label, and none for the report's
    // property.
    QTest::mouseClick(btn, Qt::LeftButton);
    EXPECT_EQ(lbl->text(), "clicked");
    EXPECT_EQ(report->property("id").toString(), "pressed");
    EXPECT_EQ(macroLog(), QStringList({"Button[btn] (Run) clicked\n", "QWidget[lbl].text=clicked\n"}));

    // The box starts checked in the fixture, so the first click unchecks it. The numbers logged
    // are Qt's check states: 0 unchecked, 1 partially checked, 2 checked.
    QTest::mouseClick(chk, Qt::LeftButton);
    EXPECT_EQ(lbl->toolTip(), "off");
    EXPECT_TRUE(lbl->isHidden()); // toggled(bool) reached setShown(bool)
    QTest::mouseClick(chk, Qt::LeftButton);
    EXPECT_EQ(lbl->toolTip(), "on");
    EXPECT_FALSE(lbl->isHidden());
    chk->setTristate(true);
    // State 1 takes the unchecked value: the tool tip goes back to "off". Of the three states,
    // just 2 gives "on".
    chk->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(lbl->toolTip(), "off");
    EXPECT_EQ(macroLog(), QStringList({"CheckBox[chk] (Archive) state changed to 0\n", "QWidget[lbl].toolTip=off\n",
                                       "CheckBox[chk] (Archive) state changed to 2\n", "QWidget[lbl].toolTip=on\n",
                                       "CheckBox[chk] (Archive) state changed to 1\n", "QWidget[lbl].toolTip=off\n"}));

    // Checking the second radio button makes Qt uncheck the first, so both report a toggle. Their
    // order is left open; what is fixed is that the property entry follows directly on the second
    // button's own entry.
    QTest::mouseClick(r2, Qt::LeftButton);
    EXPECT_TRUE(r2->isChecked());
    EXPECT_EQ(report->findWidget("radios", nullptr)->objectName(), "second");
    QStringList radioLog = macroLog();
    EXPECT_TRUE(radioLog.contains("RadioButton[r1] (First) toggled")) << radioLog.join("|").toStdString();
    EXPECT_EQ(radioLog.indexOf("RadioButton[r2] (Second) toggled") + 1, radioLog.indexOf("QWidget[radios].objectname=second\n"))
        << radioLog.join("|").toStdString();
    // Two toggles and one property set make three entries.
    EXPECT_EQ(radioLog.size(), 3) << radioLog.join("|").toStdString(); // the unchecked one sets nothing

    // A handler without a value: the chosen entry's text; the Qt 4 text
    // signal reached the other line edit too.
    cmb->setFocus();
    // A key press counts as a choice by the user, which is what makes QComboBox emit activated;
    // setting the index from code would not. One step down leads from entry 0 to entry 1, "b".
    QTest::keyClick(cmb, Qt::Key_Down);
    EXPECT_EQ(cmb->currentIndex(), 1);
    EXPECT_EQ(edt->text(), "b");
    EXPECT_EQ(note->text(), "b");
    // The log has one property entry, for "edt". The text in "note" came over a direct
    // signal-to-slot connection, which writes no entry.
    EXPECT_EQ(macroLog(), QStringList({"ComboBox[cmb] activated index=1\n", "QWidget[edt].text=b\n"}));
}

TEST_F(Controls, SliderMovesAndContextMenuItemsRunThroughTheReport)
{
    openFixture();
    auto *lbl = find<MacroLabel>("lbl");
    auto *btn = find<MacroButton>("btn");
    auto *sld = find<MacroSlider>("sld");
    ASSERT_TRUE(lbl && btn && sld);
    macroLog();

    // The range is -10 to 10 and the slider starts at 0, so one key press moves it to 1. The
    // handler hands the new number on as text.
    sld->setFocus();
    QTest::keyClick(sld, Qt::Key_Right);
    EXPECT_EQ(sld->value(), 1);
    EXPECT_EQ(lbl->text(), "1");
    EXPECT_EQ(macroLog(), QStringList({"Slider[sld] value changed to 1\n", "QWidget[lbl].text=1\n"}));

    // The actions are triggered on the menu object itself. Opening the menu would need real user
    // input to close it again.
    QMenu *menu = btn->contextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(btn->contextMenuPolicy(), Qt::CustomContextMenu);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(lbl->text(), "reset");
    // An item without a value falls back to the button's own handler.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(lbl->text(), "clicked");
    // The second item ends with the button's handler having run, yet there is no "clicked" entry:
    // the handler is used without a click of the button.
    EXPECT_EQ(macroLog(), QStringList({"MacroWidget::actionTriggered() name=Reset\n", "QWidget[lbl].text=reset\n",
                                       "MacroWidget::actionTriggered() name=Again\n", "QWidget[lbl].text=clicked\n"}));
}

TEST_F(Controls, ASlidersContextMenuItemsRunLikeThoseOfOtherControls)
{
    // The slider has no handler for value changes here. The menu item brings its own target,
    // property and value, so it can run without one.
    open("<report><widget type=\"label\" id=\"t\"/><widget type=\"slider\" id=\"s\"><menu>"
         "<menuitem name=\"Top\" target=\"t\" property=\"text\" value=\"top\"/></menu></widget></report>");
    auto *slider = find<MacroSlider>("s");
    ASSERT_EQ(slider->contextMenu()->actions().size(), 1);
    slider->contextMenu()->actions().at(0)->trigger();
    EXPECT_EQ(find<MacroLabel>("t")->text(), "top");
}

TEST_F(Controls, HandlersThatNameNothingOnlyLogAndUndeclaredPropertiesFail)
{
    // What each control is for: c1 names no property, c2 names a target that does not exist and c3
    // has an empty property, so these three log their state change and set nothing. c4 names a
    // property the label does not declare. c5 and the slider aim at a grid group, which is a plain
    // container and not a macro control, and do reach it.
    open("<report>"
         "<widget type=\"label\" id=\"t\" row=\"0\"/><widget type=\"grid\" id=\"g\" row=\"1\"/>"
         "<widget type=\"checkbox\" id=\"c1\"><onstatechange target=\"t\" checkedvalue=\"x\"/></widget>"
         "<widget type=\"checkbox\" id=\"c2\"><onstatechange target=\"none\" property=\"text\"/></widget>"
         "<widget type=\"checkbox\" id=\"c3\"><onstatechange target=\"t\" property=\"\" checkedvalue=\"x\"/></widget>"
         "<widget type=\"checkbox\" id=\"c4\"><onstatechange target=\"t\" property=\"colour\" checkedvalue=\"x\"/></widget>"
         "<widget type=\"checkbox\" id=\"c5\"><onstatechange target=\"g\" property=\"objectname\" checkedvalue=\"named\"/></widget>"
         "<widget type=\"slider\" id=\"s\"><onvaluechanged target=\"g\" property=\"objectname\"/></widget>"
         "<widget type=\"combobox\" id=\"k\"><onactivated target=\"t\" property=\"\"/></widget>"
         "</report>");
    macroLog();
    // Each box starts unchecked, so setChecked(true) causes exactly one state change, to 2.
    for (const char *id : {"c1", "c2", "c3", "c4", "c5"})
        find<MacroCheckBox>(id)->setChecked(true);
    // QObject::setProperty returns false for a name the class does not declare but still keeps the
    // value as a dynamic property. That is why the value can be read back although the log has a
    // "FAIL: " entry for it.
    EXPECT_EQ(report->findWidget("t", nullptr)->property("colour").toString(), "x");
    EXPECT_EQ(macroLog(), QStringList({"CheckBox[c1] () state changed to 2\n", "CheckBox[c2] () state changed to 2\n",
                                       "CheckBox[c3] () state changed to 2\n", "CheckBox[c4] () state changed to 2\n",
                                       "FAIL: ", "QWidget[t].colour=x\n", "CheckBox[c5] () state changed to 2\n",
                                       "QWidget[g].objectname=named\n"}));
    find<MacroSlider>("s")->setValue(7);
    EXPECT_EQ(report->findWidget("g", nullptr)->objectName(), "7");
    macroLog();
    // An empty property is not checked for combo boxes: the set is tried.
    QMetaObject::invokeMethod(find<MacroComboBox>("k"), "onActivated", Q_ARG(int, 0));
    EXPECT_EQ(macroLog(), QStringList({"ComboBox[k] activated index=0\n", "FAIL: ", "QWidget[t].=\n"}));
}

TEST_F(Controls, WithDebuggingOffEventsWorkAndNothingIsLogged)
{
    // The last argument leaves the debug attribute out of the macro. The log is not emptied before
    // the check, so it covers the building of the report as well as the click.
    open("<report><widget type=\"label\" id=\"t\"/><widget type=\"button\" id=\"b\">Go"
         "<onclick target=\"t\" property=\"text\" value=\"done\"/></widget></report>",
         false);
    find<MacroButton>("b")->click();
    EXPECT_EQ(find<MacroLabel>("t")->text(), "done");
    EXPECT_EQ(host.logs, QStringList());
}

// ---------------------------------------------------------------- value rules

TEST_F(Controls, TheButtonRuleChecksUnchecksOrCaptions)
{
    // Both radio buttons are needed: the second gives the first a neighbour to be exclusive with.
    open("<report><widget type=\"checkbox\" id=\"c\">Caption</widget><widget type=\"button\" id=\"b\">Push</widget>"
         "<widget type=\"radiobutton\" id=\"r1\" selected=\"1\">One</widget><widget type=\"radiobutton\" id=\"r2\"/>"
         "</report>");
    auto *box = find<MacroCheckBox>("c");
    // A value of "true" in either case, or a positive number such as "1" or "12", checks the box
    // and leaves its caption alone. "false" and "0" uncheck it and become the caption too. "yes"
    // and the empty text leave a checked box checked and become the caption, and "-3" becomes the
    // caption without checking the box.
    struct Case {
        const char *value;
        bool startChecked, checked;
        const char *text;
    } cases[] = {
        {"true", false, true, "Caption"}, {"TRUE", false, true, "Caption"}, {"1", false, true, "Caption"},
        {"12", false, true, "Caption"},   {"false", true, false, "false"},  {"0", true, false, "0"},
        {"yes", true, true, "yes"},       {"-3", false, false, "-3"},       {"", true, true, ""},
    };
    for (const Case &c : cases) {
        // Caption and state are put back before each case, so an expected "Caption" means that the
        // update did not touch the text.
        box->setText("Caption");
        box->setChecked(c.startChecked);
        std::unique_ptr<DataItem> item(itemOf({c.value}));
        box->update(item.get());
        EXPECT_EQ(box->isChecked(), c.checked) << c.value;
        EXPECT_EQ(box->text(), c.text) << c.value;
    }
    // A push button cannot be checked: only captions change.
    auto *button = find<MacroButton>("b");
    // This loop has to come before the next one, which overwrites the caption "Push" that it
    // relies on.
    for (const char *value : {"true", "TRUE", "5"}) {
        std::unique_ptr<DataItem> item(itemOf({value}));
        button->update(item.get());
        EXPECT_EQ(button->text(), "Push") << value;
    }
    for (const char *value : {"OK", "false", "0"}) {
        std::unique_ptr<DataItem> item(itemOf({value}));
        button->update(item.get());
        EXPECT_EQ(button->text(), value);
    }
    // Qt keeps the checked one of exclusive radio buttons checked.
    auto *r1 = find<MacroRadioButton>("r1");
    // The request to uncheck is refused by Qt, but the caption part of the rule still applies, so
    // the button stays checked and reads "false".
    std::unique_ptr<DataItem> off(itemOf({"false"}));
    r1->update(off.get());
    EXPECT_TRUE(r1->isChecked());
    EXPECT_EQ(r1->text(), "false");
}

TEST_F(Controls, FirstValueAndFirstCellRules)
{
    open("<report><widget type=\"label\" id=\"l\">Start</widget><widget type=\"slider\" id=\"s\"/>"
         "<widget type=\"lineedit\" id=\"e\">Start</widget></report>");
    auto *label = find<MacroLabel>("l");
    auto *slider = find<MacroSlider>("s");
    auto *edit = find<MacroLineEdit>("e");
    // With rows, the first cell of the first row wins and the item's own values are ignored: {"A",
    // "B"} over {"a", "b"} gives "a". Without rows the item's first value is taken. A first row
    // with no cells changes nothing and does not fall back to "A". The text "(null)" is shown as
    // it stands.
    struct Case {
        QStringList values;
        QList<QStringList> rows;
        const char *text; // null: unchanged
    } cases[] = {
        {{"A", "B"}, {{"a", "b"}, {"c", "d"}}, "a"},
        {{"LABEL"}, {}, "LABEL"},
        {{"x", "y"}, {}, "x"},
        {{"A"}, {{}}, nullptr},
        {{}, {}, nullptr},
        {{"A"}, {{"(null)", "z"}}, "(null)"},
    };
    for (const Case &c : cases) {
        // The same start text in both controls makes an update that did nothing visible as
        // "Start".
        label->setText("Start");
        edit->setText("Start");
        std::unique_ptr<DataItem> item(itemOf(c.values, c.rows));
        label->update(item.get());
        edit->update(item.get());
        EXPECT_EQ(label->text(), c.text ? c.text : "Start") << c.values.join(',').toStdString();
        EXPECT_EQ(edit->text(), c.text ? c.text : "Start") << c.values.join(',').toStdString();
    }
    // The first cell of the first row is "7"; the second cell and the second row do not matter.
    std::unique_ptr<DataItem> seven(itemOf({"N"}, {{"7", "x"}, {"9"}}));
    slider->update(seven.get());
    EXPECT_EQ(slider->value(), 7);
    // Text that is no number moves the slider to 0. It stood at 7 before, so this is a real change
    // and not an update that was skipped.
    std::unique_ptr<DataItem> word(itemOf({"abc"}));
    slider->update(word.get());
    EXPECT_EQ(slider->value(), 0);

    // Two ways for a model to have no first cell: no rows at all, and three rows without columns.
    // Both leave the label as it was. The third model is filled at (0,0) and (1,1), so a wrong
    // cell would give "9" or nothing.
    QStandardItemModel empty, noColumns(3, 0), model(2, 2);
    model.setData(model.index(0, 0), "7");
    model.setData(model.index(1, 1), "9");
    label->setText("Start");
    label->update(&empty);
    label->update(&noColumns);
    EXPECT_EQ(label->text(), "Start");
    label->update(&model);
    EXPECT_EQ(label->text(), "7");
    slider->update(&empty);
    EXPECT_EQ(slider->value(), 0);
    slider->update(&model);
    EXPECT_EQ(slider->value(), 7);

    // A finished job: rows to the control; neither rows nor error, nothing.
    SQLProcessorJob job;
    // "C" stands for the column heading and "42" for the single row, so the label takes the cell
    // and not the heading.
    job.results = itemOf({"C"}, {{"42"}});
    label->update(&job);
    EXPECT_EQ(label->text(), "42");
    SQLProcessorJob none;
    label->update(&none);
    EXPECT_EQ(label->text(), "42");
    SQLProcessorJob failed;
    // The job carries results as well as the error flag. The label keeps "42", so the flag decides
    // before the results are looked at.
    failed.errored = true;
    failed.results = itemOf({"no"});
    label->update(&failed);
    EXPECT_EQ(label->text(), "42");
}

// ---------------------------------------------------------------- combo box

TEST_F(Controls, ComboFillsAndActivations)
{
    // Without rows the item's own values become the entries. With rows, the attribute col picks
    // one cell of each row; without it, or with a column the rows do not have such as 5, the cells
    // of all rows are strung together. "abc" is no number and acts as column 0. The index
    // attribute sets the current entry, and an empty one gives 0.
    struct Case {
        const char *attributes;
        QStringList values;
        QList<QStringList> rows;
        QStringList entries;
        // The index expected after the fill, before anything is activated.
        int current;
        // The index activated is used as a row number, whatever the entries show. For rows a, b, c
        // with two cells each, activating 1 emits row "b", although entry 1 reads "1", and
        // activating 4 finds no row, so selected is not emitted. -1 skips the activation part of
        // the case.
        int activate;
        const char *selected; // the first value of the item emitted, or null
    } cases[] = {
        {"", {"a", "b", "c"}, {}, {"a", "b", "c"}, 0, 1, "b"},
        {"", {"X", "Y", "Z"}, {{"x", "y", "z"}}, {"x", "y", "z"}, 0, 0, "x"},
        {"", {"X", "Y", "Z"}, {{"x", "y", "z"}}, {"x", "y", "z"}, 0, 1, nullptr},
        {"col=\"1\"", {}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"1", "2", "3"}, 0, 2, "c"},
        {"", {}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"a", "1", "b", "2", "c", "3"}, 0, 4, nullptr},
        {"", {}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"a", "1", "b", "2", "c", "3"}, 0, 1, "b"},
        {"col=\"5\"", {}, {{"a", "1"}, {"b", "2"}}, {"a", "1", "b", "2"}, 0, -1, nullptr},
        {"col=\"abc\"", {}, {{"a", "1"}, {"b", "2"}}, {"a", "b"}, 0, -1, nullptr},
        {"index=\"2\"", {"p", "q", "r"}, {}, {"p", "q", "r"}, 2, -1, nullptr},
        {"index=\"\"", {"p", "q", "r"}, {}, {"p", "q", "r"}, 0, -1, nullptr},
        {"", {"ID", "NAME"}, {}, {"ID", "NAME"}, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        // A new report for each case gives a combo box without entries, attributes or connections
        // from the case before.
        open(QString("<report><widget type=\"combobox\" id=\"k\" %1/></report>").arg(c.attributes));
        auto *box = find<MacroComboBox>("k");
        std::unique_ptr<DataItem> item(itemOf(c.values, c.rows));
        box->update(item.get());
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        EXPECT_EQ(entries, c.entries) << c.attributes << c.values.join(',').toStdString();
        EXPECT_EQ(box->currentIndex(), c.current) << c.attributes;
        if (c.activate < 0)
            continue;
        // The lambdas are connected after the fill, so nothing the fill may emit gets into this
        // list.
        QStringList emitted;
        QObject::connect(box, &MacroComboBox::selected,
                         [&](DataItem *chosen) { emitted << "selected:" + chosen->valueString(0); });
        // QOverload picks the signal that also carries the box; QComboBox has an activated of its
        // own with just the index.
        QObject::connect(box, QOverload<MacroComboBox *, int>::of(&MacroComboBox::activated),
                         [&](MacroComboBox *from, int index) {
                             emitted << QString("activated:%1").arg(index);
                             EXPECT_EQ(from, box);
                         });
        QMetaObject::invokeMethod(box, "onActivated", Q_ARG(int, c.activate));
        // The order matters: selected comes first where there is a row for the index, and
        // activated follows in either case.
        QStringList expected;
        if (c.selected)
            expected << QString("selected:") + c.selected;
        expected << QString("activated:%1").arg(c.activate);
        EXPECT_EQ(emitted, expected) << c.attributes << c.values.join(',').toStdString() << c.activate;
    }
}

TEST_F(Controls, ComboModelFillsAndAGoneSourceItem)
{
    open("<report><widget type=\"combobox\" id=\"k\" col=\"1\" index=\"1\"/>"
         "<widget type=\"combobox\" id=\"plain\"/></report>");
    auto *box = find<MacroComboBox>("k");
    // Just column 1 is filled at first, which is the column the first combo box asks for; entries
    // from another column would come out empty.
    QStandardItemModel model(3, 2), noColumns(2, 0);
    for (int r = 0; r < 3; ++r)
        model.setData(model.index(r, 1), QString("m%1").arg(r));
    box->update(&model);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), "m2");
    EXPECT_EQ(box->currentIndex(), 0); // index is not read for models
    // A model without columns empties the list, although it has two rows. A label given such a
    // model keeps its text instead.
    box->update(&noColumns);
    EXPECT_EQ(box->count(), 0);

    auto *plain = find<MacroComboBox>("plain");
    // Without col a model is read by its column 0, one entry per row, so the cell at row 1 becomes
    // entry 1. Item rows are treated differently: there all the cells are strung together.
    model.setData(model.index(1, 0), "zero");
    plain->update(&model);
    EXPECT_EQ(plain->itemText(1), "zero");

    // Activation before any item, and after the item went.
    QSignalSpy selected(plain, SIGNAL(selected(DataItem*)));
    QSignalSpy activated(plain, SIGNAL(activated(MacroComboBox*,int)));
    QMetaObject::invokeMethod(plain, "onActivated", Q_ARG(int, 0));
    // The item is held by a plain pointer because the test deletes it while the combo box still
    // refers to it.
    auto *item = itemOf({"a", "b"});
    plain->update(item);
    delete item;
    // The combo box notices that its item is gone: the source reads as null, so the activation
    // that follows has no dangling pointer to follow.
    EXPECT_EQ(plain->sourceItem(), nullptr);
    QMetaObject::invokeMethod(plain, "onActivated", Q_ARG(int, 0));
    EXPECT_EQ(selected.count(), 0);
    // Both activations are passed on, but without a row there is nothing to select.
    EXPECT_EQ(activated.count(), 2);
}

TEST_F(Controls, AComboFilledFromAJobKeepsItsRowsForDrillDown)
{
    open("<report><widget type=\"combobox\" id=\"k\" col=\"0\"/></report>");
    auto *box = find<MacroComboBox>("k");
    // The job is on the heap so that it can be deleted between the fill and the activation. The
    // drill-down then works just if the combo box holds the rows itself.
    auto *job = new SQLProcessorJob;
    job->results = itemOf({"ID", "NAME"}, {{"1", "one"}, {"2", "two"}});
    box->update(job);
    EXPECT_EQ(job->results, nullptr); // taken
    delete job;
    ASSERT_EQ(box->count(), 2);
    QStringList rows;
    QObject::connect(box, &MacroComboBox::selected, [&](DataItem *row) { rows << row->valueString(1); });
    // Index 1 is the second row, {"2", "two"}. The lambda reads its value 1, a cell that the list
    // itself does not show since col is 0.
    QMetaObject::invokeMethod(box, "onActivated", Q_ARG(int, 1));
    EXPECT_EQ(rows, QStringList({"two"}));
    // The next fill frees the kept rows; a failed job keeps the list.
    SQLProcessorJob failed;
    failed.errored = true;
    box->update(&failed);
    EXPECT_EQ(box->count(), 2);
}

// ---------------------------------------------------------------- slider

TEST_F(Controls, SliderAttributesAndValueSignals)
{
    // The first case gives the defaults: vertical, no ticks, interval 0 and Qt's range of 0 to 99.
    // "TRUE" and "y" count as yes for horizontal while "2" does not. Tick positions are read
    // without regard to case. Left and right expect TicksAbove and TicksBelow, as Qt uses the same
    // values for both pairs. "5x" is not a number as a whole, so the interval stays 0.
    struct Case {
        const char *attributes;
        Qt::Orientation orientation;
        QSlider::TickPosition ticks;
        int interval, minimum, maximum;
    } cases[] = {
        {"", Qt::Vertical, QSlider::NoTicks, 0, 0, 99},
        {"horizontal=\"TRUE\"", Qt::Horizontal, QSlider::NoTicks, 0, 0, 99},
        {"horizontal=\"y\"", Qt::Horizontal, QSlider::NoTicks, 0, 0, 99},
        {"horizontal=\"2\"", Qt::Vertical, QSlider::NoTicks, 0, 0, 99},
        {"tickposition=\"Left\"", Qt::Vertical, QSlider::TicksAbove, 0, 0, 99},
        {"tickposition=\"RIGHT\"", Qt::Vertical, QSlider::TicksBelow, 0, 0, 99},
        {"tickposition=\"bothsides\"", Qt::Vertical, QSlider::TicksBothSides, 0, 0, 99},
        {"tickposition=\"none\"", Qt::Vertical, QSlider::NoTicks, 0, 0, 99},
        {"tickinterval=\"5x\"", Qt::Vertical, QSlider::NoTicks, 0, 0, 99},
        {"tickinterval=\"5\"", Qt::Vertical, QSlider::NoTicks, 5, 0, 99},
        {"minimum=\"-10\" maximum=\"10\"", Qt::Vertical, QSlider::NoTicks, 0, -10, 10},
    };
    for (const Case &c : cases) {
        // The slider is built straight from an element, without a report, a parent or an id.
        QDomDocument document;
        document.setContent(QString("<widget %1/>").arg(c.attributes));
        MacroSlider slider(document.documentElement());
        EXPECT_EQ(slider.orientation(), c.orientation) << c.attributes;
        EXPECT_EQ(slider.tickPosition(), c.ticks) << c.attributes;
        EXPECT_EQ(slider.tickInterval(), c.interval) << c.attributes;
        EXPECT_EQ(QList<int>({slider.minimum(), slider.maximum()}), QList<int>({c.minimum, c.maximum})) << c.attributes;
    }
    QDomDocument document;
    // Qt keeps the value inside the range, so a minimum of 5 lifts the initial 0 to 5. The spy is
    // set up after that and does not count the change.
    document.setContent(QString("<widget minimum=\"5\"/>"));
    MacroSlider slider(document.documentElement());
    EXPECT_EQ(slider.value(), 5);
    QSignalSpy values(&slider, SIGNAL(valueChanged(MacroSlider*,int)));
    std::unique_ptr<DataItem> seven(itemOf({"7"}));
    slider.update(seven.get());
    // The second update brings the value the slider already has, and Qt emits valueChanged just
    // for a real change, so one signal is expected for two updates.
    slider.update(seven.get());
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(1).toInt(), 7);
}

// ---------------------------------------------------------------- line edit

TEST_F(Controls, LineEditValidators)
{
    // "re" has two validators, and the pattern, which stands last, is the one in force. Type names
    // are compared with regard to case: "Date" is not recognised, so "time" keeps its time
    // validator and "none" gets no validator at all.
    open("<report>"
         "<widget type=\"lineedit\" id=\"re\"><validator type=\"int\"/><validator type=\"regexp\" "
         "regexp=\"[A-Z]{2}\\d+\"/></widget>"
         "<widget type=\"lineedit\" id=\"months\"><validator type=\"int\" bottom=\"1\" top=\"12\"/></widget>"
         "<widget type=\"lineedit\" id=\"zero\"><validator type=\"int\"/></widget>"
         "<widget type=\"lineedit\" id=\"dbl\"><validator type=\"double\" bottom=\"0.5\" top=\"9.5\"/></widget>"
         "<widget type=\"lineedit\" id=\"date\"><validator type=\"date\"/></widget>"
         "<widget type=\"lineedit\" id=\"time\"><validator type=\"time\"/><validator type=\"Date\"/></widget>"
         "<widget type=\"lineedit\" id=\"none\"><validator type=\"Date\"/></widget>"
         "</report>");
    // Keystrokes through a Qt 4 pattern: what cannot lead to a match is refused.
    auto *re = find<MacroLineEdit>("re");
    // The keys go in one by one: "a" is refused, "A", "B" and "1" are taken, "x" is refused and
    // "2" is taken, which leaves "AB12".
    QTest::keyClicks(re, "aAB1x2");
    EXPECT_EQ(re->text(), "AB12");
    EXPECT_TRUE(re->hasAcceptableInput());
    re->clear();
    // After "A" the pattern wants a second letter, so "1" is refused and "B" is taken. "AB" may
    // stand in the field as a beginning, but it is not acceptable input, since the digits are
    // missing.
    QTest::keyClicks(re, "A1B");
    EXPECT_EQ(re->text(), "AB");
    EXPECT_FALSE(re->hasAcceptableInput());

    // The text is taken by value because validate wants a string and a position it may change.
    auto state = [](MacroLineEdit *edit, QString text) {
        int pos = 0;
        return edit->validator()->validate(text, pos);
    };
    EXPECT_EQ(state(find<MacroLineEdit>("months"), "12"), QValidator::Acceptable);
    // Values out of range are compared with NE, as Qt may call them intermediate or invalid
    // depending on what further typing could still make of them.
    EXPECT_NE(state(find<MacroLineEdit>("months"), "13"), QValidator::Acceptable);
    EXPECT_NE(state(find<MacroLineEdit>("months"), "0"), QValidator::Acceptable);
    // Without bottom and top both limits are 0, so "0" is the one value accepted.
    EXPECT_EQ(state(find<MacroLineEdit>("zero"), "0"), QValidator::Acceptable);
    EXPECT_NE(state(find<MacroLineEdit>("zero"), "1"), QValidator::Acceptable);
    EXPECT_EQ(state(find<MacroLineEdit>("dbl"), "2.75"), QValidator::Acceptable);
    // Six decimals are accepted, so the double validator does not limit them to a few; "10" fails
    // on the upper limit of 9.5.
    EXPECT_EQ(state(find<MacroLineEdit>("dbl"), "2.123456"), QValidator::Acceptable);
    EXPECT_NE(state(find<MacroLineEdit>("dbl"), "10"), QValidator::Acceptable);
    EXPECT_NE(dynamic_cast<const DateValidator *>(find<MacroLineEdit>("date")->validator()), nullptr);
    EXPECT_NE(dynamic_cast<const TimeValidator *>(find<MacroLineEdit>("time")->validator()), nullptr);
    EXPECT_EQ(find<MacroLineEdit>("none")->validator(), nullptr);
}

TEST(RegExpValidatorStates, QtFourPatternsAcceptCompleteAndRefuse)
{
    // The validator needs neither report nor host, so this test does without the fixture.
    RegExpValidator validator("[A-Z]{2}\\d+");
    struct Case {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"AB12", QValidator::Acceptable}, {"AB", QValidator::Intermediate}, {"", QValidator::Intermediate},
        {"A1", QValidator::Invalid},      {"ab12", QValidator::Invalid},    {"AB12x", QValidator::Invalid},
    };
    for (const Case &c : cases) {
        // A copy that can be changed is needed, as validate takes the text and the position by
        // non-const reference.
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
    }
}

// ---------------------------------------------------------------- name tables

TEST_F(Controls, NameTablesOfEveryControl)
{
    open("<report id=\"rep\"><widget type=\"label\" id=\"label\"/><widget type=\"button\" id=\"button\"/>"
         "<widget type=\"checkbox\" id=\"check\"/><widget type=\"radiobutton\" id=\"radio\"/>"
         "<widget type=\"combobox\" id=\"combo\"/><widget type=\"slider\" id=\"slider\"/>"
         "<widget type=\"lineedit\" id=\"edit\"/><widget type=\"groupbox\" id=\"group\"/></report>");
    struct Case {
        // A name is matched with its parameter list and with regard to case; a bare name stands
        // for the member without parameters, so "onClicked" finds nothing although the class has
        // onClicked(MacroButton*). The result carries Qt's code, 2 for signals and 1 for slots.
        // Some Qt 4 names lead to members of another name: setShown(bool) to setVisible(bool),
        // activated(QString) to textActivated(QString), animateClick(int) to animateClick().
        const char *object, *name;
        // Chooses the table: the slots when true, the signals when false.
        bool slot;
        const char *expected;
    } cases[] = {
        {"label", "destroyed", false, "2destroyed()"},
        {"label", "destroyed()", false, "2destroyed()"}, // the report's retry
        {"label", "Destroyed", false, nullptr},
        {"label", "linkHovered(QString)", false, "2linkHovered(QString)"},
        {"label", "setNum(int)", true, "1setNum(int)"},
        {"label", "setText(QString)", true, nullptr},
        {"label", "update", true, "1update()"},
        {"label", "update(DataItem*)", true, "1update(DataItem*)"},
        {"label", "setShown(bool)", true, "1setVisible(bool)"},
        {"button", "clicked", false, "2clicked()"},
        {"button", "clicked(MacroButton*)", false, "2clicked(MacroButton*)"},
        {"button", "onClicked", true, nullptr},
        {"button", "setNum(int)", true, nullptr},
        {"button", "animateClick(int)", true, "1animateClick()"},
        {"check", "stateChanged(MacroCheckBox*,int)", false, "2stateChanged(MacroCheckBox*,int)"},
        {"check", "onStateChanged(int)", true, "1onStateChanged(int)"},
        {"check", "setChecked(bool)", true, "1setChecked(bool)"},
        {"radio", "onStateChanged(int)", true, nullptr},
        {"radio", "stateChanged(MacroCheckBox*,int)", false, nullptr},
        {"radio", "onToggled(bool)", true, "1onToggled(bool)"},
        {"radio", "setChecked(bool)", true, "1setChecked(bool)"},
        {"combo", "activated(QString)", false, "2textActivated(QString)"},
        {"combo", "currentIndexChanged(QString)", false, "2currentTextChanged(QString)"},
        {"combo", "highlighted(QString)", false, "2textHighlighted(QString)"},
        {"combo", "selected(DataItem*)", false, "2selected(DataItem*)"},
        {"combo", "setFocus", true, "1setFocus()"},
        {"combo", "setFocus()", true, "1setFocus()"},
        {"combo", "setEditText(QString)", true, "1setEditText(QString)"},
        {"slider", "setOrientation(Qt::Orientation)", true, "1setOrientation(Qt::Orientation)"},
        {"slider", "clear", true, nullptr},
        {"slider", "sliderPressed", false, "2sliderPressed()"},
        {"edit", "setText(QString)", true, "1setText(QString)"},
        {"edit", "toggle", true, nullptr},
        {"edit", "showContextMenu(QPoint)", true, "1showContextMenu(QPoint)"},
        {"edit", "returnPressed", false, "2returnPressed()"},
        {"group", "setChecked(bool)", true, "1setChecked(bool)"},
        {"group", "toggled(bool)", false, "2toggled(bool)"},
        {"group", "valueChanged(int)", false, nullptr},
        {"group", "setPropertyFromValue(const char*,QString)", true, nullptr},
        {"rep", "onActivated(MacroComboBox*,int)", true, "1onActivated(MacroComboBox*,int)"},
        {"rep", "onValueChanged(MacroSlider*,int)", true, "1onValueChanged(MacroSlider*,int)"},
    };
    for (const Case &c : cases) {
        const char *found = c.slot ? report->slotSignature(c.object, c.name) : report->signalSignature(c.object, c.name);
        // QByteArray turns both sides into contents that can be compared; null becomes an empty
        // array, so the cases that expect nullptr work as well.
        EXPECT_EQ(QByteArray(found), QByteArray(c.expected)) << c.object << " " << c.name;
    }
    // Full table sizes as the classes declare them.
    struct Size {
        // A row added to or taken from a control's name tables has to be followed by a change of
        // these numbers.
        const char *object;
        int signalRows, slotRows;
    } sizes[] = {{"label", 5, 26}, {"button", 9, 29}, {"check", 10, 30}, {"radio", 9, 30},
                 {"combo", 12, 28}, {"slider", 10, 26}, {"edit", 9, 31},  {"group", 6, 23}};
    for (const Size &s : sizes) {
        MacroWidget *widget = asMacroWidget(report->findWidget(s.object, nullptr));
        ASSERT_NE(widget, nullptr) << s.object;
        // One lookup in each table comes before the sizes are read; the name "x" matches nothing,
        // so it is harmless whatever the tables hold.
        widget->signalSignature("x");
        widget->slotSignature("x");
        EXPECT_EQ(widget->signalTable.size(), s.signalRows) << s.object;
        EXPECT_EQ(widget->slotTable.size(), s.slotRows) << s.object;
        // Every row names a member Qt knows on the class.
        auto *object = report->findWidget(s.object, nullptr);
        // The + 1 skips the code digit: "2clicked()" becomes "clicked()", the form in which the
        // meta-object knows its members. A misspelt row gives -1 here, where it would otherwise
        // show up just when a macro connects to it.
        for (auto it = widget->signalTable.cbegin(); it != widget->signalTable.cend(); ++it)
            EXPECT_GE(object->metaObject()->indexOfSignal(it.value() + 1), 0) << s.object << " " << it.value();
        for (auto it = widget->slotTable.cbegin(); it != widget->slotTable.cend(); ++it)
            EXPECT_GE(object->metaObject()->indexOfSlot(it.value() + 1), 0) << s.object << " " << it.value();
    }
    // Every control's properties are reachable by name.
    for (const char *id : {"label", "button", "check", "radio", "combo", "slider", "edit"}) {
        MacroWidget *widget = asMacroWidget(report->findWidget(id, nullptr));
        // The value arrives as text and is converted to the type of the property: "false" really
        // disables the control. A name that is not declared returns false.
        EXPECT_TRUE(widget->setPropertyFromValue("enabled", "false")) << id;
        EXPECT_FALSE(report->findWidget(id, nullptr)->isEnabled()) << id;
        EXPECT_FALSE(widget->setPropertyFromValue("undeclared", "x")) << id;
    }
}

// ---------------------------------------------------------------- containers

TEST_F(Controls, GroupContainersBuildTheirChildren)
{
    // Four shapes of container. "v" has a property element between its children, which must not
    // take a place. "g1" has two inner boxes, of which the first counts. "g2" has a label directly
    // inside and no inner box. "g3" writes its inner type as "HBox", which is not recognised
    // because case matters.
    open("<report>"
         "<widget type=\"vbox\" id=\"v\"><widget type=\"label\" id=\"a\"/><property name=\"x\"/>"
         "<widget type=\"label\" id=\"b\"/><widget type=\"button\" id=\"c\"/></widget>"
         "<widget type=\"groupbox\" id=\"g1\" title=\"Pair\"><menu><menuitem name=\"Rename\"/></menu>"
         "<widget type=\"hbox\" stretch=\"3\">"
         "<widget type=\"label\" id=\"p\"/><widget type=\"label\" id=\"q\"/></widget>"
         "<widget type=\"vbox\"><widget type=\"label\" id=\"skipped\"/></widget></widget>"
         "<widget type=\"groupbox\" id=\"g2\"><widget type=\"label\" id=\"lonely\"/></widget>"
         "<widget type=\"groupbox\" id=\"g3\"><widget type=\"HBox\"><widget type=\"label\" id=\"z\"/></widget></widget>"
         "</report>");
    auto *v = find<GroupWidget>("v");
    ASSERT_NE(v, nullptr);
    auto *layout = qobject_cast<QVBoxLayout *>(v->layout());
    ASSERT_NE(layout, nullptr);
    // Three items for four child elements: the property element is passed over and leaves no gap.
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget(), report->findWidget("a", nullptr));
    EXPECT_EQ(layout->itemAt(2)->widget(), report->findWidget("c", nullptr));
    // A plain container is not a macro control, so the cast to that interface gives null.
    EXPECT_EQ(asMacroWidget(v), nullptr);

    auto *g1 = find<GroupBoxWidget>("g1");
    // The inner hbox is not a widget of its own: its layout becomes the layout of the group box,
    // and its two labels stand directly in it. The stretch given on the hbox therefore does not
    // reach the labels.
    auto *pair = qobject_cast<QHBoxLayout *>(g1->layout());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->count(), 2);
    EXPECT_EQ(pair->stretch(0), 0);
    // Children that are not built leave no trace in the id lookup either, here for the second
    // inner box and below for the label without one.
    EXPECT_EQ(report->findWidget("skipped", nullptr), nullptr);
    EXPECT_EQ(find<GroupBoxWidget>("g2")->layout(), nullptr);
    EXPECT_EQ(report->findWidget("lonely", nullptr), nullptr);
    EXPECT_EQ(find<GroupBoxWidget>("g3")->layout(), nullptr);

    // Its menu is read as a common element and in the evaluation: one entry.
    ASSERT_EQ(g1->contextMenu()->actions().size(), 1);
    EXPECT_EQ(g1->contextMenu()->actions().at(0)->text(), "Rename");
    EXPECT_TRUE(g1->setPropertyFromValue("title", "Renamed"));
    EXPECT_EQ(g1->title(), "Renamed");
    EXPECT_FALSE(g1->setPropertyFromValue("nothing", "x"));
    g1->update(); // no data element: nothing to run
    EXPECT_EQ(g1->pendingJob, nullptr);
}

// Places outside a report's grid (negative ones, which Qt's grid does not
// take, and cells or spans so far out that the grid would make room up to
// them) are brought inside with a line in the macros log, in the report's
// grid and in a grid group alike; the report then lays itself out and
// paints.
TEST_F(Controls, PlacesOutsideTheGridAreBroughtInsideAndTold)
{
    // The grid goes up to row 16383 and column 63. A span is cut to what is left from its start:
    // from row 3 that is 16384 - 3 = 16381 rows, and from column 0 it is 64 columns. The last case
    // stands exactly on the outermost cell, so it is kept and nothing is told.
    const struct {
        const char *attributes;
        QList<int> cell;  // row, column, rows, columns
        const char *told; // what the line says after "asks for ", or null
    } cases[] = {
        {"row=\"0\" column=\"-1\"", {0, 0, 1, 1}, "column -1, outside the report's grid: it takes column 0"},
        {"row=\"-1\" column=\"2\"", {0, 2, 1, 1}, "row -1, outside the report's grid: it takes row 0"},
        {"column=\"2147483647\"", {0, 63, 1, 1}, "column 2147483647, outside the report's grid: it takes column 63"},
        {"row=\"3\" rowspan=\"2147483647\"", {3, 0, 16381, 1},
         "rowspan 2147483647, outside the report's grid: it takes rowspan 16381"},
        {"colspan=\"2147483647\"", {0, 0, 1, 64}, "colspan 2147483647, outside the report's grid: it takes colspan 64"},
        {"row=\"70000\" column=\"1\"", {16383, 1, 1, 1}, "row 70000, outside the report's grid: it takes row 16383"},
        {"row=\"16383\" column=\"63\"", {16383, 63, 1, 1}, nullptr},
    };
    auto cell = [](QGridLayout *in, QWidget *widget) {
        int row = -1, column = -1, rows = -1, columns = -1;
        in->getItemPosition(in->indexOf(widget), &row, &column, &rows, &columns);
        return QList<int>({row, column, rows, columns});
    };
    for (const auto &each : cases) {
        for (const bool inGroup : {false, true}) {
            const QString widget = QStringLiteral("<widget type=\"label\" id=\"w\" %1>x</widget>").arg(each.attributes);
            // The log is emptied before the report is opened, because the messages come while it
            // is being built.
            host.logs.clear();
            open("<report>\n" + (inGroup ? "<widget type=\"grid\" id=\"g\">" + widget + "</widget>" : widget) +
                 "\n</report>");
            QWidget *placed = report->findWidget("w", nullptr);
            ASSERT_NE(placed, nullptr) << each.attributes;
            QGridLayout *grid =
                inGroup ? qobject_cast<QGridLayout *>(find<GroupWidget>("g")->layout()) : report->gridLayout();
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(cell(grid, placed), each.cell) << each.attributes << (inGroup ? " in a group" : "");
            const QStringList told =
                each.told ? QStringList("macros|<html><span style=\"color:red\">Macro file <b>/m/c.xml</b>: the widget "
                                        "at line 2 asks for " +
                                        QString::fromLatin1(each.told) + "</span></html>\n")
                          : QStringList();
            // The filter keeps the messages and drops the debug entries, whose tab is "macro"
            // without the "s".
            EXPECT_EQ(host.logs.filter("macros|"), told) << each.attributes;
            // grab lays the report out and renders it into a pixmap, so a grid too large for Qt to
            // handle would come to light here and not just on a user's screen.
            report->resize(400, 300);
            report->show();
            EXPECT_FALSE(report->grab().isNull());
            EXPECT_TRUE(placed->isVisible()) << each.attributes;
        }
    }
}

// A file of thousands of such widgets does not flood the log.
TEST_F(Controls, OnlyTheFirstPlacesOutsideTheGridAreToldOneByOne)
{
    // Twelve misplaced widgets give eleven entries: ten messages of their own, one that stands for
    // the rest, and nothing more for the twelfth.
    open("<report>" + QString("<widget type=\"label\" column=\"-1\"/>").repeated(12) + "</report>");
    const QStringList told = host.logs.filter("macros|");
    ASSERT_EQ(told.size(), 11);
    EXPECT_TRUE(told[9].contains("asks for column -1")) << told[9].toStdString();
    EXPECT_EQ(told[10], "macros|<html><span style=\"color:red\">Macro file <b>/m/c.xml</b>: more such widgets "
                        "follow, not told one by one</span></html>\n");
    // The limit concerns the messages alone; the twelve labels are all in the grid.
    EXPECT_EQ(report->gridLayout()->count(), 12);
}

// Widgets without a grid place all stand in the report's first cell, where
// Qt paints them by a recursion per widget: a report holds a bounded number
// of widgets, containers and their children counted, and says in the
// macros log where it stopped.
TEST_F(Controls, AReportHoldsABoundedNumberOfWidgets)
{
    // Each label ends its own line, so the line a message names can be counted off.
    const QString label = QStringLiteral("<widget type=\"label\">x</widget>\n");
    open("<report>\n<widget type=\"vbox\">\n" + label.repeated(10) + "</widget>\n" +
         label.repeated(MacroReportView::maxWidgets) + "</report>");
    // The vbox and its ten labels use up 11 of the 20000, which leaves 19989 labels. These and the
    // vbox itself are the grid's direct items, 19990 or maxWidgets - 10. The numbers in the
    // message below are written out, so they have to follow if the limit changes.
    EXPECT_EQ(report->gridLayout()->count(), MacroReportView::maxWidgets - 10);
    // The vbox on line 2 and its labels on lines 3 to 12 count: the report
    // is full with the label on line 20002.
    EXPECT_EQ(host.logs.filter("macros|"),
              QStringList("macros|<html><span style=\"color:red\">Macro file <b>/m/c.xml</b>: its report holds more "
                          "than 20000 widgets: the widget at line 20003 and those after it are not shown"
                          "</span></html>\n"));
    // Laying out and painting the full report is part of the test: the limit has to be low enough
    // for Qt's recursion to get through.
    report->resize(400, 300);
    report->show();
    EXPECT_FALSE(report->grab().isNull());
}

// ---------------------------------------------------------------- dock

TEST_F(Controls, DockableViewTitleNameTablesAndReInitialisation)
{
    // The macro has two reports, one inside the dockable element and one beside it. The dock must
    // show the first, which is why the label "in" is looked up below.
    open("<dockable><report><widget type=\"label\" id=\"in\">Dock</widget></report></dockable>"
         "<report><widget type=\"label\" id=\"tab\">Tab</widget></report>");
    dock = std::make_unique<MacroDockableView>(macro.get(), QList<DataItem *>(), nullptr);
    EXPECT_EQ(dock->windowTitle(), "Macro:Load monitor");
    EXPECT_EQ(dock->objectName(), "Load monitor");
    // QPointer becomes null when the view is destroyed, which is how the test can tell later that
    // init really removed it.
    QPointer<MacroReportView> first = dock->reportView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dock->widget(), first.data());
    EXPECT_NE(first->findWidget("in", nullptr), nullptr);

    EXPECT_EQ(QByteArray(dock->signalSignature("destroyed")), "2destroyed()");
    EXPECT_EQ(dock->signalSignature("clicked"), nullptr);
    // The dock's own slot table has one row, close, so a slot that Qt offers on the class, such as
    // hide, is not reachable by name.
    EXPECT_EQ(dock->slotSignature("hide"), nullptr);
    EXPECT_EQ(QByteArray(dock->slotSignature("close")), "1close()");
    EXPECT_EQ(dock->signalTable.size(), 3);
    EXPECT_EQ(dock->slotTable.size(), 1);
    EXPECT_TRUE(dock->setPropertyFromValue("windowTitle", "Other"));
    EXPECT_EQ(dock->windowTitle(), "Other");
    EXPECT_FALSE(dock->setPropertyFromValue("undeclared", "x"));
    // Called by name, update leaves the report that is shown in place; it does not build a new
    // one.
    QMetaObject::invokeMethod(dock.get(), "update");
    EXPECT_EQ(dock->widget(), first.data());

    // A new report for the new selection; the one it replaces is gone.
    dock->setObjectName("renamed");
    // Both names were changed above, which tells apart what init sets again: the object name goes
    // back to the macro's text while the window title stays "Other". The old view is gone as soon
    // as init returns, without a turn of the event loop.
    dock->init(macro.get(), {}, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(dock->widget(), dock->reportView());
    EXPECT_EQ(dock->objectName(), "Load monitor");
    EXPECT_EQ(dock->windowTitle(), "Other"); // the title is not set again

    // A report made elsewhere is wrapped as it is.
    auto *tab = new MacroReportView(macro.get(), {}, nullptr);
    // The view is not kept in a unique_ptr because the dock takes it over: deleting the dock below
    // destroys the view with it, and a second owner would delete it twice.
    auto *wrapped = new MacroDockableView(tab);
    EXPECT_EQ(wrapped->widget(), tab);
    EXPECT_EQ(wrapped->windowTitle(), "Macro:Load monitor");
    QPointer<MacroReportView> guard = tab;
    delete wrapped;
    EXPECT_EQ(guard, nullptr);
}

} // namespace controls_detail
