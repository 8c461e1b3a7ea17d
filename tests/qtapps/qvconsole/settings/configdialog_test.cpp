// The settings dialog: its pages, how it fills from and writes to the
// settings, what its controls do to each other, and how it is left.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/settings/qvc_configdialog.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/support/test_files.h"

using qvctest::readBytes;

// Failures show texts as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// The test library finds a PrintTo through the argument's type, so both overloads stand in Qt's
// own namespace. A list prints as {a|b}, which shows where one entry ends and the next begins.
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '{' << texts.join("|").toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

// Controls are found as a user finds them: buttons by their text, the
// others (which carry no text of their own) by name. A control that is not
// there fails the test.
template <class T>
T *named(QWidget *in, const QString &name)
{
    // The search covers all levels below the widget and matches type as well as name. The
    // exception ends the test as failed, so callers can use the result without a null check.
    T *widget = in->findChild<T *>(name);
    if (!widget)
        throw std::runtime_error("no control named " + name.toStdString());
    return widget;
}

// The text must match exactly and belong to one button only. Two matches are an error, because
// taking the first could test the wrong control. The type narrows the search: with QCheckBox a
// push button of the same text does not count. The default type covers check, radio and push
// buttons alike.
template <class T = QAbstractButton>
T *withText(QWidget *in, const QString &text)
{
    T *found = nullptr;
    for (T *button : in->findChildren<T *>()) {
        if (button->text() != text)
            continue;
        if (found)
            throw std::runtime_error("two buttons read " + text.toStdString());
        found = button;
    }
    if (!found)
        throw std::runtime_error("no button reads " + text.toStdString());
    return found;
}

// The option buttons that sit in the group of an "Ask for" box.
QList<QRadioButton *> optionsOf(QWidget *dialog, const QString &askText)
{
    // Both drop groups contain the same four option texts, so an option cannot be found by text in
    // the whole dialog. The search starts from the "Ask for" box and goes through its parent,
    // which holds that group's options only.
    return withText<QCheckBox>(dialog, askText)->parentWidget()->findChildren<QRadioButton *>();
}

// The texts of all checked options are run together. None gives an empty text and two give
// something like "restrictcascade", so either mistake fails a comparison with a single option.
QString checkedOptionOf(QWidget *dialog, const QString &askText)
{
    QString checked;
    for (QRadioButton *option : optionsOf(dialog, askText)) {
        if (option->isChecked())
            checked += option->text();
    }
    return checked;
}

// The codes are joined in the order shown, for example "100,20,3", so a comparison covers order
// and duplicates too.
QString items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts.join(',');
}

// Lists the entries on offer, regardless of which one is current.
QString entries(QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts.join(',');
}

// Gives the colour by its name where it has one and by its hex value otherwise, followed by the
// flags: "navy bold" or "#123456 bold". The tables in this file write styles in the same form.
QString styleOf(ColorButton *button)
{
    return xmlColorName(button->color()) + (button->bold() ? " bold" : "") + (button->italic() ? " italic" : "");
}

// Everything a user can see in the settings controls, one "name=value"
// line per control in a fixed order, to tell whether a dialog shows what it
// showed before.
QStringList snapshot(QWidget *dialog)
{
    QStringList state;
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        const QString at = widget->objectName();
        QString line;
        // A ColorButton is also a QLineEdit, so it has to be asked for first. Further down it
        // would count as an ordinary field and its style would go unnoticed.
        if (auto *button = qobject_cast<ColorButton *>(widget)) {
            line = at + "=" + styleOf(button);
        } else if (auto *box = qobject_cast<QAbstractButton *>(widget)) {
            // Buttons that cannot be checked, such as "Ok" and "Cancel", hold no setting and leave
            // the line empty.
            if (box->isCheckable())
                line = box->text() + (box->isChecked() ? "=on" : "=off");
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // The entry field for a new error code is no setting, and fields without a name cannot
            // be told apart; neither gets a line.
            if (at != "ignoreErrorCode" && !at.isEmpty())
                line = at + "=" + edit->text();
        } else if (auto *list = qobject_cast<QComboBox *>(widget)) {
            // The entries are recorded together with the current one, so a list that offers other
            // choices counts as changed even when its current text stays.
            line = at + "=" + list->currentText() + " of " + entries(list);
        } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
            line = at + "=" + text->toPlainText();
        } else if (auto *codes = qobject_cast<QListWidget *>(widget)) {
            line = at + "=" + items(codes);
        }
        // An empty line marks a widget that shows no setting. The enabled state is part of the
        // line, so a control that is merely greyed out counts as changed: "pollInterval=600"
        // against "pollInterval=600 (disabled)".
        if (!line.isEmpty())
            state << line + (widget->isEnabled() ? "" : " (disabled)");
    }
    return state;
}

// The names of the controls whose lines differ between two snapshots.
QStringList changed(const QStringList &before, const QStringList &after)
{
    // Lines are paired by position, which works as long as both snapshots come from the same
    // dialog with the same controls. The name is the part before the first "=", so
    // "pollInterval=600 (disabled)" yields "pollInterval".
    QStringList names;
    for (qsizetype i = 0; i < before.size() && i < after.size(); ++i) {
        if (before.at(i) != after.at(i))
            names << before.at(i).section('=', 0, 0);
    }
    return names;
}

// Each test has a temporary home and a Configuration of its own, set as the application's. Tests
// put values into the document with store(), build a dialog over it, and then compare the document
// through stored() and the file through onDisk().
class ConfigDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration is created here and not as a plain member, so that the temporary home
        // is already in place when it looks for its file.
        configuration = std::make_unique<Configuration>();
        setAppConfiguration(configuration.get());
    }
    // The application's pointer is cleared before the member that owns the object is destroyed.
    void TearDown() override { setAppConfiguration(nullptr); }

    QDomElement root() const { return configuration->document()->documentElement(); }

    // The value under key, or "<missing>"; creates nothing.
    static QString valueAt(const QDomElement &base, const QString &key)
    {
        // A key with "@" names an attribute of the element before it, as in
        // "options/passwordagecheck@days"; any other key names an element and its text. The false
        // argument keeps the lookup from creating what it does not find. An existing but empty
        // value gives "", which differs from "<missing>".
        if (key.contains('@')) {
            const QDomAttr attribute = xmlAttribute(base, key, false);
            return attribute.isNull() ? "<missing>" : attribute.value();
        }
        const QDomElement element = xmlElement(base, key, false);
        return element.isNull() ? "<missing>" : element.text();
    }
    QString stored(const QString &key) const { return valueAt(root(), key); }
    // Parses the file anew on each call, so it shows what was really saved and not what the
    // document in memory holds.
    QString onDisk(const QString &key) const
    {
        QDomDocument document;
        if (!document.setContent(readBytes(settingsFile())))
            return "<unreadable>";
        return valueAt(document.documentElement(), key);
    }
    // Changes the document in memory only. The file follows with the next save, and a dialog that
    // is already open does not notice until then.
    void store(const QString &key, const QString &value) { xmlSetString(root(), key, value); }
    QString settingsFile() const { return home.file(".qvconsole/qvconsole.xml"); }

    static void ok(ConfigDialog &dialog) { withText<QPushButton>(&dialog, "Ok")->click(); }

    // The home is declared before the configuration and therefore outlives it, as members are
    // destroyed in reverse order.
    qvctest::TemporaryHome home;
    std::unique_ptr<Configuration> configuration;
};

