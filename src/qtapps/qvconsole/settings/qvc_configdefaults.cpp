// The settings keys with their defaults, and the moves of settings stored
// under the keys of older releases.
#include "qtapps/qvconsole/settings/qvc_configuration.h"

#include "qtapps/qvconsole/settings/qvc_functionkeys.h"

#include <cstring>

namespace {

// The type picks the getter that readDefault() calls, and with it how the text in the table is
// turned into a value.
enum class Type { Int, Bool, Color, String };

// Every default is kept as text, whatever its type, so that one table serves both the typed reads
// and builtInDefault(), which returns the text as it stands.
struct KeyDefault {
    const char *key;
    Type type;
    const char *value;
};

// Read before the function keys, in this order.
const KeyDefault keysBefore[] = {
    {"options/generaloptions/open@initialview", Type::Int, "1"},
    {"options/generaloptions/open@query", Type::Bool, "false"},
    {"options/generaloptions/open@script", Type::Bool, "false"},
    {"options/generaloptions/open@scriptonstart", Type::Bool, "false"},
    {"options/generaloptions/open@scriptonconnect", Type::Bool, "true"},
    {"options/sqloptions/tab@indented", Type::Bool, "true"},
    {"options/sqloptions/tab@spaces", Type::Int, "2"},
    {"options/generaloptions/displayloginonstart", Type::Bool, "false"},
    {"options/generaloptions/allowmanyservers", Type::Bool, "false"},
    {"options/generaloptions/opentree", Type::Bool, "true"},
    {"options/sqloptions/limitrows@limited", Type::Bool, "true"},
    {"options/sqloptions/limitrows@limit", Type::Int, "100"},
    {"options/sqloptions/edit/selection@selectafterrun", Type::Bool, "false"},
    {"options/sqloptions/results@autoresize", Type::Bool, "true"},
    {"connections/default@port", Type::Int, "6550"},
    {"options/sqloptions/drag@alwaysqualify", Type::Bool, "true"},
    {"options/sqloptions/drag@includeschema", Type::Bool, "true"},
    {"options/sqloptions/drag@insertstyle", Type::Int, "0"},
    {"options/sqloptions/syntax/general@color", Type::Color, "black"},
    {"options/sqloptions/syntax/general@bold", Type::Bool, "false"},
    {"options/sqloptions/syntax/general@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/dquoted@color", Type::Color, "blue"},
    {"options/sqloptions/syntax/dquoted@bold", Type::Bool, "true"},
    {"options/sqloptions/syntax/dquoted@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/quoted@color", Type::Color, "navy"},
    {"options/sqloptions/syntax/quoted@bold", Type::Bool, "true"},
    {"options/sqloptions/syntax/quoted@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/numbers@color", Type::Color, "purple"},
    {"options/sqloptions/syntax/numbers@bold", Type::Bool, "true"},
    {"options/sqloptions/syntax/numbers@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/keywords@color", Type::Color, "black"},
    {"options/sqloptions/syntax/keywords@bold", Type::Bool, "true"},
    {"options/sqloptions/syntax/keywords@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/comments@color", Type::Color, "green"},
    {"options/sqloptions/syntax/comments@bold", Type::Bool, "false"},
    {"options/sqloptions/syntax/comments@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/tables@color", Type::Color, "blue"},
    {"options/sqloptions/syntax/tables@bold", Type::Bool, "true"},
    {"options/sqloptions/syntax/tables@italic", Type::Bool, "false"},
    {"options/sqloptions/syntax/pluginfunctions@color", Type::Color, "maroon"},
    {"options/sqloptions/syntax/pluginfunctions@bold", Type::Bool, "false"},
    {"options/sqloptions/syntax/pluginfunctions@italic", Type::Bool, "false"},
    {"options/passwordagecheck@docheck", Type::Bool, "true"},
    {"options/passwordagecheck@days", Type::Int, "14"},
    {"options/generaloptions/warnserverversion", Type::Bool, "true"},
    {"options/generaloptions/quickviz", Type::Bool, "false"},
    {"options/generaloptions/closedockablemacro", Type::Bool, "false"},
    {"options/generaloptions/windowstate@restore", Type::Bool, "true"},
    {"options/generaloptions/windowstate", Type::String, ""},
    {"options/prettyprint/sqlkeyworduppercase", Type::Bool, "false"},
    {"options/prettyprint/textuppercase", Type::Bool, "false"},
    {"options/generaloptions/metadatahoover@columnchildren", Type::Bool, "true"},
    {"options/generaloptions/metadatahoover@schemas", Type::Bool, "true"},
    {"options/generaloptions/showreconnect", Type::Bool, "false"},
    {"options/generaloptions/showdiagnose", Type::Bool, "false"},
};

// Read after the function keys, in this order.
const KeyDefault keysAfter[] = {
    {"options/sqloptions/font@family", Type::String, ""},
    {"options/sqloptions/resultsetfont@family", Type::String, ""},
    {"options/sqloptions/exportnulltext", Type::String, "(null)"},
    {"options/generaloptions/terminology@compressedindex", Type::Bool, "true"},
    {"options/generaloptions/objecttree@grouptablesandviews", Type::Bool, "false"},
    {"options/generaloptions/useprepare", Type::Bool, "false"},
    {"options/generaloptions/metadataupdate@period", Type::Int, "600"},
    {"options/generaloptions/metadataupdate@updates", Type::Bool, "false"},
    {"options/sqloptions/scripting/tamscript", Type::Bool, "false"},
    {"options/sqloptions/scripting/tamscript@default", Type::Bool, "false"},
    {"options/sqloptions/scripting/autoshowscriptvars", Type::Bool, "false"},
    {"options/sqloptions/scripting/autohidescriptvars", Type::Bool, "true"},
    {"options/sqloptions/scripting@defaultfileextension", Type::String, "scr"},
    {"options/sqloptions/scripting@blanklines0", Type::Int, "0"},
    {"options/sqloptions/scripting@defaultservererroraction", Type::Int, "0"},
    {"options/sqloptions/scripting@defaultscripterroraction", Type::Int, "0"},
    {"options/sqloptions/scripting@defaulttesterroraction", Type::Int, "0"},
};

// The text is given as an index into functionKeyTexts rather than as the text itself, so two keys
// can share one built-in text.
struct FunctionKeyDefault {
    const char *key;
    FunctionKeyText text;
};

// CTRL-F4 and CTRL-F4Old share one text, as do CTRL-F6 and CTRL-F6Old, while the New keys have
// texts of their own. These keys stand apart from the other two tables, so builtInDefault() does
// not find them.
const FunctionKeyDefault functionKeys[] = {
    {"options/sqloptions/functionkeys/CTRL-F1", FunctionKeyCtrlF1},
    {"options/sqloptions/functionkeys/CTRL-F2", FunctionKeyCtrlF2},
    {"options/sqloptions/functionkeys/CTRL-F3", FunctionKeyCtrlF3},
    {"options/sqloptions/functionkeys/CTRL-F4", FunctionKeyCtrlF4},
    {"options/sqloptions/functionkeys/CTRL-F4New", FunctionKeyCtrlF4New},
    {"options/sqloptions/functionkeys/CTRL-F4Old", FunctionKeyCtrlF4},
    {"options/sqloptions/functionkeys/CTRL-F5", FunctionKeyCtrlF5},
    {"options/sqloptions/functionkeys/CTRL-F6", FunctionKeyCtrlF6},
    {"options/sqloptions/functionkeys/CTRL-F6New", FunctionKeyCtrlF6New},
    {"options/sqloptions/functionkeys/CTRL-F6Old", FunctionKeyCtrlF6},
    {"options/sqloptions/functionkeys/CTRL-F7", FunctionKeyCtrlF7},
    {"options/sqloptions/functionkeys/CTRL-F8", FunctionKeyCtrlF8},
    {"options/sqloptions/functionkeys/CTRL-F9", FunctionKeyCtrlF9},
    {"options/sqloptions/functionkeys/CTRL-F10", FunctionKeyCtrlF10},
    {"options/sqloptions/functionkeys/CTRL-F11", FunctionKeyCtrlF11},
    {"options/sqloptions/functionkeys/CTRL-F12", FunctionKeyCtrlF12},
};

// Calls the getter for the entry's type with the converted default and drops the result; only the
// call itself matters. The table has to hold text that its type can convert: an Int that is no
// number would turn into 0, and a Bool is true only for exactly "true".
void readDefault(Configuration *configuration, const KeyDefault &entry)
{
    const QString value = QString::fromLatin1(entry.value);
    switch (entry.type) {
    case Type::Int:
        configuration->getInt(entry.key, value.toInt());
        break;
    case Type::Bool:
        configuration->getBool(entry.key, value == QLatin1String("true"));
        break;
    case Type::Color:
        // Colour names are the ones Qt knows, so navy becomes #000080; an unknown name would give
        // an invalid colour.
        configuration->getColor(entry.key, QColor::fromString(value));
        break;
    case Type::String:
        configuration->getString(entry.key, value);
        break;
    }
}

} // namespace

