/*
 * Turns XML definitions into actions and quick charts, decides which of them fit a selection of
 * tree objects, and gives a macro a Lua state for its scripts. The manager parses the files and
 * owns the macros; a macro owns its document and reads texts and rules from it on demand, so a
 * changed file can be swapped in while pointers to the macro stay good. Triggering an action only
 * tells its listener. A process-wide table leads from a Lua state back to its macro, so that the
 * session can be connected just before a statement runs. Quick charts reach the manager through
 * the hook that registerMacros() fills.
 */
#include "qtapps/qvconsole/macros/qvc_macro.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "lauxlib.h"
#include "lua.h"
#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"
#include "qtapps/qvconsole/macros/qvc_macrohost.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

// ---------------------------------------------------------------- action

MacroAction::MacroAction(Macro *macro, const QIcon &icon, const QString &text, QObject *parent)
    : QAction(icon, text, parent), m_macro(macro)
{
    setToolTip(macro ? macro->name() : QString());
    connect(this, &QAction::triggered, this, &MacroAction::actionTriggered);
}

MacroAction::MacroAction(Macro *macro, const QString &text) : QAction(text, nullptr), m_macro(macro)
{
    setToolTip(macro ? macro->name() : QString());
    connect(this, &QAction::triggered, this, &MacroAction::actionTriggered);
}

void MacroAction::setSelection(const QList<DataItem *> &selection)
{
    // Guarded pointers are kept because tree objects can be deleted between offering the action
    // and triggering it. A deleted object's entry turns null by itself, and selection() skips it,
    // so the list returned there may be shorter than the one given here.
    m_selection.clear();
    for (DataItem *item : selection)
        m_selection.append(QPointer<DataItem>(item));
}

QList<DataItem *> MacroAction::selection() const
{
    QList<DataItem *> alive;
    for (const QPointer<DataItem> &item : m_selection) {
        if (item)
            alive.append(item.data());
    }
    return alive;
}

void MacroAction::actionTriggered()
{
    // Without a listener a trigger does nothing. The listener is held as a plain pointer, so one
    // that is destroyed before the action must first be taken out with setListener(nullptr).
    if (m_listener)
        m_listener->macroActionTriggered(this);
}

// ---------------------------------------------------------------- macro