// Tells shownBy() which type of control to look for and how to turn its state into text. Nothing
// marks a key that no control displays.
enum class Shows { Nothing, Check, Field, List, Text, Items, Option };

// One settings key with the value the dialog creates when the key is missing and the control that
// displays it. For an Option row the control is found through the text of its group's "Ask for"
// box.
struct MissingKey {
    const char *key;
    Shows kind;
    const char *control; // button text, control name, or "Ask for" text
    const char *stored;  // what the fill creates
    const char *shown;   // for Check: derived from stored
};

// Stored and shown values differ where the control displays a meaning: insert style "0" shows as
// "<value>[, <value>]", and an empty font family as "Use Default Font and Size". The font sizes
// store "8" but show nothing, because the size list is empty while the default font is chosen.
// Check rows leave the last column empty, as expectedShown() takes their value from the stored
// one.
const MissingKey missingKeys[] = {
    {"options/generaloptions/displayloginonstart", Shows::Check, "Show connect dialog on startup.", "false", ""},
    {"options/generaloptions/open@initialview", Shows::Nothing, "", "1", ""},
    {"options/generaloptions/open@query", Shows::Check, "Open sql query on connect", "false", ""},
    {"options/generaloptions/open@script", Shows::Check, "Open sql script", "false", ""},
    {"options/generaloptions/open@scriptonstart", Shows::Check, "on startup.", "false", ""},
    {"options/generaloptions/open@scriptonconnect", Shows::Check, "on connect.", "false", ""},
    {"options/passwordagecheck@docheck", Shows::Check, "Check for passwords expiring within", "true", ""},
    {"options/passwordagecheck@days", Shows::Field, "passwordAgeDays", "", ""},
    {"options/generaloptions/warnserverversion", Shows::Check,
     "Show warning when connecting to pre version 7 servers.", "true", ""},
    {"options/generaloptions/allowmanyservers", Shows::Check, "Allow connection to multiple servers.", "false", ""},
    {"options/generaloptions/opentree", Shows::Check, "Open database metadata tree on connection", "false", ""},
    {"options/generaloptions/objecttree@grouptablesandviews", Shows::Check,
     "Group tables and views in metadata tree.", "true", ""},
    {"options/generaloptions/useprepare", Shows::Check, "Use prepared statements (since 7.2.1)", "true", ""},
    {"options/generaloptions/metadatahoover@schemas", Shows::Check, "Load schemas on connection", "true", ""},
    {"options/generaloptions/metadatahoover@columnchildren", Shows::Check, "Load column data on connection", "true",
     ""},
    {"options/generaloptions/metadataupdate@updates", Shows::Check, "Update metadata periodically", "false", ""},
    {"options/generaloptions/metadataupdate@period", Shows::Field, "pollInterval", "600", "600"},
    {"options/generaloptions/metadataupdate@columns", Shows::Check, "Update table/view columns", "false", ""},
    {"options/generaloptions/metadataupdate@content", Shows::Check, "Update table/view content", "false", ""},
    {"options/generaloptions/metadataupdate@rowcount", Shows::Check, "Update table/view row count", "false", ""},
    {"options/generaloptions/metadataupdate@createtext", Shows::Check, "Update table/view create text", "false", ""},
    {"options/generaloptions/metadataupdate@keys", Shows::Check, "Update table keys", "false", ""},
    {"options/generaloptions/metadataupdate@privileges", Shows::Check, "Update table/view privileges", "false", ""},
    {"options/generaloptions/metadataupdate@dependencies", Shows::Check, "Update table/view dependencies", "false",
     ""},
    {"options/generaloptions/metadataupdate@ramdisk", Shows::Check, "Update table RAM/disk", "false", ""},
    {"options/generaloptions/metadataupdate@compresseddatamaps", Shows::Check, "Update table compressed data maps",
     "false", ""},
    {"options/sqloptions/tab@indented", Shows::Check, "Use Tab to indent, Shift+Tab to outdent by", "true", ""},
    {"options/sqloptions/tab@spaces", Shows::Field, "tabSpaces", "2", "2"},
    {"options/sqloptions/limitrows@limited", Shows::Check, "Default query row limit", "true", ""},
    {"options/sqloptions/limitrows@limit", Shows::Field, "rowLimit", "100", "100"},
    {"options/sqloptions/edit/selection@selectafterrun", Shows::Check, "Select statement text after running.", "false",
     ""},
    {"options/sqloptions/results@autoresize", Shows::Check, "Automatically resize results to fit.", "true", ""},
    {"options/sqloptions/font@family", Shows::List, "fontFamily", "", "Use Default Font and Size"},
    {"options/sqloptions/font@size", Shows::List, "fontSize", "8", ""},
    {"options/sqloptions/resultsetfont@family", Shows::List, "resultsetFontFamily", "", "Use Default Font and Size"},
    {"options/sqloptions/resultsetfont@size", Shows::List, "resultsetFontSize", "8", ""},
    {"options/sqloptions/exportnulltext", Shows::Field, "exportNullText", "(null)", "(null)"},
    {"options/sqloptions/drag@alwaysqualify", Shows::Check, "Always double quote table name when dragging.", "true",
     ""},
    {"options/sqloptions/drag@includeschema", Shows::Check, "Include schema prefix when dragging tables.", "true", ""},
    {"options/sqloptions/drag@insertstyle", Shows::List, "insertStyle", "0", "<value>[, <value>]"},
    {"options/sqloptions/functionkeys/CTRL-F1", Shows::Text, "funcKeyText", "", ""},
    {"options/sqloptions/scripting/tamscript", Shows::Check, "Enable", "false", ""},
    {"options/sqloptions/scripting/tamscript@default", Shows::Check, "Use Brenvik Scripting by default", "false", ""},
    {"options/sqloptions/scripting/autoshowscriptvars", Shows::Check,
     "Automatically show variables when debugging a script.", "false", ""},
    {"options/sqloptions/scripting/autohidescriptvars", Shows::Check,
     "Hide variables when no longer debugging a script.", "true", ""},
    {"options/sqloptions/scripting@defaultfileextension", Shows::List, "extensionList", "scr", "scr"},
    {"options/sqloptions/scripting@blanklines0", Shows::Field, "blankLines", "0", "0"},
    {"options/sqloptions/scripting/ignoreerrors", Shows::Items, "ignoreErrorList", "", ""},
    {"options/sqloptions/scripting@defaultservererroraction", Shows::List, "serverErrorAction", "0", "Continue"},
    {"options/sqloptions/scripting@defaultscripterroraction", Shows::List, "scriptErrorAction", "0", "Continue"},
    {"options/prettyprint/sqlkeyworduppercase", Shows::Check, "SQL Keywords as upper case", "false", ""},
    {"options/prettyprint/textuppercase", Shows::Check, "Other text as upper case", "false", ""},
    {"options/generaloptions/windowstate@restore", Shows::Check, "Save window state", "true", ""},
    {"options/generaloptions/quickviz", Shows::Check, "Enable QuickViz visualisation function", "false", ""},
    {"options/generaloptions/closedockablemacro", Shows::Check, "When dockable macros are closed stop the macro",
     "false", ""},
    {"options/dialog/droptable", Shows::Check, "Ask for \"Drop Table\"", "true", ""},
    {"options/dialog/droptable@opt", Shows::Option, "Ask for \"Drop Table\"", "0", "no check"},
    {"options/dialog/droptableimage", Shows::Check, "Ask for \"Drop Table Image\"", "true", ""},
    {"options/dialog/dropview", Shows::Check, "Ask for \"Drop View\"", "true", ""},
    {"options/dialog/dropview@opt", Shows::Option, "Ask for \"Drop View\"", "0", "no check"},
    {"options/dialog/dropviewimage", Shows::Check, "Ask for \"Drop View Image\"", "true", ""},
    {"options/dialog/updatestatistics", Shows::Check, "Ask for \"Update Statistics\"", "true", ""},
    {"options/dialog/useexplain", Shows::Check, "Use explain to only enable valid options", "true", ""},
};