// Goes through the keys in a fixed order: the first table, then old function keys moved to their
// new names, then the function keys, then the second table. The move has to come before the
// function keys are read, so that a moved text also passes the check for the outdated CTRL-F5
// text.
void Configuration::applyDefaults()
{
    for (const KeyDefault &entry : keysBefore)
        readDefault(this, entry);

    bool migrated = false;
    // The |= runs the move for each of the twelve keys; with || the first key moved would keep the
    // rest from being looked at.
    for (int n = 1; n <= 12; ++n)
        migrated |= migrateFunctionKey(QStringLiteral("F%1").arg(n));
    // Saved only when a key was moved, so a run without old keys causes no write here.
    if (migrated)
        save();

    for (const FunctionKeyDefault &entry : functionKeys) {
        const QString defaultText = QString::fromUtf8(functionKeyTexts[entry.text]);
        const QString text = getString(entry.key, defaultText);
        // A CTRL-F5 text equal to the outdated built-in one is taken as not edited and is replaced
        // by the present default. A text that differs in a single character counts as the user's
        // own and stays.
        if (entry.text == FunctionKeyCtrlF5 && text == QString::fromUtf8(functionKeyTexts[FunctionKeyCtrlF5Outdated]))
            setString(entry.key, defaultText);
    }

    for (const KeyDefault &entry : keysAfter)
        readDefault(this, entry);
}

// Looks through both tables for an exact, case-sensitive match and returns the default as text:
// "connections/default@port" gives "6550" and "options/passwordagecheck@docheck" gives "true". For
// any other key, function keys included, the caller gets back the value it passed in.
QString Configuration::builtInDefault(const char *key, const QString &value)
{
    for (const KeyDefault &entry : keysBefore) {
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromLatin1(entry.value);
    }
    for (const KeyDefault &entry : keysAfter) {
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromLatin1(entry.value);
    }
    return value;
}

// Moves the text of one key, such as F5, to CTRL-F5 and tells whether there was one to move. A
// text already stored under the new key is replaced.
bool Configuration::migrateFunctionKey(const QString &oldName)
{
    const QByteArray oldKey = "options/sqloptions/functionkeys/" + oldName.toLatin1();
    const QString text = getString(oldKey.constData(), QString(""));
    if (text.isEmpty())
        return false;
    const QByteArray newKey = "options/sqloptions/functionkeys/CTRL-" + oldName.toLatin1();
    setString(newKey.constData(), text);
    // The old key is emptied so that the next run finds nothing to move; otherwise it would put
    // the old text back over whatever the user had since stored under the new key.
    setString(oldKey.constData(), QString(""));
    return true;
}