namespace {

// The macro whose Tam elements run in a Lua state, by the state's main
// thread.
QHash<lua_State *, Macro *> &scriptStates()
{
    // Built on first use. The SQL callback receives only a Lua state and text, and this table is
    // how it finds the macro: scriptState() enters the state and ~Macro() removes it. The table
    // has no lock, so macros must be created, run and destroyed without threads overlapping here.
    static QHash<lua_State *, Macro *> states;
    return states;
}

// sql() of a macro's Tam element: the macro's session is connected first
// when the statement needs it.
void macroSqlHost(lua_State *state, const char *text)
{
    // A statement may run inside a coroutine, whose lua_State differs from the one scriptState()
    // registered. The registry gives the main thread for both cases. The pop restores the stack;
    // the pointer stays good because the registry still refers to that thread.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State *main = lua_tothread(state, -1);
    lua_pop(state, 1);
    if (Macro *macro = scriptStates().value(main)) {
        const QByteArray why = macro->connectScriptSession().toUtf8();
        // luaL_error does not return, so a statement whose connection failed never reaches
        // qvSqlHostFunction. The "%s" keeps percent signs in the message from being read as a
        // format.
        if (!why.isEmpty())
            luaL_error(state, "%s", why.constData());
    }
    qvSqlHostFunction(state, text);
}

const QString rootName = QStringLiteral("qv7macro");

// A decimal integer; 0 for anything else.
int decimal(const QString &text)
{
    // Overflow counts as "anything else": "12" gives 12 and "-3" gives -3, but "2x", an empty text
    // and a number too large for int all give 0. Callers can't tell such a 0 from a written "0".
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

QString objectNameOf(DataItem *object)
{
    return object ? object->objectName() : QString();
}

} // namespace

Macro::Macro() = default;

// Builds the same kind of document a file would give, so the getters need no special case. As it
// has no objects element, appliesTo() accepts only an empty selection for such a macro.
Macro::Macro(const QString &menu, const QString &actionText)
{
    auto *document = new QDomDocument;
    QDomElement root = document->createElement(rootName);
    root.setAttribute(QStringLiteral("type"), QStringLiteral("objectaction"));
    document->appendChild(root);
    auto add = [&](const QString &tag, const QString &text) {
        QDomElement element = document->createElement(tag);
        element.appendChild(document->createTextNode(text));
        root.appendChild(element);
    };
    add(QStringLiteral("menu"), menu);
    add(QStringLiteral("actiontext"), actionText);
    setDocument(document);
}

Macro::Macro(MacroManager *manager, QDomDocument *document, const QString &filePath, bool userMacro)
    : m_document(document), m_manager(manager), m_filePath(filePath), m_userMacro(userMacro)
{
}

Macro::~Macro()
{
    // The order matters from here on. The state leaves the table while its address is still that
    // of a live state, and the script goes before the session because the script was handed a
    // pointer to that session.
    delete m_action;
    if (m_luaState)
        scriptStates().remove(m_luaState);
    deleteQvResults(m_scriptResults);
    // The engine made the Lua state and closes it.
    deleteQvScript(m_script);
    deleteQvSession(m_scriptSession);
    delete m_document;
}

// True means only that the text was read and parsed. A well-formed document with another root or
// an unknown type still replaces the old one and leaves the macro invalid, so check isValid()
// afterwards.
bool Macro::load(const QString &path)
{
    QFile file(path);
    // The bounds check comes before the parser and uses the same open file, so the check has to
    // leave the file readable from its start.
    if (!file.open(QIODevice::ReadOnly) || xmlBeyondBounds(&file))
        return false;
    auto *document = new QDomDocument;
    if (!document->setContent(&file, false)) {
        delete document;
        return false;
    }
    m_filePath = path;
    setDocument(document);
    return true;
}

bool Macro::loadText(const QString &path, const QString &text)
{
    if (xmlBeyondBounds(text))
        return false;
    auto *document = new QDomDocument;
    if (!document->setContent(text, false)) {
        delete document;
        return false;
    }
    m_filePath = path;
    setDocument(document);
    return true;
}

// Sets the valid flag but never clears it; setDocument() does that by storing the result. After a
// failure the type and debug flag are still those of the previous document. Type names are
// compared with their case, so "quickviz" is unknown, while debug="TRUE" counts as true.
bool Macro::validate()
{
    const QDomElement root = this->root();
    if (root.isNull())
        return false;
    const QString type = root.attribute(QStringLiteral("type"));
    int value = -1;
    if (type == QLatin1String("objectaction"))
        value = ObjectAction;
    else if (type == QLatin1String("objectview"))
        value = ObjectView;
    else if (type == QLatin1String("quickViz"))
        value = QuickViz;
    else
        return false;
    m_type = value;
    m_debug = root.attribute(QStringLiteral("debug")).toLower() == QLatin1String("true");
    m_valid = true;
    return true;
}

void Macro::setDocument(QDomDocument *document)
{
    // The old document is deleted here, so a caller must not pass the document the macro already
    // holds. QDomElement values are handles that share the data, so those taken earlier keep
    // describing the old content.
    delete m_document;
    m_document = document;
    m_valid = validate();
}

QDomElement Macro::root() const
{
    return m_document ? m_document->firstChildElement(rootName) : QDomElement();
}

QDomElement Macro::child(const QString &name) const
{
    // Looks only at direct children of the root and takes the first of that name. Without a
    // document or a fitting root the result is a null element, whose text() is empty, which is why
    // the text getters need no checks.
    const QDomElement root = this->root();
    return root.isNull() ? QDomElement() : root.firstChildElement(name);
}

QString Macro::name() const
{
    return child(QStringLiteral("name")).text();
}

QString Macro::menu() const
{
    return child(QStringLiteral("menu")).text();
}

QString Macro::actionText() const
{
    return child(QStringLiteral("actiontext")).text();
}

QString Macro::iconFilePath() const
{
    // For a macro file /a/b/m.xml the text "x.png" gives /a/b/x.png, and "/x.png" gives
    // /a/b//x.png. An element with no text gives the folder "/a/b/", which the isFile() test in
    // action() turns down.
    const QDomElement icon = child(QStringLiteral("iconfilepath"));
    if (icon.isNull())
        return QString();
    // Always relative to the macro's folder, even a text that looks
    // absolute.
    return QFileInfo(m_filePath).absolutePath() + QLatin1Char('/') + icon.text();
}

MacroAction *Macro::action()
{
    if (m_action)
        return m_action;
    const QString path = iconFilePath();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const QIcon icon(path);
        // QIcon is lazy: a file that is no picture gives no pixmap.
        if (!icon.isNull() && !icon.pixmap(16, 16).isNull()) {
            // The action gets no parent object, so the macro is its only owner and deletes it in
            // the destructor. Later calls return this same action, with the listener and selection
            // set on it before.
            m_action = new MacroAction(this, icon, actionText());
            return m_action;
        }
    }
    m_action = new MacroAction(this, actionText());
    return m_action;
}