// Returns the control's state as text in the form the table uses, with "true" or "false" for a
// box. A control that is absent throws in the lookup and so fails the test.
QString shownBy(ConfigDialog &dialog, const MissingKey &row)
{
    const QString control = QString::fromUtf8(row.control);
    switch (row.kind) {
    case Shows::Nothing:
        return QString();
    case Shows::Check:
        return withText(&dialog, control)->isChecked() ? "true" : "false";
    case Shows::Field:
        return named<QLineEdit>(&dialog, control)->text();
    case Shows::List:
        return named<QComboBox>(&dialog, control)->currentText();
    case Shows::Text:
        return named<QTextEdit>(&dialog, control)->toPlainText();
    case Shows::Items:
        return items(named<QListWidget>(&dialog, control));
    case Shows::Option:
        return checkedOptionOf(&dialog, control);
    }
    return QString();
}

// A box shows exactly what is stored, so its expected state is the stored text; the other kinds
// have a text of their own in the table.
QString expectedShown(const MissingKey &row)
{
    return QString::fromUtf8(row.kind == Shows::Check ? row.stored : row.shown);
}

// A syntax element and its default style. The element name serves twice: as the name of the style
// button and as the last step of the settings key.
struct SyntaxDefault {
    const char *element;
    const char *style;
};

// The order matters to the test of the eight buttons, which pairs its styles with these rows by
// position.
const SyntaxDefault syntaxDefaults[] = {
    {"general", "black"},      {"dquoted", "blue bold"},  {"quoted", "navy bold"},  {"numbers", "purple bold"},
    {"keywords", "black bold"}, {"comments", "green"},     {"tables", "blue bold"}, {"pluginfunctions", "maroon"},
};

TEST_F(ConfigDialogTest, MissingKeysShowTheDialogsDefaultsAndAreCreated)
{
    // Building the dialog fills it, and the fill creates the missing keys. Nothing else has to be
    // called before the checks below.
    ConfigDialog dialog;
    for (const MissingKey &row : missingKeys) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(stored(row.key), QString::fromUtf8(row.stored));
        EXPECT_EQ(shownBy(dialog, row), expectedShown(row));
    }
    for (const SyntaxDefault &row : syntaxDefaults) {
        SCOPED_TRACE(row.element);
        EXPECT_EQ(styleOf(named<ColorButton>(&dialog, row.element)), row.style);
        const QString key = QStringLiteral("options/sqloptions/syntax/") + row.element;
        // The three attributes are put together in the same form as styleOf(), so the table's one
        // text checks both the button and the stored keys.
        const QString fromKeys = stored(key + "@color") + (stored(key + "@bold") == "true" ? " bold" : "") +
                                 (stored(key + "@italic") == "true" ? " italic" : "");
        EXPECT_EQ(fromKeys, row.style);
    }
    // The fill changed the document only: the file is still the bare root.
    EXPECT_EQ(readBytes(settingsFile()), QByteArray("<qvconsole/>\n"));
}

// Every box is set to the opposite of its default, so a box that is not written, or is written to
// another box's key, shows up as a wrong value.
TEST_F(ConfigDialogTest, OkWritesEveryBoxAsTickedAndAFreshDialogShowsIt)
{
    {
        ConfigDialog dialog;
        for (const MissingKey &row : missingKeys) {
            // The two rows starting with "on " are left out: these buttons exclude each other, so
            // they cannot both be ticked. They have a test of their own.
            if (row.kind == Shows::Check && !QString(row.control).startsWith("on "))
                withText(&dialog, row.control)->setChecked(QString(row.stored) != "true");
        }
        ok(dialog);
    }
    // The first dialog is gone by now, so what this one shows can only come from the settings.
    ConfigDialog again;
    for (const MissingKey &row : missingKeys) {
        if (row.kind != Shows::Check || QString(row.control).startsWith("on "))
            continue;
        SCOPED_TRACE(row.key);
        const QString flipped = QString(row.stored) == "true" ? "false" : "true";
        EXPECT_EQ(onDisk(row.key), flipped);
        EXPECT_EQ(shownBy(again, row), flipped);
    }
}

// One value entered into a control and the text expected under its key after "Ok".
struct Entry {
    const char *control;
    Shows kind;
    const char *entered; // typed text, or the list entry chosen
    const char *key;
    const char *stored;
};

TEST_F(ConfigDialogTest, OkStoresNumbersTextsAndIndexes)
{
    // The poll interval and the blank lines are stored as numbers, so "ten" and even "2x" become
    // "0". The other fields keep their text as typed, down to the leading blank in " 7 days". Most
    // lists here store the index of the entry, such as "2" for "Stop", while the extension list
    // stores the text itself.
    const Entry entries[] = {
        {"pollInterval", Shows::Field, "75", "options/generaloptions/metadataupdate@period", "75"},
        {"pollInterval", Shows::Field, "ten", "options/generaloptions/metadataupdate@period", "0"},
        {"blankLines", Shows::Field, "3", "options/sqloptions/scripting@blanklines0", "3"},
        {"blankLines", Shows::Field, "2x", "options/sqloptions/scripting@blanklines0", "0"},
        {"passwordAgeDays", Shows::Field, " 7 days", "options/passwordagecheck@days", " 7 days"},
        {"tabSpaces", Shows::Field, "four", "options/sqloptions/tab@spaces", "four"},
        {"rowLimit", Shows::Field, "1e3", "options/sqloptions/limitrows@limit", "1e3"},
        {"exportNullText", Shows::Field, "<NULL & ∅>", "options/sqloptions/exportnulltext", "<NULL & ∅>"},
        {"insertStyle", Shows::List, "<value>[\\n, <value>]", "options/sqloptions/drag@insertstyle", "2"},
        {"serverErrorAction", Shows::List, "Stop", "options/sqloptions/scripting@defaultservererroraction", "2"},
        {"scriptErrorAction", Shows::List, "Debug", "options/sqloptions/scripting@defaultscripterroraction", "1"},
        {"extensionList", Shows::List, "sql", "options/sqloptions/scripting@defaultfileextension", "sql"},
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(std::string(entry.control) + " " + entry.entered);
        {
            ConfigDialog dialog;
            if (entry.kind == Shows::Field) {
                named<QLineEdit>(&dialog, entry.control)->setText(QString::fromUtf8(entry.entered));
            } else {
                auto *list = named<QComboBox>(&dialog, entry.control);
                const int index = list->findText(QString::fromUtf8(entry.entered));
                // findText returns -1 for an entry that is not offered. Setting that index would
                // clear the list and store something unrelated.
                ASSERT_GE(index, 0);
                list->setCurrentIndex(index);
            }
            ok(dialog);
        }
        EXPECT_EQ(onDisk(entry.key), QString::fromUtf8(entry.stored));
        ConfigDialog again;
        // A field that was stored as "0" shows "0" when it is filled again, not the "ten" that was
        // typed. Everything else shows what was entered.
        const QString expected = entry.kind == Shows::Field && QString(entry.stored) == "0"
                                     ? "0"
                                     : QString::fromUtf8(entry.entered);
        if (entry.kind == Shows::Field)
            EXPECT_EQ(named<QLineEdit>(&again, entry.control)->text(), expected);
        else
            EXPECT_EQ(named<QComboBox>(&again, entry.control)->currentText(), expected);
    }
}

TEST_F(ConfigDialogTest, StylesGoThroughTheEightButtons)
{
    // A named colour is stored by name, any other by its hex value.
    const char *const styles[] = {"red",         "#123456 bold", "teal italic", "#fefefe bold italic",
                                  "black italic", "orange",      "navy bold",   "#000001"};
    {
        ConfigDialog dialog;
        // Style i belongs to row i of the defaults table, so both tables need eight entries in
        // matching order.
        for (int i = 0; i < 8; ++i) {
            auto *button = named<ColorButton>(&dialog, syntaxDefaults[i].element);
            const QString style = styles[i];
            // The first word is the colour and the rest are flags. A style of one word, such as
            // "orange", is taken whole and clears both flags.
            button->setColor(QColor::fromString(style.section(' ', 0, 0)));
            button->setBold(style.contains("bold"));
            button->setItalic(style.contains("italic"));
        }
        ok(dialog);
    }
    ConfigDialog again;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(syntaxDefaults[i].element);
        const QString key = QStringLiteral("options/sqloptions/syntax/") + syntaxDefaults[i].element;
        const QString style = styles[i];
        EXPECT_EQ(onDisk(key + "@color"), style.section(' ', 0, 0));
        EXPECT_EQ(onDisk(key + "@bold"), style.contains("bold") ? "true" : "false");
        EXPECT_EQ(onDisk(key + "@italic"), style.contains("italic") ? "true" : "false");
        EXPECT_EQ(styleOf(named<ColorButton>(&again, syntaxDefaults[i].element)), style);
    }
}

// A value put into the settings beforehand, what the dialog makes of it, and what "Ok" writes
// back. An empty control name means that only the written value is checked.
struct EdgeValue {
    const char *key;
    const char *before;
    const char *control; // list that shows it, if any
    const char *shown;
    const char *after;
};

TEST_F(ConfigDialogTest, OutOfRangeValuesAreShownAndWrittenBackAsTheirMeaning)
{
    // A value outside the range is replaced on "Ok" by what the dialog took it for: initial view 5
    // becomes 0, while 1 and 2 stay. The insert style has no fallback entry, so 7 leaves the list
    // without a selection and -1 is written. The error actions fall back to "Continue", which is
    // 0.
    const EdgeValue cases[] = {
        {"options/generaloptions/open@initialview", "5", "", "", "0"},
        {"options/generaloptions/open@initialview", "2", "", "", "2"},
        {"options/generaloptions/open@initialview", "1", "", "", "1"},
        {"options/sqloptions/drag@insertstyle", "7", "insertStyle", "", "-1"},
        {"options/sqloptions/scripting@defaultservererroraction", "-3", "serverErrorAction", "Continue", "0"},
        {"options/sqloptions/scripting@defaultscripterroraction", "3", "scriptErrorAction", "Continue", "0"},
        {"options/dialog/droptable@opt", "9", "", "", "0"},
    };
    for (const EdgeValue &edge : cases) {
        SCOPED_TRACE(std::string(edge.key) + " " + edge.before);
        // The value has to be in the document before the dialog is built, because the dialog reads
        // it while being filled.
        store(edge.key, edge.before);
        ConfigDialog dialog;
        if (*edge.control) {
            EXPECT_EQ(named<QComboBox>(&dialog, edge.control)->currentText(), edge.shown);
        }
        ok(dialog);
        EXPECT_EQ(onDisk(edge.key), edge.after);
    }
}