void Macro::version(const char *element, int *major, int *minor, int *increment, QString *patch) const
{
    *major = *minor = *increment = 0;
    // The outputs are reset before the look-up, so a caller that reuses its variables does not
    // keep numbers from another macro. An attribute that is missing or not a number gives 0.
    patch->clear();
    const QDomElement found = child(QString::fromLatin1(element));
    if (found.isNull())
        return;
    *major = decimal(found.attribute(QStringLiteral("major")));
    *minor = decimal(found.attribute(QStringLiteral("minor")));
    *increment = decimal(found.attribute(QStringLiteral("increment")));
    *patch = found.attribute(QStringLiteral("patch"));
}

void Macro::requiredServerVersion(int *major, int *minor, int *increment, QString *patch) const
{
    version("requiredserverversion", major, minor, increment, patch);
}

void Macro::beforeServerVersion(int *major, int *minor, int *increment, QString *patch) const
{
    version("beforeserverversion", major, minor, increment, patch);
}

void Macro::requiredTableAccess(QStringList *tables) const
{
    // Keeps the document's order and any duplicates. An element without a table attribute adds an
    // empty string.
    for (QDomElement each = child(QStringLiteral("requiredtableaccess")); !each.isNull();
         each = each.nextSiblingElement(QStringLiteral("requiredtableaccess")))
        tables->append(each.attribute(QStringLiteral("table")));
}

bool Macro::appliesTo(const QList<DataItem *> &selection) const
{
    // A macro without rules is for the empty selection alone. With rules, two things must hold:
    // the rule tree accepts, and each selected object was claimed by some rule in it. With a
    // single rule for "Table", a selection of one Table and one View meets the rule, but the View
    // stays unclaimed, so the macro is not offered.
    const QDomElement objects = child(QStringLiteral("objects"));
    if (objects.isNull())
        return selection.isEmpty();
    QList<DataItem *> matched;
    if (!matchObjects(objects, selection, &matched))
        return false;
    for (DataItem *each : selection) {
        if (!matched.contains(each))
            return false;
    }
    return true;
}