TEST_F(ConfigDialogTest, IgnoredCodesAreListedAndKeptInTextOrder)
{
    // Sorted as text the codes read 100, 20, 3; sorted as numbers they would read 3, 20, 100. The
    // order given here is neither.
    QStringList codes = {"20", "100", "3"};
    configuration->ignoredErrorCodes(); // makes the list's element
    configuration->setIgnoredErrorCodes(codes);
    ConfigDialog dialog;
    auto *list = named<QListWidget>(&dialog, "ignoreErrorList");
    auto *code = named<QLineEdit>(&dialog, "ignoreErrorCode");
    auto *add = withText<QPushButton>(&dialog, "Add");
    auto *remove = withText<QPushButton>(&dialog, "Remove");
    EXPECT_EQ(items(list), "100,20,3");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // "10010" belongs between "100" and "20" in text order. "9" is added twice to show that
    // duplicates are kept.
    for (const char *typed : {"9", "10010", "500", "9"}) {
        code->setText(typed);
        EXPECT_TRUE(add->isEnabled());
        add->click();
    }
    EXPECT_EQ(items(list), "100,10010,20,3,500,9,9");
    code->setText("");
    EXPECT_FALSE(add->isEnabled());
    code->setText(" ");
    EXPECT_TRUE(add->isEnabled()) << "a blank is a character";

    // The list reads 100, 10010, 20, 3, 500, 9, 9, so rows 0, 2 and 6 are 100, 20 and the second
    // 9. Removing several at once must not shift the later rows before they are taken, and only
    // one of the equal codes may go.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    list->item(6)->setSelected(true);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(items(list), "10010,3,500,9");
    EXPECT_FALSE(remove->isEnabled());
    // A selection is made on purpose before "Ok", so that the last check of this test can show
    // that it is gone afterwards.
    list->item(1)->setSelected(true);
    ASSERT_TRUE(remove->isEnabled());

    ok(dialog);
    EXPECT_EQ(configuration->ignoredErrorCodes(), QStringList({"10010", "3", "500", "9"}));
    // The path leads to the first error element, and the first code in the list is now 10010.
    EXPECT_EQ(onDisk("options/sqloptions/scripting/ignoreerrors/error@code"), "10010");
    EXPECT_FALSE(remove->isEnabled()) << "the refill after Ok left nothing selected";
}

// Finds two installed font families that offer point sizes, since the fonts differ from one
// desktop to the next. The tests below are skipped where there are fewer than two.
class FontLists : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        // The base class sets up the configuration that store() and the dialogs need; overriding
        // SetUp without this call would leave it out.
        ConfigDialogTest::SetUp();
        const QStringList families = QFontDatabase::families();
        for (const QString &candidate : families) {
            // The first family with sizes goes into family and the second into otherFamily, which
            // ends the loop. Families without sizes are passed over because they would leave the
            // size list empty.
            if (!QFontDatabase::pointSizes(candidate, QString()).isEmpty()) {
                (family.isEmpty() ? family : otherFamily) = candidate;
                if (!otherFamily.isEmpty())
                    break;
            }
        }
        if (otherFamily.isEmpty())
            GTEST_SKIP() << "needs two font families that offer sizes";
    }
    QString family;
    QString otherFamily;
};

TEST_F(FontLists, OkWithoutTouchingThemLeavesTheFourKeys)
{
    // 13 is no size the family offers, so showing it picks another one.
    ASSERT_FALSE(QFontDatabase::pointSizes(family, QString()).contains(13));
    store("options/sqloptions/font@family", family);
    store("options/sqloptions/font@size", "13");
    store("options/sqloptions/resultsetfont@family", otherFamily);
    store("options/sqloptions/resultsetfont@size", "12");
    // The dialog opens with a size list that cannot show 13, so the control and the setting
    // disagree from the start. The checks after "Ok" show that this alone does not count as a
    // change.
    ConfigDialog dialog;
    EXPECT_EQ(named<QComboBox>(&dialog, "fontFamily")->currentText(), family);
    EXPECT_EQ(named<QComboBox>(&dialog, "resultsetFontFamily")->currentText(), otherFamily);
    EXPECT_EQ(named<QComboBox>(&dialog, "resultsetFontSize")->currentText(), "12");
    ok(dialog);
    EXPECT_EQ(onDisk("options/sqloptions/font@family"), family);
    // The stored 13 survives although the list displayed another size, since nobody touched the
    // control.
    EXPECT_EQ(onDisk("options/sqloptions/font@size"), "13");
    EXPECT_EQ(onDisk("options/sqloptions/resultsetfont@family"), otherFamily);
    EXPECT_EQ(onDisk("options/sqloptions/resultsetfont@size"), "12");
}

TEST_F(FontLists, UseDefaultFontStoresNoFamilyAndSizeEight)
{
    store("options/sqloptions/font@family", family);
    store("options/sqloptions/font@size", "12");
    ConfigDialog dialog;
    auto *families = named<QComboBox>(&dialog, "fontFamily");
    // Entry 0 is "Use Default Font and Size". Choosing it empties the size list, as the default
    // font has no size to choose.
    families->setCurrentIndex(0);
    EXPECT_EQ(named<QComboBox>(&dialog, "fontSize")->count(), 0);
    // The format is read from the first piece of text in the preview's first paragraph. With the
    // default font it must carry neither family nor size of its own, otherwise the preview would
    // keep the font chosen before.
    const QTextCharFormat shown = named<QTextEdit>(&dialog, "fontPreview")->document()->begin().begin().fragment()
                                      .charFormat();
    EXPECT_FALSE(shown.hasProperty(QTextFormat::FontFamilies));
    EXPECT_FALSE(shown.hasProperty(QTextFormat::FontPointSize));
    ok(dialog);
    EXPECT_EQ(onDisk("options/sqloptions/font@family"), "");
    // The size list is empty at this point, so the 8 is the value that stands for the default and
    // not one read from the list.
    EXPECT_EQ(onDisk("options/sqloptions/font@size"), "8");
}

TEST_F(FontLists, ChangingTheFamilyKeepsAnOfferedSizeAndShowsIt)
{
    ConfigDialog dialog;
    auto *families = named<QComboBox>(&dialog, "resultsetFontFamily");
    auto *sizes = named<QComboBox>(&dialog, "resultsetFontSize");
    auto *preview = named<QTextEdit>(&dialog, "resultsetFontPreview");
    families->setCurrentText(family);
    // From the default font the size it stands for stays, not the least the
    // family offers.
    ASSERT_TRUE(QFontDatabase::pointSizes(family, QString()).contains(8));
    EXPECT_EQ(sizes->currentText(), "8");
    // On a list that cannot be edited, setting the text selects a matching entry and does nothing
    // if there is none. The assertion that follows makes sure that 12 was really offered and
    // chosen.
    sizes->setCurrentText("12");
    ASSERT_EQ(sizes->currentText(), "12");
    // The new family offers other sizes, so the size list is filled again; the chosen 12 has to
    // survive that.
    families->setCurrentText(otherFamily);
    EXPECT_EQ(sizes->currentText(), "12");
    const QTextCharFormat shown = preview->document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(shown.fontFamilies().toStringList(), QStringList({otherFamily}));
    EXPECT_EQ(shown.fontPointSize(), 12);
    EXPECT_EQ(preview->toPlainText(), "1234 abcd");
    ok(dialog);
    EXPECT_EQ(onDisk("options/sqloptions/resultsetfont@family"), otherFamily);
    EXPECT_EQ(onDisk("options/sqloptions/resultsetfont@size"), "12");
    // The dialog has two sets of font controls with separate keys, so changing the result font
    // must leave the other one at its defaults.
    EXPECT_EQ(onDisk("options/sqloptions/font@family"), "") << "the other font was not touched";
    EXPECT_EQ(onDisk("options/sqloptions/font@size"), "8");
}

TEST_F(ConfigDialogTest, DropOptionsMapToTheirNumbersAndWaitForTheAskBox)
{
    const struct {
        const char *ask;
        const char *askKey;
        const char *optionKey;
    } drops[] = {
        {"Ask for \"Drop Table\"", "options/dialog/droptable", "options/dialog/droptable@opt"},
        {"Ask for \"Drop View\"", "options/dialog/dropview", "options/dialog/dropview@opt"},
    };
    // The index of a text is the number stored for it, so "cascade" is 2. Value 0, "no check", is
    // the default and is covered by the table of missing keys.
    const char *const optionTexts[] = {"no check", "restrict", "cascade", "invalidate dependent views"};
    for (const auto &drop : drops) {
        for (int value = 1; value <= 3; ++value) {
            SCOPED_TRACE(std::string(drop.ask) + " " + std::to_string(value));
            // The options can be chosen only while the dialog is not asked for, so the ask key is
            // stored as "false" first.
            store(drop.askKey, "false");
            store(drop.optionKey, QString::number(value));
            {
                ConfigDialog dialog;
                EXPECT_EQ(checkedOptionOf(&dialog, drop.ask), optionTexts[value]);
                for (QRadioButton *option : optionsOf(&dialog, drop.ask))
                    EXPECT_TRUE(option->isEnabled());
                ok(dialog);
            }
            EXPECT_EQ(onDisk(drop.optionKey), QString::number(value));

            // A user's choice goes the other way.
            ConfigDialog dialog;
            // The box starts unticked. The first click ticks it and disables the options, and the
            // second unticks it and enables them again, so the ask key is still "false" at the
            // end.
            withText<QCheckBox>(&dialog, drop.ask)->click();
            for (QRadioButton *option : optionsOf(&dialog, drop.ask))
                EXPECT_FALSE(option->isEnabled());
            withText<QCheckBox>(&dialog, drop.ask)->click();
            // Picks an option other than the stored one: 1 leads to 2, 2 to 3, and 3 back to 1.
            const int next = value % 3 + 1;
            for (QRadioButton *option : optionsOf(&dialog, drop.ask)) {
                if (option->text() == optionTexts[next])
                    option->click();
            }
            ok(dialog);
            EXPECT_EQ(onDisk(drop.optionKey), QString::number(next));
            EXPECT_EQ(onDisk(drop.askKey), "false");
        }
    }
}

// At most one of the two buttons is shown as checked. If both keys are "true" the choice on
// connect wins, and "Ok" then writes "false" for the one on startup.
TEST_F(ConfigDialogTest, ScriptOpeningChoiceIsEmptyOrOne)
{
    const struct {
        const char *onStart;
        const char *onConnect;
        bool startShown;
        bool connectShown;
    } cases[] = {
        {"true", "false", true, false},  {"false", "false", false, false}, {"false", "true", false, true},
        {"false", "false", false, false}, {"true", "true", false, true},
    };
    // One dialog throughout: each fill follows one that showed a choice.
    ConfigDialog dialog;
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.onStart) + "/" + each.onConnect);
        store("options/generaloptions/open@scriptonstart", each.onStart);
        store("options/generaloptions/open@scriptonconnect", each.onConnect);
        // The dialog is already open, so the stored values reach it through the refill that a save
        // causes.
        configuration->save();
        // The pairs with two "false" values follow ones that showed a choice. They check that the
        // fill can clear both buttons, which a click cannot do.
        EXPECT_EQ(withText(&dialog, "on startup.")->isChecked(), each.startShown);
        EXPECT_EQ(withText(&dialog, "on connect.")->isChecked(), each.connectShown);
        ok(dialog);
        EXPECT_EQ(onDisk("options/generaloptions/open@scriptonstart"), each.startShown ? "true" : "false");
        EXPECT_EQ(onDisk("options/generaloptions/open@scriptonconnect"), each.connectShown ? "true" : "false");
    }

    auto *onStart = withText(&dialog, "on startup.");
    auto *onConnect = withText(&dialog, "on connect.");
    onStart->click();
    EXPECT_TRUE(onStart->isChecked());
    onConnect->click();
    EXPECT_FALSE(onStart->isChecked());
    EXPECT_TRUE(onConnect->isChecked());
    onConnect->click();
    EXPECT_TRUE(onConnect->isChecked()) << "the checked one cannot be cleared by clicking it";
}

// Takes a snapshot around each click and compares the names of the changed controls with the full
// list expected. A control that fails to follow its box is caught this way, and so is one that
// changes without being named in the rule.
TEST_F(ConfigDialogTest, DependentControlsFollowTheirBoxesAndNothingElse)
{
    const struct {
        const char *source;
        QStringList changes; // after one click, source first
    } rules[] = {
        {"Update metadata periodically", {"Update metadata periodically", "pollInterval"}},
        {"Load schemas on connection", {"Load schemas on connection", "Load column data on connection"}},
        {"Enable", {"Enable", "Use Brenvik Scripting by default", "extensionList"}},
        {"Ask for \"Drop Table\"",
         {"Ask for \"Drop Table\"", "no check", "restrict", "cascade", "invalidate dependent views"}},
        {"Ask for \"Drop View\"",
         {"Ask for \"Drop View\"", "no check", "restrict", "cascade", "invalidate dependent views"}},
    };
    for (const auto &rule : rules) {
        SCOPED_TRACE(rule.source);
        // A dialog per rule keeps the rules apart, so each starts from the defaults whatever the
        // rule before it changed.
        ConfigDialog dialog;
        // Only check boxes are searched here, so other buttons cannot be mistaken for the source.
        QAbstractButton *source = withText<QCheckBox>(&dialog, rule.source);
        const QStringList before = snapshot(&dialog);
        source->click();
        const QStringList once = snapshot(&dialog);
        EXPECT_EQ(changed(before, once), rule.changes) << once.join('\n').toStdString();
        source->click();
        // The second click has to undo the first for the same controls and no others.
        EXPECT_EQ(changed(once, snapshot(&dialog)), rule.changes);
    }

    // Which way round: unticked, the poll interval is not used and a drop
    // is not asked about, so its option counts.
    ConfigDialog dialog;
    EXPECT_FALSE(withText(&dialog, "Update metadata periodically")->isChecked());
    EXPECT_FALSE(named<QLineEdit>(&dialog, "pollInterval")->isEnabled());
    EXPECT_TRUE(withText(&dialog, "Load schemas on connection")->isChecked());
    EXPECT_TRUE(withText(&dialog, "Load column data on connection")->isEnabled());
    EXPECT_TRUE(withText(&dialog, "Ask for \"Drop Table\"")->isChecked());
    // With the box ticked the user is asked at drop time, so the preset option is disabled; the
    // second option stands for its group here.
    EXPECT_FALSE(optionsOf(&dialog, "Ask for \"Drop Table\"").at(1)->isEnabled());
    EXPECT_FALSE(withText(&dialog, "Enable")->isChecked());
    EXPECT_FALSE(withText(&dialog, "Use Brenvik Scripting by default")->isEnabled());
}