bool Macro::matchObjects(const QDomElement &rule, const QList<DataItem *> &selection,
                         QList<DataItem *> *matched) const
{
    // A rule deeper than a file may nest is never followed, so a document
    // given in code cannot take the walk beyond the stack.
    if (xmlDepth(rule) > macroFileMaxDepth)
        return false;
    const QString tag = rule.tagName();
    if (tag == QLatin1String("objects")) {
        const bool orGroup = rule.attribute(QStringLiteral("grouping")).toLower() == QLatin1String("or");
        // Matches are gathered here first and passed up only on success, so a failed group claims
        // nothing. An "or" group stops at its first accepted child: with rules for Table and View
        // and one of each selected, only the Table is claimed and appliesTo() refuses. An "and"
        // group claims both and it accepts. With no children, "and" succeeds and "or" fails.
        QList<DataItem *> local;
        bool succeeded = !orGroup;
        for (QDomElement each = rule.firstChildElement(); !each.isNull(); each = each.nextSiblingElement()) {
            const bool ok = matchObjects(each, selection, &local);
            if (orGroup && ok) {
                succeeded = true;
                break;
            }
            if (!orGroup && !ok) {
                succeeded = false;
                break;
            }
        }
        if (succeeded)
            matched->append(local);
        return succeeded;
    }
    if (tag != QLatin1String("object")) {
        debugLog(QStringLiteral("This element shouldnt appear here.\n"));
        return false;
    }

    QString name = rule.attribute(QStringLiteral("objectname"));
    if (name.isEmpty())
        name = rule.text();
    enum { Exactly, AtLeast, Range } kind = AtLeast;
    int low = 1;
    int high = 0;
    // The option says how many selected objects must match. None means at least 1, "3+" at least
    // 3, "2-4" from 2 to 4, "2" exactly 2, and "0" that there must be no match. "-3" splits into
    // an empty part and "3", so it means 0 to 3. With more than one dash, as in "1-2-3", it is
    // exactly 1.
    const QString option = rule.attribute(QStringLiteral("option"));
    if (option.isEmpty()) {
        kind = AtLeast;
        low = 1;
    } else if (option.endsWith(QLatin1Char('+'))) {
        // The plus sign is tested before the dash, so a text such as "1-2+" comes here; "1-2" is
        // no integer, and the rule then asks for at least 0, which holds for any selection.
        kind = AtLeast;
        low = decimal(option.left(option.size() - 1));
    } else if (option.contains(QLatin1Char('-'))) {
        const QStringList parts = option.split(QLatin1Char('-'));
        if (parts.size() == 2) {
            kind = Range;
            low = decimal(parts[0]);
            high = decimal(parts[1]);
        } else {
            kind = Exactly;
            low = 1;
        }
    } else {
        kind = Exactly;
        low = decimal(option);
    }

    QList<DataItem *> local;
    // The rule counts objects whose name equals the rule's name, case included, and whose tests
    // pass. The count is compared below, and the objects are claimed only when it fits: with
    // option "1", two matching objects fail the rule and neither is claimed.
    for (DataItem *object : selection) {
        if (objectNameOf(object) == name && passesTests(rule, object))
            local.append(object);
    }
    const int count = int(local.size());
    const bool ok = kind == Exactly ? count == low : kind == AtLeast ? count >= low : count >= low && count <= high;
    if (ok)
        matched->append(local);
    return ok;
}

bool Macro::passesTests(const QDomElement &rule, DataItem *object) const
{
    for (QDomNode node = rule.firstChild(); !node.isNull(); node = node.nextSibling()) {
        debugLog(QStringLiteral(" node=") + node.nodeName() + QStringLiteral(", type=") +
                 QString::number(int(node.nodeType())) + QStringLiteral(", value=") + node.nodeValue());
        // The first test element with match "==" or "!=" decides the result; nodes after it are
        // not looked at. Tests with another match value are passed over, and a rule without a
        // deciding test accepts the object. Values are compared as text, so "5" and "05" differ.
        if (!node.isElement() || node.nodeName() != QLatin1String("test"))
            continue;
        const QDomElement test = node.toElement();
        const QString property = test.attribute(QStringLiteral("property"));
        const QString compared =
            property == QLatin1String("objectname") ? objectNameOf(object) : object->property(property);
        const QString match = test.attribute(QStringLiteral("match"));
        const QString value = test.attribute(QStringLiteral("value"));
        if (match == QLatin1String("=="))
            return compared == value;
        if (match == QLatin1String("!="))
            return compared != value;
    }
    return true;
}

void Macro::debugLog(const QString &text) const
{
    if (!m_debug)
        return;
    if (MacroHost *host = macroHost())
        host->addLogMessage(text, QStringLiteral("macro"), true);
}

void Macro::warn(const QString &text) const
{
    // The line is HTML, so path and text are escaped here; callers pass plain text, and markup in
    // it would show literally.
    if (MacroHost *host = macroHost())
        host->addLogMessage(QStringLiteral("<html><span style=\"color:red\">Macro file <b>") + m_filePath.toHtmlEscaped() +
                                QStringLiteral("</b>: ") + text.toHtmlEscaped() + QStringLiteral("</span></html>"),
                            QStringLiteral("macros"), true);
}