TEST_F(ConfigDialogTest, ExtensionsOfferTamOnlyWhileScriptingIsEnabled)
{
    store("options/sqloptions/scripting/tamscript", "true");
    store("options/sqloptions/scripting@defaultfileextension", "scr");
    ConfigDialog dialog;
    auto *extensions = named<QComboBox>(&dialog, "extensionList");
    EXPECT_EQ(entries(extensions), "tam,sql,scr");
    EXPECT_EQ(extensions->currentText(), "scr");

    auto *enable = withText(&dialog, "Enable");
    enable->click();
    // Unticking removes "tam" and builds the list anew. The choice does not survive that: "scr" is
    // still offered, yet the first entry becomes current. The same happens when the box is ticked
    // again.
    EXPECT_EQ(entries(extensions), "sql,scr");
    EXPECT_EQ(extensions->currentText(), "sql");
    enable->click();
    EXPECT_EQ(entries(extensions), "tam,sql,scr");
    EXPECT_EQ(extensions->currentText(), "tam");

    // A stored extension the list does not offer leaves the first entry.
    store("options/sqloptions/scripting/tamscript", "false");
    store("options/sqloptions/scripting@defaultfileextension", "tam");
    // Both keys are stored before this second dialog is built, as the first one is still open and
    // would not show them without a save.
    ConfigDialog without;
    EXPECT_EQ(entries(named<QComboBox>(&without, "extensionList")), "sql,scr");
    EXPECT_EQ(named<QComboBox>(&without, "extensionList")->currentText(), "sql");
}

// Puts something new into every settings control of the dialog.
void editEverything(ConfigDialog &dialog)
{
    // A click does nothing on a disabled box, so such a box is switched directly. The state is
    // asked when the loop reaches the box, because an earlier click may have enabled or disabled
    // it.
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        if (box->isEnabled())
            box->click();
        else
            box->setChecked(!box->isChecked());
    }
    for (const char *ask : {"Ask for \"Drop Table\"", "Ask for \"Drop View\""}) {
        for (QRadioButton *option : optionsOf(&dialog, ask)) {
            // The option is set directly and not clicked, so it changes even if its group happens
            // to be disabled.
            if (option->text() == "cascade")
                option->setChecked(true);
        }
    }
    withText(&dialog, "on startup.")->click();
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>()) {
        // The style buttons are line edits too and turn up in this search. They get a new style;
        // writing "edited" into them would replace their fixed text and change no setting.
        if (auto *button = qobject_cast<ColorButton *>(field)) {
            button->setColor(Qt::red);
            button->setBold(!button->bold());
            button->setItalic(!button->italic());
        } else if (field->objectName() != "ignoreErrorCode") {
            field->setText("edited");
        }
    }
    for (QComboBox *list : dialog.findChildren<QComboBox *>()) {
        // The function key list is left out because changing it swaps the text shown beside it; it
        // is handled on its own below.
        if (list->objectName() != "funcKeyList")
            list->setCurrentIndex(list->count() - 1);
    }
    auto *keys = named<QComboBox>(&dialog, "funcKeyList");
    auto *keyText = named<QTextEdit>(&dialog, "funcKeyText");
    // The text is typed for the key at index 0, then another for the key at index 2, which is
    // CTRL-F3. Going back to index 0 leaves the dialog holding two unsaved texts, only one of them
    // visible.
    keyText->setPlainText("select 1");
    keys->setCurrentIndex(2);
    keyText->setPlainText("select 3");
    keys->setCurrentIndex(0);
    named<QLineEdit>(&dialog, "ignoreErrorCode")->setText("-2202");
    withText<QPushButton>(&dialog, "Add")->click();
    named<QLineEdit>(&dialog, "ignoreErrorCode")->clear();
}

// Leaving by "Cancel" or by the window's close button puts the controls back at once, on the same
// dialog object, and not only when the dialog is opened again.
TEST_F(ConfigDialogTest, CancelAndTheCloseButtonRestoreEveryControl)
{
    store("options/sqloptions/functionkeys/CTRL-F1", "select 'F1'");
    // The text must be in the file too, since the bytes read next are what the file has to equal
    // after leaving.
    configuration->save();
    const QByteArray file = readBytes(settingsFile());
    for (const char *way : {"Cancel", "close button"}) {
        SCOPED_TRACE(way);
        ConfigDialog dialog;
        dialog.show();
        const QStringList before = snapshot(&dialog);
        editEverything(dialog);
        // Without this the later comparison would hold trivially if the edits had changed nothing.
        ASSERT_NE(snapshot(&dialog), before);
        if (QString(way) == "Cancel")
            withText<QPushButton>(&dialog, "Cancel")->click();
        else
            dialog.close();
        EXPECT_TRUE(dialog.isHidden());
        EXPECT_EQ(snapshot(&dialog), before);
        EXPECT_EQ(named<QTextEdit>(&dialog, "funcKeyText")->toPlainText(), "select 'F1'");

        // Nothing reached the file, nor the document for a later save.
        EXPECT_EQ(readBytes(settingsFile()), file);
        EXPECT_EQ(stored("options/sqloptions/functionkeys/CTRL-F1"), "select 'F1'");
        // The text typed for CTRL-F3 was not visible when the dialog was left, so the snapshot
        // cannot cover it. The element is present but empty.
        EXPECT_EQ(stored("options/sqloptions/functionkeys/CTRL-F3"), "");
    }
}

// Unlike "Cancel" and the close button, Escape only hides the dialog. The edits stay in the
// controls, including the texts held for function keys that are not shown.
TEST_F(ConfigDialogTest, EscapeHidesTheDialogWithItsEditsAndWritesNothing)
{
    configuration->save();
    const QByteArray file = readBytes(settingsFile());
    ConfigDialog dialog;
    dialog.show();
    editEverything(dialog);
    const QStringList edited = snapshot(&dialog);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(snapshot(&dialog), edited);
    EXPECT_EQ(readBytes(settingsFile()), file);

    // Shown again, "Ok" stores what was left.
    dialog.show();
    // CTRL-F3 is not the current key at this moment, so finding its text in the file proves that
    // the texts held aside are stored as well as the visible one.
    ok(dialog);
    EXPECT_EQ(onDisk("options/sqloptions/functionkeys/CTRL-F3"), "select 3");
    EXPECT_EQ(onDisk("options/sqloptions/exportnulltext"), "edited");
}

TEST_F(ConfigDialogTest, FunctionKeyTextsReachTheSettingsThroughOkOnly)
{
    store("options/sqloptions/functionkeys/CTRL-F1", "select 'one'");
    store("options/sqloptions/functionkeys/CTRL-F5", "select 'five'");
    ConfigDialog dialog;
    auto *keys = named<QComboBox>(&dialog, "funcKeyList");
    auto *text = named<QTextEdit>(&dialog, "funcKeyText");
    EXPECT_EQ(keys->currentText(), "CTRL-F1");
    EXPECT_EQ(text->toPlainText(), "select 'one'");

    // Changing the key puts the text of the previous one aside and shows that of the new one,
    // which is empty for a key without a stored text.
    keys->setCurrentText("CTRL-F3");
    EXPECT_EQ(text->toPlainText(), "");
    text->setPlainText("select 'three'\nfrom dual");
    keys->setCurrentText("CTRL-F5");
    EXPECT_EQ(text->toPlainText(), "select 'five'");
    // The text comes back from the dialog's own copy, line break included; the settings do not
    // have it yet, as the check on the document shows.
    keys->setCurrentText("CTRL-F3");
    EXPECT_EQ(text->toPlainText(), "select 'three'\nfrom dual");
    EXPECT_EQ(stored("options/sqloptions/functionkeys/CTRL-F3"), "") << "held by the dialog until Ok";

    ok(dialog);
    EXPECT_EQ(onDisk("options/sqloptions/functionkeys/CTRL-F3"), "select 'three'\nfrom dual");
    EXPECT_EQ(onDisk("options/sqloptions/functionkeys/CTRL-F5"), "select 'five'");
    // "Ok" fills the dialog again, and that returns the list to its first key, although CTRL-F3
    // was current before.
    EXPECT_EQ(keys->currentText(), "CTRL-F1");
    EXPECT_EQ(text->toPlainText(), "select 'one'");
}

TEST_F(ConfigDialogTest, ASaveByAnyoneRefillsTheDialog)
{
    ConfigDialog dialog;
    auto *limit = named<QLineEdit>(&dialog, "rowLimit");
    limit->setText("5");
    store("options/sqloptions/limitrows@limit", "250");
    // Changing the document alone does not disturb an open dialog; the refill comes with the save.
    // It replaces what the user typed and did not store, here the "5".
    EXPECT_EQ(limit->text(), "5");
    configuration->save();
    EXPECT_EQ(limit->text(), "250");
}

TEST_F(ConfigDialogTest, TheTreeChoosesThePage)
{
    ConfigDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Configure Brenvik Console");
    auto *tree = dialog.findChild<QTreeWidget *>();
    auto *stack = dialog.findChild<QStackedWidget *>();
    ASSERT_TRUE(tree && stack);
    // The header is the first label found on the page that is showing, so it identifies the page
    // without relying on its index. Being a lambda, it reads the current page at each call.
    const auto header = [&] { return stack->currentWidget()->findChild<QLabel *>()->text(); };
    EXPECT_EQ(header(), "General Options");

    // The rows stand in the order of the tree, each parent ahead of its children. An empty parent
    // marks a top-level entry. Several headers differ from the entry's name, so the two cannot be
    // swapped in the checks.
    const struct {
        const char *name;
        const char *parent;
        const char *header;
    } pages[] = {
        {"General", "", "General Options"},
        {"Metadata", "General", "Metadata Options"},
        {"SQL", "", "SQL Editing and Query Options"},
        {"Dragging", "SQL", "Dragging to Editor"},
        {"Syntax Highlighting", "SQL", "SQL Syntax Options"},
        {"Function Keys", "SQL", "Function Keys"},
        {"Scripting", "SQL", "Scripts."},
        {"Script Error Handling", "Scripting", "Script Error Handling."},
        {"Pretty Printing", "SQL", "Specify options for reformatting SQL"},
        {"Miscellaneous", "", "Miscellaneous."},
        {"Dialog Options", "", "Dialog Options."},
    };
    QStringList order;
    // The iterator visits nested entries as well as top-level ones, so an additional, missing or
    // misplaced page shows up as a different list.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        order << (*it)->text(0);
    QStringList expected;
    for (const auto &page : pages)
        expected << page.name;
    EXPECT_EQ(order, expected);

    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        // The recursive flag is needed to find entries below the top level. Exactly one hit is
        // required, as a page is chosen by the text of its entry.
        const QList<QTreeWidgetItem *> found = tree->findItems(page.name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        QTreeWidgetItem *item = found.first();
        EXPECT_EQ(item->parent() ? item->parent()->text(0) : QString(), page.parent);
        // An entry with children must be open from the start, so that no page is hidden until the
        // user expands the tree.
        EXPECT_TRUE(item->childCount() == 0 || item->isExpanded());
        tree->setCurrentItem(item);
        EXPECT_EQ(header(), page.header);
        EXPECT_EQ(stack->currentWidget()->findChild<QLabel *>()->font().bold(),
                  QString(page.name) != "Pretty Printing");
    }

    // A text that names no page shows the first.
    auto *stray = new QTreeWidgetItem(tree, {"Elsewhere"});
    tree->setCurrentItem(stray);
    EXPECT_EQ(header(), "General Options");

    // The dialog is shown before measuring because the layout gives the tree its real width only
    // then.
    dialog.show();
    EXPECT_LE(tree->width(), 170);
    // The deepest name shows whole all the same.
    const QTreeWidgetItem *deepest = tree->findItems("Script Error Handling", Qt::MatchRecursive).first();
    // The left edge of the entry includes its indentation, so adding the width of its text gives
    // the point where the name ends. That point has to lie within the visible part of the tree,
    // even with the width limited to 170.
    EXPECT_LE(tree->visualItemRect(deepest).left() + tree->fontMetrics().horizontalAdvance(deepest->text(0)),
              tree->viewport()->width());
}

} // namespace