void Macro::setVariable(const QString &name, QObject *object)
{
    // A second call with the same name replaces the entry. The map stores a bare pointer and does
    // not notice a deletion, so the object must outlive its look-ups or be replaced first.
    m_variables.insert(name, QVariant::fromValue(object));
}

QVariant Macro::variable(const QString &name) const
{
    return m_variables.value(name);
}

QObject *Macro::variableObject(const QString &name) const
{
    const QVariant value = m_variables.value(name);
    // An unknown name gives an invalid QVariant, which cannot be converted, and so null.
    return value.canConvert<QObject *>() ? value.value<QObject *>() : nullptr;
}

void Macro::scriptState()
{
    if (m_luaState)
        return;
    // Without a host the script is created directly. If no script comes back, m_luaState stays
    // null, and the next call tries again.
    MacroHost *host = macroHost();
    m_script = host ? host->createMacroScript() : createQvScript(nullptr);
    if (!m_script)
        return;
    m_luaState = m_script->luaState();
    lua_setparsehook(m_luaState, nullptr, m_script);
    // Kept for the Tam elements; attached only while one of them runs, so
    // that the script windows' current script is never this one.
    m_scriptResults = createQvResults(QV_RESULTS_STATEMENT);
    m_scriptSession = createQvSession();
    m_script->setSession(m_scriptSession);
    scriptStates().insert(m_luaState, this);
    lua_HostFn shell = nullptr;
    // The two host callbacks are set together, so the present shell callback is read first and
    // handed back; only the SQL one is replaced, by the function that connects the session before
    // a statement.
    lua_gethostcallbacks(m_luaState, nullptr, &shell);
    lua_sethostcallbacks(m_luaState, &macroSqlHost, shell);
    lua_setsqlmode(m_luaState, 1);
}

QvResults *Macro::renewScriptResults()
{
    // The previous results object is destroyed below, so a pointer to it or to its contents must
    // not be kept across this call. Fetch it again through scriptResults().
    if (!m_script)
        return nullptr;
    // Each run's rows stay only until the next run: a macro's element that
    // runs on a timer must not gather every row it ever read.
    deleteQvResults(m_scriptResults);
    m_scriptResults = createQvResults(QV_RESULTS_STATEMENT);
    return m_scriptResults;
}

void Macro::setScriptDatabase(Database *database)
{
    m_scriptDatabase = database;
}

QString Macro::connectScriptSession()
{
    // Without a database the session is left as it is and the statement goes ahead. The guarded
    // pointer also turns null when the Database object is deleted, which leads here too.
    if (!m_scriptSession || !m_scriptDatabase)
        return QString();
    const QString wanted = m_scriptDatabase->connectionString();
    if (m_scriptSession->isConnected()) {
        // A chunk that connected the session elsewhere itself keeps it so;
        // one this macro connected follows the report's connection.
        const QString current = QString::fromStdU16String(m_scriptSession->connectionString());
        // Say this macro connected with A and the report now uses B: current equals the remembered
        // A but not B, so the session is reconnected. If a chunk connected it to C, current
        // differs from A and is kept. If current is already B, there is nothing to do.
        if (current != m_sessionConnection || current == wanted)
            return QString();
        delete m_scriptSession->disconnect();
    }
    // The remembered string changes only on success. After a failure the error text goes back to
    // the caller, and a session still unconnected is tried again at the next statement.
    QvError *error = m_scriptSession->connect(wanted.toStdU16String());
    if (!error) {
        m_sessionConnection = wanted;
        return QString();
    }
    const QString why = QStringLiteral("the macro's script session could not connect to ") +
                        m_scriptDatabase->serverName() + QStringLiteral(": ") +
                        QString::fromStdU16String(error->sqlState()) + QLatin1Char(' ') +
                        QString::fromStdU16String(error->message());
    delete error;
    return why;
}

bool Macro::parseScript(const QString &text)
{
    if (!m_script)
        return false;
    int errorPosition = 0;
    // The length is passed along, so a zero character inside the text does not cut it short. The
    // error position is not handed on; callers learn only whether the parse succeeded.
    return m_script->parse(std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())),
                           &errorPosition, true, false);
}

// ---------------------------------------------------------------- manager

MacroManager::~MacroManager()
{
    // Each macro leaves the list before it is deleted, so the list never holds a dead pointer.
    while (!m_macros.isEmpty())
        delete m_macros.takeLast();
}

QString MacroManager::installedMacroFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/macros");
}

QString MacroManager::userMacroFolder()
{
    return QDir::homePath() + QStringLiteral("/.qvconsole/macros");
}

void MacroManager::removeMacro(Macro *macro)
{
    // A macro the manager does not hold is left alone. For a held one the stamps must forget it
    // first, or the next look at the unchanged file would return the deleted macro. The stamp
    // itself stays, so the file gives null until its size or time changes.
    if (m_macros.removeAll(macro)) {
        for (FileStamp &stamp : m_stamps) {
            if (stamp.result == macro)
                stamp.result = nullptr;
        }
        delete macro;
    }
}

void MacroManager::loadMacros()
{
    // Call this once. Installed files have no stamps and are not matched against macros already
    // held, so another call would add them a second time.
    scanFolder(installedMacroFolder(), false);
    loadUserMacros();
}

void MacroManager::loadUserMacros()
{
    scanFolder(userMacroFolder(), true);
}

void MacroManager::scanFolder(const QString &folder, bool userMacros)
{
    m_macroDirectory = folder;
    const QDir directory(folder);
    if (!directory.exists())
        return;
    const QStringList names =
        directory.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        loadMacroFile(m_macroDirectory + QLatin1Char('/') + name, userMacros);
}

Macro *MacroManager::loadQuickVizMacro(const QString &path)
{
    return loadMacroFile(path, true);
}

Macro *MacroManager::loadMacroFile(const QString &path, bool userMacro)
{
    const QFileInfo info(path);
    FileStamp stamp;
    stamp.size = info.exists() ? info.size() : -1;
    stamp.modified = info.exists() ? info.lastModified() : QDateTime();
    // An unchanged file returns its earlier outcome, even a null one, so a broken file is not
    // parsed on each menu. A missing file has size -1 and never counts as unchanged. Installed
    // macros skip this step.
    if (userMacro) {
        auto known = m_stamps.constFind(path);
        if (known != m_stamps.constEnd() && known->size == stamp.size && known->modified == stamp.modified &&
            stamp.size >= 0)
            return known->result;
    }

    ++m_parseCount;
    QFile file(path);
    (void)file.open(QIODevice::ReadOnly);
    auto *document = new QDomDocument;
    QString error;
    int line = 0;
    int column = 0;
    Macro *result = nullptr;
    // Refused before the parser sees it; a definition held for the path
    // stays as it was, as it does when a file no longer parses.
    if (const XmlBoundsBreach breach = xmlBeyondBounds(&file)) {
        delete document;
        refuseBeyondBounds(path, breach);
    } else if (!document->setContent(&file, false, &error, &line, &column)) {
        delete document;
    } else {
        // A held user macro with the same path keeps its address and takes over the new document,
        // so actions and callers that point to it stay valid. Paths are compared as text, so one
        // file reached by two spellings is held twice.
        for (qsizetype i = m_macros.size() - 1; i >= 0; --i) {
            Macro *held = m_macros[i];
            if (held->isUserMacro() && held->filePath() == path) {
                held->setDocument(document);
                result = held;
                break;
            }
        }
        if (!result) {
            // The macro owns the document from here, so deleting an invalid macro frees it too;
            // the refused and unparsed cases above had to delete it themselves.
            auto *macro = new Macro(this, document, path, userMacro);
            if (macro->validate()) {
                m_macros.append(macro);
                result = macro;
            } else {
                delete macro;
            }
        }
    }
    file.close();
    if (userMacro) {
        // Failures are stamped as well, with a null result.
        stamp.result = result;
        m_stamps.insert(path, stamp);
    }
    return result;
}

void MacroManager::refuseBeyondBounds(const QString &path, const XmlBoundsBreach &breach)
{
    const QString what = breach.kind == XmlBoundsBreach::Depth
                             ? QStringLiteral("its elements nest deeper than ") + QString::number(macroFileMaxDepth) +
                                   QStringLiteral(" levels")
                             : QStringLiteral("its element <b>") + breach.element.toHtmlEscaped() +
                                   QStringLiteral("</b> has more than ") + QString::number(macroFileMaxAttributes) +
                                   QStringLiteral(" attributes");
    // Told in the macros' log once the event loop runs, so that one found
    // while the console starts reaches its window.
    const QString text = QStringLiteral("<html><span style=\"color:red\">Cannot load macro file <b>") +
                         path.toHtmlEscaped() + QStringLiteral("</b>: ") + what + QStringLiteral(" at line ") +
                         QString::number(breach.line) + QStringLiteral("</span></html>");
    // The text is captured by value because path and breach may be gone when the timer fires. The
    // application as context object keeps the call from running after the application is
    // destroyed.
    QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        if (MacroHost *host = macroHost())
            host->addLogMessage(text, QStringLiteral("macros"), true);
    });
}

QList<Macro *> MacroManager::objectActionMacros(const QList<DataItem *> &selection)
{
    // The folder is scanned on each call, so edits show up without a restart; the stamps limit the
    // cost to files that changed.
    loadUserMacros();
    QList<Macro *> found;
    for (Macro *macro : m_macros) {
        // A reload may have left a macro invalid: it is not offered.
        if (macro->isValid() && macro->type() == Macro::ObjectAction && macro->appliesTo(selection))
            found.append(macro);
    }
    return found;
}

QList<Macro *> MacroManager::quickVizMacros(const QString &key)
{
    MacroHost *host = macroHost();
    ::QuickViz *service = host ? host->quickViz() : nullptr;
    if (!service)
        return {};
    const QList<const QuickVizData *> records = service->records(key);
    if (records.isEmpty())
        return {};
    // The charts are gathered beforehand because loading a macro below can append to m_macros,
    // which would disturb a loop over that list. The result follows the order of the records; a
    // chart already held is used without looking at its file again.
    QList<Macro *> charts;
    for (Macro *macro : m_macros) {
        if (macro->type() == Macro::QuickViz)
            charts.append(macro);
    }
    QList<Macro *> found;
    for (const QuickVizData *record : records) {
        bool matched = false;
        for (Macro *macro : charts) {
            if (macro->filePath() == record->path) {
                found.append(macro);
                matched = true;
            }
        }
        if (!matched) {
            if (Macro *loaded = loadQuickVizMacro(record->path))
                found.append(loaded);
        }
    }
    return found;
}

// ---------------------------------------------------------------- quick charts

namespace {

// The quick charts' way to the macro manager, which sits above them.
class ManagerQuickVizMacros : public QuickVizMacros
{
public:
    Macro *loadQuickVizMacro(const QString &path) override
    {
        MacroManager *manager = this->manager();
        return manager ? manager->loadQuickVizMacro(path) : nullptr;
    }

    QList<Macro *> quickVizMacros(const QString &key) override
    {
        MacroManager *manager = this->manager();
        return manager ? manager->quickVizMacros(key) : QList<Macro *>();
    }

    void setVariable(Macro *macro, const QString &name, QObject *object) override
    {
        if (macro)
            macro->setVariable(name, object);
    }

    QAction *macroAction(Macro *macro, QWidget *listener) override
    {
        if (!macro)
            return nullptr;
        MacroAction *action = macro->action();
        // A widget that is not a MacroActionListener leaves the action's present listener in
        // place. Otherwise it replaces the one before, as a macro has just one action.
        if (auto *target = dynamic_cast<MacroActionListener *>(listener))
            action->setListener(target);
        return action;
    }

    void showMacro(Macro *macro, QWidget *listener) override
    {
        auto *target = dynamic_cast<MacroActionListener *>(listener);
        // Tells the given listener directly instead of triggering the action, so the listener set
        // on the action is neither told nor changed.
        if (macro && target)
            target->macroActionTriggered(macro->action());
    }

private:
    MacroManager *manager() const
    {
        // Looked up at each call, so the hook can be registered before the host or its manager
        // exists; until then the calls give null or an empty list.
        MacroHost *host = macroHost();
        return host ? host->macroManager() : nullptr;
    }
};

} // namespace

void registerMacros()
{
    // Static because the hook keeps the address after this function returns.
    static ManagerQuickVizMacros macros;
    setQuickVizMacros(&macros);
}
