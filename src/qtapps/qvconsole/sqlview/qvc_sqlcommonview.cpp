/*
 * Ties an SQL editor to its highlighter, results tabs, timing panel and session list, and carries
 * out the main window's commands on it. setupUi() has to come first, as the methods for find,
 * brackets, settings and highlighting use the editor and highlighter it creates without a null
 * test. The session list holds plain text; a connection is found again by comparing display names.
 * Requests for a statement pass through the installed host, which supplies connections and
 * main-window actions. A separate poll asks the server for the state of a running statement, and
 * an answer starts the timer for the next question until a stop is asked for.
 */
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cstdlib>
#include <set>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlformatter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlviewhost.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"

namespace {

// Not owned here, and null until setSqlViewHost() is called. Code that fetches it has to cope with
// null, by a fallback or by doing nothing.
SqlViewHost *installedHost = nullptr;

// fillSessionCombo() puts these three first and in this order. resetSessionCombo() counts on
// <current> being at index 0.
const QString currentEntry = QStringLiteral("<current>");
const QString anyEntry = QStringLiteral("<any>");
const QString noneEntry = QStringLiteral("<none>");

bool isFixedEntry(const QString &text)
{
    return text == currentEntry || text == anyEntry || text == noneEntry;
}

// A size that is 0 or not a number gives 8 points.
int pointSize(const QString &text)
{
    bool ok = false;
    const int size = text.toInt(&ok, 10);
    return ok && size != 0 ? size : 8;
}

// Without a configuration object the caller's default is the answer, so callers need no null test
// of their own.
bool settingBool(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

QString settingString(const char *key, const QString &defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getString(key, defaultValue) : defaultValue;
}

// The class name picks three keys: "keywords" reads options/sqloptions/syntax/keywords@color,
// @bold and @italic. The format is rebuilt from an empty one, so a font applied earlier is lost
// and applyFont() has to run afterwards.
void loadFormat(QTextCharFormat &format, const QByteArray &syntaxClass)
{
    Configuration *configuration = appConfiguration();
    const QByteArray base = "options/sqloptions/syntax/" + syntaxClass;
    QColor colour(Qt::black);
    bool bold = false;
    bool italic = false;
    if (configuration) {
        // On the very first start the keys are not in yet: the settings'
        // own defaults keep the classes coloured, where plain black would be
        // saved over them for good.
        const QByteArray colourKey = base + "@color", boldKey = base + "@bold", italicKey = base + "@italic";
        // A built-in text that is no colour gives an invalid QColor, hence the second fallback to
        // black in the next statement.
        const QColor builtIn = QColor::fromString(Configuration::builtInDefault(colourKey.constData(), "black"));
        colour = configuration->getColor(colourKey.constData(), builtIn.isValid() ? builtIn : QColor(Qt::black));
        bold = configuration->getBool(boldKey.constData(),
                                      Configuration::builtInDefault(boldKey.constData(), "false") == "true");
        italic = configuration->getBool(italicKey.constData(),
                                        Configuration::builtInDefault(italicKey.constData(), "false") == "true");
    }
    format = QTextCharFormat();
    format.setForeground(QBrush(colour));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
}

// With an empty family the format names none, and the text keeps the family of the document's
// font.
void applyFont(QTextCharFormat &format, const QString &family, int size)
{
    if (!family.isEmpty())
        format.setFontFamilies(QStringList{family});
    format.setFontPointSize(size);
}

// The leading blanks and comments that the driver drops before it sends a
// statement; the server counts its offsets from what follows them.
int droppedPrefixLength(const QString &text)
{
    // For "  -- a\nselect" the two blanks move the position to 2, the comment's line end is found
    // at 6, and the scan stops on the "s" with 7. A line comment without a line end swallows the
    // rest, so the result is the full length.
    int position = 0;
    const int size = int(text.size());
    while (position < size) {
        const QChar c = text.at(position);
        if (c.isSpace()) {
            ++position;
        } else if (text.mid(position, 2) == QLatin1String("--")) {
            const int end = int(text.indexOf(QLatin1Char('\n'), position));
            position = end < 0 ? size : end + 1;
        } else if (text.mid(position, 2) == QLatin1String("/*")) {
            const int end = int(text.indexOf(QLatin1String("*/"), position + 2));
            if (end < 0)
                return position; // the driver refuses it; nothing to skip
            position = end + 2;
        } else {
            break;
        }
    }
    return position;
}

bool isBracket(int c)
{
    return c == '(' || c == ')' || c == '{' || c == '}' || c == '[' || c == ']';
}

// The default branch answers for the closing square bracket and for anything else, so the caller
// has to test with isBracket() first, as matchBracket() does.
int partnerOf(int c)
{
    switch (c) {
    case '(':
        return ')';
    case ')':
        return '(';
    case '{':
        return '}';
    case '}':
        return '{';
    case '[':
        return ']';
    default:
        return '[';
    }
}

} // namespace

SqlViewHost *sqlViewHost()
{
    return installedHost;
}

void setSqlViewHost(SqlViewHost *host)
{
    installedHost = host;
}

SQLCommonView::SQLCommonView(QWidget *parent) : QWidget(parent)
{
    SqlViewHost *host = sqlViewHost();
    // Wherever the engine comes from, this view owns it from here on: the destructor hands it to
    // deleteQvScript().
    m_script = host ? host->createViewScript() : createQvScript(nullptr);
    if (QAction *paste = mainAction(31))
        paste->setEnabled(true);
}

SQLCommonView::~SQLCommonView()
{
    // The editor is a child widget and goes in the QWidget base destructor, after the members of
    // this class are gone. It therefore has to let go of the view now, while the view is still
    // whole.
    if (m_editor)
        m_editor->forgetView();
    // The highlighter tokenizes with the engine until the document goes.
    if (m_highlighter)
        m_highlighter->setDocument(nullptr);
    // setupUi() creates this table without a parent, so no widget tree is sure to delete it.
    delete m_resultsTable;
    // The view kinds place the timing panel where they show it, if at all.
    if (m_timingPanel && !m_timingPanel->parent())
        delete m_timingPanel;
    deleteQvScript(m_script);
}

// Null without an installed host, so callers test the result before they use it.
QAction *SQLCommonView::mainAction(int id) const
{
    SqlViewHost *host = sqlViewHost();
    return host ? host->mainAction(id) : nullptr;
}

// ---------------------------------------------------------------- layout

void SQLCommonView::setupUi(bool withDetails)
{
    // The order matters. The highlighter needs the editor's document, and createSplitter() takes
    // in both the editor and the results tabs, so these must exist by then. createControls() may
    // return null, in which case the view has no row above the editor. The timing panel is created
    // here but not put into the layout.
    m_editor = createEditor();
    m_highlighter = new SQLHighlighter(m_editor->document(), this);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setMinimumHeight(64);
    m_editor->setCursorWidth(2);
    m_resultsTabs = createResultsTabs();
    m_timingPanel = createTimingPanel(withDetails);
    m_splitter = createSplitter();
    m_statusLabel = createStatusLabel();
    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(2);
    if (QLayout *controls = createControls())
        m_mainLayout->addLayout(controls, 0);
    m_mainLayout->addWidget(m_splitter, 1);
    m_mainLayout->addWidget(m_statusLabel, 0);
    setLayout(m_mainLayout);
    m_resultsTable = new CopyEnabledTableView;
    m_resultsTable->verticalHeader()->setDefaultSectionSize(20);
}

SQLEdit *SQLCommonView::createEditor()
{
    return new SQLEdit(this);
}

QTabWidget *SQLCommonView::createResultsTabs()
{
    auto *tabs = new QTabWidget;
    tabs->hide();
    tabs->setMinimumHeight(80);
    return tabs;
}

QLabel *SQLCommonView::createStatusLabel()
{
    auto *label = new QLabel;
    label->hide();
    return label;
}

QSplitter *SQLCommonView::createSplitter()
{
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_editor);
    splitter->addWidget(m_resultsTabs);
    // The sizes are weights: the splitter shares out its real height in this proportion. The tabs
    // still get their minimum of 80 pixels once they are shown, whatever their weight of 1 would
    // give them.
    splitter->setSizes({100, 1});
    return splitter;
}

QWidget *SQLCommonView::createTimingPanel(bool withDetails)
{
    auto *panel = new QWidget;
    auto *grid = new QGridLayout;
    m_executeTimeCaption = new QLabel(QStringLiteral("Time to execute:"));
    m_firstResultTimeCaption = new QLabel(QStringLiteral("Time for first result:"));
    m_allResultsTimeCaption = new QLabel(QStringLiteral("Time for all results:"));
    m_executeTimeLabel = new QLabel;
    m_firstResultTimeLabel = new QLabel;
    m_allResultsTimeLabel = new QLabel;
    // The labels start empty; a minimum size keeps their place, so the grid does not shift when
    // short times are filled in.
    for (QLabel *value : {m_executeTimeLabel, m_firstResultTimeLabel, m_allResultsTimeLabel})
        value->setMinimumSize(80, 14);
    m_rowsLabel = new QLabel;
    m_infoLabel = new QLabel;
    auto *spacer = new QLabel;
    spacer->setMinimumWidth(50);
    grid->addWidget(m_executeTimeCaption, 0, 0, Qt::AlignRight);
    grid->addWidget(m_executeTimeLabel, 0, 1, Qt::AlignLeft);
    grid->addWidget(m_firstResultTimeCaption, 1, 0, Qt::AlignRight);
    grid->addWidget(m_firstResultTimeLabel, 1, 1, Qt::AlignLeft);
    grid->addWidget(m_allResultsTimeCaption, 2, 0, Qt::AlignRight);
    grid->addWidget(m_allResultsTimeLabel, 2, 1, Qt::AlignLeft);
    grid->addWidget(m_rowsLabel, 0, 3, Qt::AlignLeft);
    grid->addWidget(spacer, 0, 4, Qt::AlignLeft);
    grid->addWidget(m_infoLabel, 0, 5, 3, 1, Qt::AlignLeft);
    // Columns 0 and 1 hold captions and times, 3 the row count and 5 the info text across three
    // rows. Column 2 is a plain gap of 24 pixels and column 4 takes the spare width. The empty row
    // 3 takes the spare height, which keeps the lines together at the top.
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(3, 1);
    // Without details the grid is the panel's own layout. Otherwise it is nested below a text box
    // that takes the spare height. m_detailsText is created on that second path alone, so code
    // shared by the view kinds cannot count on it.
    if (!withDetails) {
        panel->setLayout(grid);
        return panel;
    }
    m_detailsText = new QTextEdit;
    m_detailsText->setReadOnly(true);
    auto *box = new QVBoxLayout(panel);
    box->addWidget(m_detailsText, 1);
    box->addLayout(grid, 0);
    return panel;
}

CopyEnabledTableView *SQLCommonView::createResultsTable()
{
    auto *table = new CopyEnabledTableView;
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setSortingEnabled(true);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(20);
    m_resultsFontFamily = settingString("options/sqloptions/resultsetfont@family", QString());
    m_resultsFontSize = settingString("options/sqloptions/resultsetfont@size", QStringLiteral("8"));
    // Starting from the table's own font keeps its other attributes, and its family too when the
    // setting names none.
    QFont font = table->font();
    if (!m_resultsFontFamily.isEmpty())
        font.setFamilies(QStringList{m_resultsFontFamily});
    font.setPointSize(pointSize(m_resultsFontSize));
    table->setFont(font);
    return table;
}

void SQLCommonView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The editor takes the focus at the first show alone, so returning to the view later does not
    // pull the focus from another of its widgets.
    if (m_firstShow) {
        m_firstShow = false;
        m_editor->setFocus(Qt::OtherFocusReason);
    }
    updateActions();
    // Comes after the first focus. While an error field with a readable offset is present, each
    // show puts the cursor back on the error and gives the editor the focus.
    showErrorPosition();
}

// ---------------------------------------------------------------- settings

void SQLCommonView::loadEditorSettings()
{
    // The formats are loaded before the font loop below, because loadFormat() empties them and
    // would wipe out a font applied earlier.
    loadFormat(m_dquotedFormat, "dquoted");
    loadFormat(m_quotedFormat, "quoted");
    loadFormat(m_numbersFormat, "numbers");
    loadFormat(m_keywordsFormat, "keywords");
    loadFormat(m_commentsFormat, "comments");
    loadFormat(m_tablesFormat, "tables");
    loadFormat(m_pluginFunctionsFormat, "pluginfunctions");
    m_selectAfterRun = settingBool("options/sqloptions/edit/selection@selectafterrun", false);
    // Before the settings' first save the built-in default holds.
    m_autoResize = settingBool("options/sqloptions/results@autoresize",
                               Configuration::builtInDefault("options/sqloptions/results@autoresize", "false") ==
                                   QLatin1String("true"));
    m_fontFamily = settingString("options/sqloptions/font@family", QString());
    m_fontSize = settingString("options/sqloptions/font@size", QStringLiteral("8"));
    const int size = pointSize(m_fontSize);
    // Plain text gets a font but no colour of its own, so it is drawn in the editor's normal text
    // colour.
    m_plainFormat = QTextCharFormat();
    for (QTextCharFormat *format : {&m_plainFormat, &m_dquotedFormat, &m_quotedFormat, &m_numbersFormat,
                                    &m_keywordsFormat, &m_commentsFormat, &m_tablesFormat, &m_pluginFunctionsFormat})
        applyFont(*format, m_fontFamily, size);
    // Goes up at each reload, also when the settings read the same as before, so a different
    // number means reloaded formats and not necessarily different ones.
    ++m_formatsGeneration;
    QFont font = m_editor->font();
    if (!m_fontFamily.isEmpty())
        font.setFamilies(QStringList{m_fontFamily});
    font.setPointSize(size);
    m_editor->setFont(font);
    m_editor->setEditorFont(m_fontFamily, size);
    applyResultsFont();
}

void SQLCommonView::configChanged()
{
    // The formats have to be in place before the highlighter runs over the text, or it would
    // colour with the old ones.
    loadEditorSettings();
    rehighlight();
}

// ---------------------------------------------------------------- sessions

QComboBox *SQLCommonView::createSessionCombo()
{
    m_sessionCombo = new QComboBox;
    m_sessionCombo->setFixedWidth(200);
    // Filled before the signal is connected, while the highlighter and the actions have nothing to
    // learn from the first entry.
    fillSessionCombo(false);
    connect(m_sessionCombo, &QComboBox::currentIndexChanged, this, &SQLCommonView::sessionComboChanged);
    return m_sessionCombo;
}

// Rebuilds the entries and carries the choice over by its text. The remembered name wins if
// keepRemembered is set and it is connected; otherwise the shown entry stays, if it is a fixed one
// or still connected. With an empty combo and no remembered name, index 0 is chosen.
void SQLCommonView::fillSessionCombo(bool keepRemembered)
{
    if (!m_sessionCombo)
        return;
    // Clearing, adding and selecting all emit currentIndexChanged. The flag makes
    // sessionComboChanged() ignore them, so a refill neither rehighlights the text nor updates the
    // actions; the highlighter is told at the end instead.
    m_fillingSessionCombo = true;
    const QString previous = m_sessionCombo->currentText();
    QStringList entries{currentEntry, anyEntry, noneEntry};
    int selected = 0;
    bool found = false;
    if (isFixedEntry(previous)) {
        selected = int(entries.indexOf(previous));
        found = true;
    }
    SqlViewHost *host = sqlViewHost();
    if (QList<Database *> *databases = host ? host->sqlViewDatabases() : nullptr) {
        for (Database *database : std::as_const(*databases)) {
            const QString name = databaseDisplayName(database);
            if (previous == name) {
                selected = int(entries.size());
                found = true;
            }
            entries << name;
        }
    }
    if (keepRemembered && !m_sessionName.isEmpty() && entries.contains(m_sessionName)) {
        selected = int(entries.indexOf(m_sessionName));
        found = true;
    }
    // A choice whose connection has gone is appended instead of being dropped, so the view does
    // not quietly move to another session. Say "A as u" is connected at index 3, the shown "B as
    // u" has gone and the remembered "C as u" is not connected: B is added at 4, C at 5, and C is
    // chosen.
    if (!found && !previous.isEmpty()) {
        entries << previous;
        selected = int(entries.size()) - 1;
    }
    if (!found && !m_sessionName.isEmpty() && m_sessionName != previous) {
        entries << m_sessionName;
        selected = int(entries.size()) - 1;
    }
    m_sessionCombo->clear();
    m_sessionCombo->addItems(entries);
    m_sessionCombo->setCurrentIndex(selected);
    m_fillingSessionCombo = false;
    // The connection list or the choice may have changed.
    if (m_highlighter)
        m_highlighter->forgetDatabase();
}

void SQLCommonView::resetSessionCombo()
{
    // Unlike a refill this is not guarded: if the index changes, sessionComboChanged() runs,
    // rehighlights the text and updates the actions.
    if (m_sessionCombo && m_sessionCombo->count() > 0)
        m_sessionCombo->setCurrentIndex(0);
}

// A null database stands for the current connection, and the result is empty when there is none.
// Server "srv" and user "joe" give "srv as joe". The combo's texts are matched back to connections
// through this method, so the form of the name can change here without touching the lookups, but
// remembered names in the old form would no longer match.
QString SQLCommonView::databaseDisplayName(Database *database) const
{
    if (!database) {
        SqlViewHost *host = sqlViewHost();
        database = host ? host->currentDatabase() : nullptr;
    }
    if (!database)
        return QString();
    return database->serverName() + QStringLiteral(" as ") + database->user();
}

// Pins the view to the connection that is current now: <current> would follow a later switch, a
// named entry does not. A combo that shows something else is left as it is, and so is one that
// does not list the name.
void SQLCommonView::selectCurrentSession()
{
    if (!m_sessionCombo || m_sessionCombo->currentText() != currentEntry)
        return;
    const QString name = databaseDisplayName();
    if (name.isEmpty())
        return;
    const int index = m_sessionCombo->findText(name);
    if (index >= 0)
        m_sessionCombo->setCurrentIndex(index);
}

// A connected name is selected at once. While a fixed entry such as <current> is shown, a name
// that is not connected is merely remembered and the choice stays.
void SQLCommonView::setSessionName(const QString &name)
{
    m_sessionName = name;
    fillSessionCombo(true);
}

bool SQLCommonView::refreshSessionCombo()
{
    const QString shown = m_sessionCombo ? m_sessionCombo->currentText() : currentEntry;
    bool usable = false;
    if (shown == currentEntry || shown == anyEntry)
        usable = true;
    else if (shown != noneEntry)
        usable = !databaseDisplayName().isEmpty() && shown == databaseDisplayName();
    fillSessionCombo(false);
    return usable;
}

void SQLCommonView::sessionComboChanged(int)
{
    if (m_fillingSessionCombo)
        return;
    if (m_highlighter) {
        // What the highlighter knows of the former connection has to go before the new pass, or
        // words would be coloured by the wrong metadata.
        m_highlighter->forgetDatabase();
        m_highlighter->rehighlight();
    }
    updateActions();
}

// ---------------------------------------------------------------- word tests

Database *SQLCommonView::selectedDatabase() const
{
    SqlViewHost *host = sqlViewHost();
    if (!host)
        return nullptr;
    const QString text = m_sessionCombo ? m_sessionCombo->currentText() : currentEntry;
    if (isFixedEntry(text))
        return host->currentDatabase();
    if (QList<Database *> *databases = host->sqlViewDatabases()) {
        for (Database *database : std::as_const(*databases)) {
            if (databaseDisplayName(database) == text)
                return database;
        }
    }
    return nullptr;
}

// A null database means the selected one here. The four tests that follow have no such fallback
// and answer false for null.
bool SQLCommonView::isTableOrViewName(Database *database, const QString &word) const
{
    if (!database)
        database = selectedDatabase();
    Metadata *root = database ? database->metadata() : nullptr;
    return root && root->isTableOrViewName(word);
}

bool SQLCommonView::isExtScriptName(Database *database, const QString &word) const
{
    Metadata *root = database ? database->metadata() : nullptr;
    return root && root->isExtScriptName(word);
}

bool SQLCommonView::isScriptEnvName(Database *database, const QString &word) const
{
    Metadata *root = database ? database->metadata() : nullptr;
    return root && root->isScriptEnvName(word);
}

bool SQLCommonView::isConnectorName(Database *database, const QString &word) const
{
    Metadata *root = database ? database->metadata() : nullptr;
    return root && root->isConnectorName(word);
}

bool SQLCommonView::isPluginFunctionName(Database *database, const QString &word) const
{
    Metadata *root = database ? database->metadata() : nullptr;
    return root && root->isPluginFunctionName(word);
}

bool SQLCommonView::isBuiltinFunctionName(const QString &word)
{
    // Sorted; looked up with views, so that the highlighter's test for each
    // word allocates nothing.
    static const std::set<QString, std::less<>> names = [] {
        std::set<QString, std::less<>> set;
        for (const char *name :
             {"ABS", "SIGN", "FLOOR", "CEILING", "CEIL", "SQRT", "EXP", "POWER", "LN", "LOG10", "GAMMA", "FACTORIAL",
              "PI", "DEGREES", "RADIANS", "SIN", "COS", "TAN", "SINH", "COSH", "TANH", "ASIN", "ACOS", "ATAN",
              "SOUNDEX", "HASH_MPID", "HASH_CHAIN", "HASH_VALUE", "RANDOM", "ROW_SIZE", "STRTOINT", "INTTOSTR",
              "STRCHOP", "STRCOUNT", "STRPACKINTS", "STRPARSE", "STRPOS", "STRUNPACKINTS", "MINLIST", "LEAST",
              "MAXLIST", "GREATEST", "DAYOFWEEK", "PACKDATE", "QV_CREATE_TNO", "QV_UPDATE_TNO", "QV_RAMPROC",
              "QV_RAMADDR", "QV_DISKADDR", "QV_DISKMPID", "QV_DISKPTN", "QV_SAMPLECARD", "VAL_AT_POSN",
              "POSN_IN_LIST", "ASCII", "CHR", "UNICODE", "UCHR", "DATE", "TIME", "TIMESTAMP", "LPAD", "RPAD",
              "GENERATE_KEY", "CURDATE", "CURTIME", "HOUR", "MINUTE", "SECOND", "YEAR", "MONTH", "DAYOFMONTH",
              "LTRIM", "RTRIM", "UCASE", "LCASE", "LEFT", "RIGHT", "TO_CHAR", "TO_NUMBER", "TO_DATE", "TO_TIME",
              "TO_TIMESTAMP", "ERRORVAL"})
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    // No name is shorter than 2 or longer than 13 letters.
    constexpr qsizetype longest = 13;
    // For each length, the first letters of the names that long: most
    // words are turned away on these before the look-up.
    static const std::array<quint32, longest + 1> firstLetters = [] {
        // Bit 0 stands for A. At length 3 the names begin with A, C, E, S or T, so "foo" is turned
        // away on its F, while "sum" passes on its S and fails in the set. A new name has to start
        // with a capital A to Z, and one of more than 13 letters needs a larger value for longest,
        // or this index runs past the array.
        std::array<quint32, longest + 1> letters{};
        for (const QString &name : names)
            letters[size_t(name.size())] |= 1u << (name.at(0).unicode() - 'A');
        return letters;
    }();
    // This test also bounds the index into firstLetters and the buffer below, which has room for
    // exactly the longest name.
    if (word.size() < 2 || word.size() > longest)
        return false;
    const auto toUpper = [](QChar c) {
        const char16_t code = c.unicode();
        // Plain ASCII is converted by arithmetic, "a" 97 to "A" 65, and the Unicode tables are
        // consulted for the remaining characters alone.
        if (code >= 128)
            return c.toUpper();
        return QChar(code >= 'a' && code <= 'z' ? char16_t(code - 32) : code);
    };
    QChar upper[longest];
    upper[0] = toUpper(word.at(0));
    const char16_t first = upper[0].unicode();
    if (first < 'A' || first > 'Z' || !(firstLetters[size_t(word.size())] & (1u << (first - 'A'))))
        return false;
    for (qsizetype i = 1; i < word.size(); ++i)
        upper[i] = toUpper(word.at(i));
    return names.find(QStringView(upper, word.size())) != names.end();
}

// ---------------------------------------------------------------- requests

void SQLCommonView::pictureQuery(const QString &sql)
{
    sendRequest(Request::Picture, sql);
}

void SQLCommonView::diagnoseQuery(const QString &sql)
{
    sendRequest(Request::Diagnose, sql);
}

void SQLCommonView::explainQuery(const QString &text)
{
    sendRequest(Request::Explain, text);
}

void SQLCommonView::sendRequest(Request request, const QString &text)
{
    SqlViewHost *host = sqlViewHost();
    const QString entry = m_sessionCombo ? m_sessionCombo->currentText() : currentEntry;
    Database *database = nullptr;
    if (host) {
        if (entry == currentEntry || entry == anyEntry) {
            database = host->currentDatabase();
        } else if (QList<Database *> *databases = host->sqlViewDatabases()) {
            for (Database *each : std::as_const(*databases)) {
                if (databaseDisplayName(each) == entry) {
                    database = each;
                    break;
                }
            }
        }
    }
    // A connection can be found through a host alone, so past this test the host is known to be
    // set and the switch uses it unchecked.
    if (!database) {
        const QString line = QStringLiteral("Can't find session: ") + entry;
        // Without a host the message goes to the shell's log, and with neither of them the request
        // is dropped in silence.
        if (host)
            host->addLogMessage(line, QStringLiteral("General"), true);
        else if (ShellServices *services = shellServices())
            services->addLogMessage(line, QStringLiteral("General"), true);
        return;
    }
    switch (request) {
    case Request::Picture:
        host->pictureQuery(database, text);
        break;
    case Request::Diagnose:
        host->diagnoseQuery(database, text);
        break;
    case Request::Explain:
        host->explainQuery(database, text);
        break;
    }
}

bool SQLCommonView::isLuaBasedDocument()
{
    // The suffix is what follows the last dot, in small letters: "load.v2.LUA" gives "lua". A name
    // without a dot gives an empty suffix and so false.
    const QString suffix = QFileInfo(documentName()).suffix().toLower();
    return suffix == QLatin1String("tam") || suffix == QLatin1String("lua");
}

QString SQLCommonView::prettyPrintSql(const QString &sql)
{
    SQLFormatter formatter(m_script, sql);
    formatter.setLetterCase(settingBool("options/prettyprint/sqlkeyworduppercase", false),
                            settingBool("options/prettyprint/textuppercase", false), isLuaBasedDocument());
    // Zero state and no open comment make the tokenizer read the text as if a document began here.
    // A selection taken from inside a block comment is therefore read as code.
    int state = 0;
    bool inBlockComment = false;
    // The view points straight into the string's UTF-16 data without a copy, so sql must stay
    // alive and unchanged during the call. The formatter is handed to the tokenizer and its output
    // is read when the pass is over.
    m_script->tokenize(&formatter, std::u16string_view(reinterpret_cast<const char16_t *>(sql.utf16()), sql.size()),
                       &state, &inBlockComment, std::u16string_view());
    return formatter.output();
}

QString SQLCommonView::selectionOrStatement()
{
    const QTextCursor cursor = m_editor->textCursor();
    // The fragment's plain text has ordinary line ends, where selectedText() would put paragraph
    // separators between the lines. Without a selection the whole text of the editor is taken.
    if (cursor.hasSelection())
        return cursor.selection().toPlainText();
    return m_editor->toPlainText();
}

// ---------------------------------------------------------------- actions

void SQLCommonView::performAction(int id)
{
    // mainAction(), enableQueryActions() and populateContextMenu() use the same numbers, so a
    // change to one has to be made in all of these places. Numbers without a case are ignored.
    switch (id) {
    case 29:
        m_editor->cut();
        break;
    case 30:
        m_editor->copy();
        break;
    case 31:
        m_editor->paste();
        break;
    case 32:
        m_editor->undo();
        break;
    case 33:
        m_editor->redo();
        break;
    case 45: {
        QTextCursor cursor = m_editor->textCursor();
        const bool selection = cursor.hasSelection();
        // The cursor is a copy, so selecting the whole document here does not show in the editor.
        if (!selection)
            cursor.select(QTextCursor::Document);
        const int start = cursor.selectionStart();
        const QString text = cursor.selection().toPlainText();
        const QString formatted = prettyPrintSql(text);
        // Leaving unchanged text alone avoids an empty undo step and keeps the document from being
        // marked as modified.
        if (formatted == text)
            break;
        cursor.beginEditBlock();
        cursor.insertText(formatted);
        cursor.endEditBlock();
        // Inserting drops the selection, so it is set up again around the new text: a start of 10
        // and 25 formatted characters select 10 to 35. The start had to be read before the
        // insertion.
        if (selection) {
            cursor.setPosition(start);
            cursor.setPosition(start + int(formatted.size()), QTextCursor::KeepAnchor);
            m_editor->setTextCursor(cursor);
        }
        break;
    }
    case 49:
        pictureQuery(selectionOrStatement());
        break;
    case 50:
        // The setting is read at each call, so an action left enabled from earlier does nothing
        // once diagnosing is switched off.
        if (settingBool("options/generaloptions/showdiagnose", false))
            diagnoseQuery(selectionOrStatement());
        break;
    case 51:
        if (!m_editor->explainObject().isEmpty())
            explainQuery(m_editor->explainObject());
        break;
    default:
        break;
    }
}

void SQLCommonView::enableQueryActions()
{
    for (int id : {49, 45}) {
        if (QAction *action = mainAction(id))
            action->setEnabled(true);
    }
    // Set both ways, unlike the two actions above, because the setting may have been switched off
    // since the last call.
    if (QAction *diagnose = mainAction(50))
        diagnose->setEnabled(settingBool("options/generaloptions/showdiagnose", false));
}

void SQLCommonView::populateContextMenu(QMenu *menu, QMenu *querySubmenu)
{
    // An action that the host does not provide is left out of the menu, which also covers running
    // without a host.
    auto add = [this](QMenu *to, int id) {
        if (QAction *action = mainAction(id))
            to->addAction(action);
    };
    add(menu, 51);
    menu->addMenu(querySubmenu);
    add(querySubmenu, 49);
    if (settingBool("options/generaloptions/showdiagnose", false))
        add(querySubmenu, 50);
    querySubmenu->addSeparator();
    add(querySubmenu, 45);
    menu->addSeparator();
    add(menu, 32);
    add(menu, 33);
    menu->addSeparator();
    add(menu, 29);
    add(menu, 30);
    add(menu, 31);
}

void SQLCommonView::showContextMenu(QContextMenuEvent *event)
{
    // Title, enabled states and the object to explain are brought up to date before the menu
    // opens. The object is looked up by the position within the widget, the menu is placed by the
    // one on the screen.
    m_editor->querySubmenu()->setTitle(m_editor->textCursor().hasSelection() ? QStringLiteral("Selection")
                                                                              : QStringLiteral("Statement"));
    enableQueryActions();
    m_editor->updateExplainObjectAction(event->pos());
    m_editor->execContextMenu(event->globalPos());
}

// ---------------------------------------------------------------- errors

QLineEdit *SQLCommonView::errorField(QWidget *container)
{
    // The search goes through all levels of children and relies on the field's object name. Null
    // means that no error is on display in this container.
    return container ? container->findChild<QLineEdit *>(QStringLiteral("errorlineedit")) : nullptr;
}

// Reads the number behind " offset " in the error text and converts it to a position in statement,
// counting no leading blanks or comments. The result lies just behind the character meant: for
// offset 3 in "-- a\nselect" the prefix is 5 long, three characters are counted, and 8 comes back,
// one past the "l" at 7. The result is -1 without a field or a readable number.
int SQLCommonView::findErrorOffset(QWidget *container, const QString &statement, int *lineCount)
{
    QLineEdit *field = errorField(container);
    if (!field)
        return -1;
    const QString text = field->text();
    const int at = int(text.indexOf(QLatin1String(" offset ")));
    if (at < 0)
        return -1;
    // The searched word is 8 characters long with its blanks, so the digits start at at + 8. In "
    // offset 12, " the scan stops at the comma and "12" is converted.
    int end = at + 8;
    while (end < text.size() && text.at(end).isNumber())
        ++end;
    bool ok = false;
    const int offset = text.mid(at + 8, end - at - 8).toInt(&ok, 10);
    if (!ok)
        return -1;
    // Without a statement there is nothing to map onto, and the server's own number is returned.
    if (statement.isEmpty())
        return offset;
    const int size = int(statement.size());
    int position = droppedPrefixLength(statement);
    // Line ends in the skipped prefix still count as lines. lineCount is added to and not reset,
    // so the caller has to give it a starting value.
    for (int i = 0; i < position; ++i) {
        if (lineCount && statement.at(i) == QLatin1Char('\n'))
            ++*lineCount;
    }
    int count = 0;
    while (count < offset && position < size) {
        if (statement.mid(position, 2) == QLatin1String("--")) {
            const int lineEnd = int(statement.indexOf(QLatin1Char('\n'), position));
            position = lineEnd < 0 ? size : lineEnd;
        } else if (statement.mid(position, 2) == QLatin1String("/*")) {
            while (position + 1 < size && statement.mid(position, 2) != QLatin1String("*/"))
                ++position;
            position += 2;
        }
        // Reached when a comment runs to the end of the text; the position may have gone past it,
        // so the size is returned.
        if (position >= size)
            return size;
        if (lineCount && statement.at(position) == QLatin1Char('\n'))
            ++*lineCount;
        ++count;
        ++position;
    }
    return position;
}

void SQLCommonView::showErrorPosition()
{
    QLineEdit *field = errorField(this);
    if (!field || !m_editor)
        return;
    // By its use this is a character position in the document, where the failed statement starts.
    // A property that was not set reads as 0, the start of the text.
    const int lineStart = field->property("lineStart").toInt();
    const QString rest = m_editor->toPlainText().mid(lineStart);
    const int position = findErrorOffset(this, rest, nullptr);
    if (position < 0)
        return;
    QTextCursor cursor = m_editor->textCursor();
    // The offset result lies one behind the character, hence the 1 taken off: a start of 20 and a
    // result of 8 put the cursor at 27. characterCount() includes the closing paragraph separator,
    // so one less is the last position a cursor may have.
    cursor.setPosition(qBound(0, lineStart + position - 1, m_editor->document()->characterCount() - 1));
    m_editor->setTextCursor(cursor);
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->ensureCursorVisible();
}

// ---------------------------------------------------------------- brackets

void SQLCommonView::matchBracket(QTextDocument *document, int bracket, bool rehighlightNow)
{
    // Anything but a bracket, and a null document, takes away the pair marked before.
    if (!document || !isBracket(bracket)) {
        m_highlighter->setMatchingBrackets(-1, -1, rehighlightNow);
        return;
    }
    const bool forward = bracket == '(' || bracket == '{' || bracket == '[';
    const int partner = partnerOf(bracket);
    const int cursor = m_editor->textCursor().position();
    // An opening bracket is expected right of the cursor and a closing one left of it: with the
    // cursor at 10, "(" is at 10 and ")" at 9.
    const int bracketPosition = forward ? cursor : cursor - 1;
    // Only brackets the tokenizer reads as symbols count: those in quoted
    // texts, quoted names, superstrings and comments are skipped.
    constexpr int budget = 49999;
    QTextBlock block = document->findBlock(bracketPosition);
    QList<int> symbols = m_highlighter->bracketSymbols(block);
    // The bracket at the cursor must itself be a symbol; one inside a quoted text or a comment
    // gets no partner.
    if (!symbols.contains(bracketPosition)) {
        m_highlighter->setMatchingBrackets(-1, -1, rehighlightNow);
        return;
    }
    // Counts brackets of the starting kind that are still open. In "(a(b)c)" from 0, the one at 2
    // raises it to 1, the one at 4 brings it back to 0, and the one at 6 takes it to -1, which
    // marks the match. Brackets of other kinds do not change it.
    int depth = 0;
    int match = -1;
    bool first = true;
    while (block.isValid() && match < 0) {
        if (!first)
            symbols = m_highlighter->bracketSymbols(block);
        const int count = int(symbols.size());
        for (int k = 0; k < count && match < 0; ++k) {
            // The list is walked from its end when searching backward, which needs the positions
            // in ascending order.
            const int position = symbols.at(forward ? k : count - 1 - k);
            // In the starting block this passes over the bracket itself and the symbols on the
            // side away from the search.
            if (forward ? position <= bracketPosition : position >= bracketPosition)
                continue;
            // Gives up when a symbol is too far away. The invalid block also ends the outer loop,
            // and match stays at -1.
            if (std::abs(position - bracketPosition) > budget) {
                block = QTextBlock();
                break;
            }
            const QChar c = document->characterAt(position);
            if (c.unicode() == bracket) {
                ++depth;
            } else if (c.unicode() == partner && --depth < 0) {
                match = position;
            }
        }
        if (!block.isValid() || match >= 0)
            break;
        // Blocks without brackets do not reach the distance test above, so the block's far edge is
        // measured too. Otherwise an unmatched bracket could send the search through the whole of
        // a long document.
        if (std::abs((forward ? block.position() + block.length() : block.position()) - bracketPosition) > budget)
            break;
        block = forward ? block.next() : block.previous();
        first = false;
    }
    if (match >= 0)
        m_highlighter->setMatchingBrackets(bracketPosition, match, rehighlightNow);
    else
        m_highlighter->setMatchingBrackets(-1, -1, rehighlightNow);
}

// ---------------------------------------------------------------- find

void SQLCommonView::setSelectionColours(bool scope)
{
    // This replaces the editor's entire style sheet, so other rules set on it directly would be
    // lost. Orange tells the user that a scope is active, blue that none is.
    m_editor->setStyleSheet(scope ? QStringLiteral("selection-color: white;selection-background-color: rgb(197, 106, 4);")
                                  : QStringLiteral("selection-color: white;selection-background-color: rgb(4, 106, 197);"));
}

void SQLCommonView::showFindScope(TextSelectionRange *scope)
{
    // A null scope and an empty one are treated alike: the marked range goes and the plain colours
    // return.
    if (scope && !scope->isEmpty()) {
        m_highlighter->setFindScope(scope->start(), scope->end());
        setSelectionColours(true);
    } else {
        m_highlighter->setFindScope(-1, -1);
        setSelectionColours(false);
    }
}

int SQLCommonView::find(const QString &text, bool matchCase, bool regularExpression, bool down,
                        TextSelectionRange *scope)
{
    // Shown anew at each search, so a call without a scope also removes the one left by the call
    // before.
    showFindScope(scope);
    return m_editor->find(text, matchCase, regularExpression, down, scope);
}

int SQLCommonView::findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                           int *count)
{
    m_editor->clearHighlights();
    showFindScope(scope);
    if (scope && !scope->isEmpty()) {
        // The editor takes a start and a length, the highlighter a start and an end: a scope from
        // 20 to 50 is passed as 20 and 30 here. With the editor marking the scope, the
        // highlighter's own marking is switched off again, while the orange selection stays.
        m_editor->highlightScope(scope->start(), scope->end() - scope->start());
        m_highlighter->setFindScope(-1, -1);
    }
    return m_editor->findAll(text, matchCase, regularExpression, scope, count, true);
}

bool SQLCommonView::replace(const QString &text, const QString &replacement, bool matchCase, bool regularExpression)
{
    return m_editor->replace(text, replacement, matchCase, regularExpression);
}

void SQLCommonView::replaceAll(const QString &text, const QString &replacement, bool matchCase,
                               bool regularExpression, TextSelectionRange *scope, int *count)
{
    m_editor->clearHighlights();
    showFindScope(scope);
    // The highlighter's range is off while the text changes, since its fixed positions would no
    // longer fit after the first replacement of another length.
    m_highlighter->setFindScope(-1, -1);
    m_editor->replaceAll(text, replacement, matchCase, regularExpression, scope, count);
    // Start and end are asked for again after the edits, so the marking follows what the scope
    // reports now, and is left off if the scope has become empty.
    if (scope && !scope->isEmpty())
        m_highlighter->setFindScope(scope->start(), scope->end());
}

void SQLCommonView::clearFindScope()
{
    m_highlighter->setFindScope(-1, -1);
    setSelectionColours(false);
    m_editor->clearHighlights();
}

QTextCursor SQLCommonView::textCursor()
{
    return m_editor->textCursor();
}

void SQLCommonView::setTextCursor(const QTextCursor &cursor)
{
    m_editor->setTextCursor(cursor);
}

void SQLCommonView::rehighlight()
{
    // Forgetting comes first, so that this pass looks the connection up afresh.
    m_highlighter->forgetDatabase();
    m_highlighter->rehighlight();
}

// ---------------------------------------------------------------- sorted results

bool SQLCommonView::setMultilineDelegates(CopyEnabledTableView *grid)
{
    // The source model describes the grid turned on its side: its row i stands for the grid's
    // column i, and its cell 1 holds that column's type. If a column gets a delegate, the grid is
    // left hidden and true is returned, and the caller has to fit the rows and show it again.
    QAbstractItemModel *described = grid ? grid->sourceModel() : nullptr;
    if (!described)
        return false;
    bool any = false;
    const int rows = described->rowCount();
    for (int i = 0; i < rows; ++i) {
        // Small letters and a partial match catch the whole family: "VARCHAR(20)" and "CHAR" both
        // contain "char".
        const QString type = described->data(described->index(i, 1)).toString().toLower();
        if (!type.contains(QLatin1String("char")))
            continue;
        // The grid does not own its delegates: a sort's replacement goes
        // with the grid, the one it replaces at once.
        QAbstractItemDelegate *old = grid->itemDelegateForColumn(i);
        auto *delegate = new TruncatedMultilineDelegate(100);
        delegate->setParent(grid);
        grid->setItemDelegateForColumn(i, delegate);
        // Only a delegate that the grid is parent of was put there by an earlier call like this;
        // others may be shared and are left alone.
        if (old && old->parent() == grid)
            old->deleteLater();
        if (!any)
            grid->hide();
        any = true;
    }
    return any;
}

void SQLCommonView::reloadResultsFont()
{
    m_resultsFontFamily = settingString("options/sqloptions/resultsetfont@family", QString());
    m_resultsFontSize = settingString("options/sqloptions/resultsetfont@size", QStringLiteral("8"));
    bool ok = false;
    int size = m_resultsFontSize.toInt(&ok, 10);
    if (!ok || size == 0)
        size = 8;
    CopyEnabledTableView *grid = m_shownResultsTable;
    // An unchanged font returns here, which spares measuring the whole grid again.
    if (grid && grid->font().family() == m_resultsFontFamily && grid->font().pointSize() == size)
        return;
    QFont font;
    if (!m_resultsFontFamily.isEmpty())
        font.setFamilies(QStringList{m_resultsFontFamily});
    font.setPointSize(size);
    applyResultsFont();
    // A different font changes the width and height of the texts, so columns and rows are fitted
    // again. Without a grid the new settings are still kept for later tables.
    if (grid) {
        grid->setFont(font);
        grid->resizeColumnsToContents();
        grid->fitRowsAsShown();
    }
}

void SQLCommonView::afterSorted()
{
    CopyEnabledTableView *grid = m_shownResultsTable;
    if (!grid || !grid->sourceModel())
        return;
    const bool multiline = setMultilineDelegates(grid);
    grid->resizeColumnsToContents();
    // Matches the hide() in setMultilineDelegates(); without this show() the grid would stay out
    // of sight after a sort.
    if (multiline) {
        grid->fitRowsAsShown();
        grid->show();
    }
}

// ---------------------------------------------------------------- query status

QString SQLCommonView::queryStatusQuery()
{
    // The order of the columns is fixed by their readers, which go by index: 0 session, 1 user, 2
    // connect time, 4 status text, 5 client, 6 address, 7 port, 8 duration, 9 work RAM, 10 last
    // command. A new column belongs at the end. Running sessions sort first, then queued,
    // compiling and waiting ones, then rollbacks, and idle ones last. Durations under 86400
    // seconds are shown without days, and -1 reads as an error. Dividing by 1024 to the third
    // power gives gigabytes. The outer joins keep sessions without locks, queue entry or RAM, with
    // null in those columns.
    return QStringLiteral(
        "select\n"
        " mst.session as \"Session\",\n"
        " mst.uname as \"User\",\n"
        " mst.conntime as \"Connect time\",\n"
        " mst.status as \"Command Running\",\n"
        " decode(mst.status,0,'Idle',1,'Running',2,'Statement Rollback',3,'Transaction Rollback',\n"
        "                    4,'Queued',5,'Compiling',6,'Interpreter Wait','Unknown: '||to_char(mst.status))\n"
        "   || case when pl.session_id is not null then ' (blocked)' else '' end  as \"Status\",\n"
        " mst.cliname as \"Client\",\n"
        " mst.netaddr as \"Net Address\",\n"
        " mst.port as \"Port\",\n"
        " case when qq.elapsed between 0 and 86399 then cast(cast(cast(qq.elapsed as interval second(6)) as interval "
        "hour to second) as varchar(12))\n"
        "      when qq.elapsed>=86400              then cast(cast(cast(qq.elapsed as interval second(6)) as interval "
        "day to second) as varchar(12))\n"
        "      when qq.elapsed=-1                  then cast('Error' as varchar(12)) end as \"Duration\",\n"
        " wr.size/power(1024,3) as \"Work RAM\",\n"
        " mst.lcommand as \"Last Command\"\n"
        "from\n"
        "  (select\n"
        "     ms.session as session,\n"
        "     ms.user_id as uname,\n"
        "     ms.connect_time as conntime,\n"
        "     ms.client_name as cliname,\n"
        "     ms.net_address as netaddr,\n"
        "     ms.client_port as port,\n"
        "     ms.command_running as status,\n"
        "     decode(ms.command_running,0,9,1,1,2,3,3,3,4,2,5,2,6,2,3) as statusgroup,    "
        "suckchars(swapchars(decode(coalesce(ms.last_command,'<none>'),'','<none>',ms.last_command),chr(13)||chr(10)"
        "||chr(9),'   '),'CURSOR FOR ',' FOR READ ONLY') as lcommand\n"
        "    from sys.oxa_mysessions ms) mst\n"
        "left outer join\n"
        "  (select distinct session_id from sys.oxa_locks where status='PENDING') pl on mst.session=pl.session_id\n"
        "left outer join\n"
        "  (select q.session,decode(q.running,0,q.secs_queued,1,q.secs_running,-1) as elapsed from "
        "sys.oxa_query_queues q) qq on mst.session=qq.session\n"
        "left outer join\n"
        "  (select t.session,sum(r.ram_used) as size from sys.oxa_curtrans t inner join sys.oxa_temp_ram_images r on "
        "t.tno=r.crtrans group by 1) wr on mst.session=wr.session\n"
        "order by mst.statusgroup,mst.uname,mst.session\n"
        "at now;");
}

namespace {

// A value as the poll reads it: NULL is "(null)".
QString statusValue(DataItem *row, int column)
{
    const QList<QVariant> values = row->values();
    // A row with fewer values than expected reads like one with nulls, so an index past the end
    // does no harm.
    if (column >= values.size() || !values.at(column).isValid() || values.at(column).isNull())
        return QStringLiteral("(null)");
    return values.at(column).toString();
}

// Text that is not a number (also "(null)") reads as 0.
int statusInt(DataItem *row, int column)
{
    // Blanks around the number are dropped first: " 42 " gives 42.
    bool ok = false;
    const int value = statusValue(row, column).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// A status of Running gives "(Running)", and one waiting for a lock "(Running (blocked))".
QString SQLCommonView::queryStatusTextFor(DataItem *row)
{
    return QLatin1Char('(') + statusValue(row, 4) + QLatin1Char(')');
}

QString SQLCommonView::queryStatusDetailsFor(DataItem *row)
{
    // Work RAM is null for a session without temporary RAM images, and is shown as 0. The port and
    // session go through statusInt() and also turn null into 0, while the other lines show
    // "(null)".
    const QString workRam = statusValue(row, 9);
    return QStringLiteral("session\t\t= ") + QString::number(statusInt(row, 0)) + QLatin1Char('\n') +
           QStringLiteral("user\t\t= ") + statusValue(row, 1) + QLatin1Char('\n') + QStringLiteral("connectTime\t= ") +
           statusValue(row, 2) + QLatin1Char('\n') + QStringLiteral("status\t\t= ") + statusValue(row, 4) +
           QLatin1Char('\n') + QStringLiteral("client\t\t= ") + statusValue(row, 5) + QLatin1Char('\n') +
           QStringLiteral("netaddress\t= ") + statusValue(row, 6) + QLatin1Char(':') +
           QString::number(statusInt(row, 7)) + QLatin1Char('\n') + QStringLiteral("duration\t\t= ") +
           statusValue(row, 8) + QLatin1Char('\n') + QStringLiteral("workRAM\t\t= ") +
           (workRam == QLatin1String("(null)") ? QStringLiteral("0") : workRam) + QLatin1Char('\n');
}

Database *SQLCommonView::queryStatusDatabase()
{
    SqlViewHost *host = sqlViewHost();
    // The host's answer stands even if it is null; the shell is asked only when there is no host.
    // The session combo plays no part in this choice.
    if (host)
        return host->currentDatabase();
    ShellServices *services = shellServices();
    return services ? services->currentDatabase() : nullptr;
}

void SQLCommonView::startQueryStatusPoll()
{
    m_queryStatusActive = true;
    // The first question goes out after ten seconds, so a statement stopped sooner costs the
    // server nothing. With this view as the timer's context, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(10000, this, &SQLCommonView::obtainQueryStatusText);
}

void SQLCommonView::obtainQueryStatusText()
{
    // A stop is a request that the poll picks up itself at its next step, here or when an answer
    // arrives. Both flags are reset so that a later start begins afresh.
    if (m_queryStatusStopRequested) {
        m_queryStatusStopRequested = false;
        m_queryStatusActive = false;
    }
    if (!m_queryStatusActive)
        return;
    Database *database = queryStatusDatabase();
    Metadata *root = database ? database->metadata() : nullptr;
    if (!root || !root->processorFor(nullptr))
        return;
    // The direct call takes the same way as a real answer: it clears the text and sets the next
    // timer, so the poll keeps its rhythm and still sees a stop.
    if (!root->serverAtLeast721()) {
        // No status to ask an older server for: an answer without rows.
        queryStatusItemUpdated(nullptr);
        return;
    }
    // The root runs it on the connection's shared executor, never on the
    // per-query connection busy with the statement.
    // Each status item serves one answer and then goes, also when the view
    // has gone meanwhile.
    auto *item = new SimpleQueriedItem(root, nullptr, QString(), QString(), queryStatusQuery());
    // deleteLater() waits for the event loop, so the item is still whole when the slot connected
    // next reads its rows.
    connect(item, &DataItem::itemChanged, item, &QObject::deleteLater);
    connect(item, &DataItem::itemChanged, this, &SQLCommonView::queryStatusItemUpdated);
    // Asked for after both connections are made, so an answer that comes at once is not missed.
    item->requestUpdate();
}

void SQLCommonView::queryStatusItemUpdated(DataItem *item)
{
    // A further change of the same item must not come back here, where it would set a second timer
    // beside the first.
    if (item)
        disconnect(item, nullptr, this, nullptr);
    // Cleared before the test for activity, so an answer that arrives after the poll has ended
    // does not leave an old status on display.
    setQueryStatusText(QString());
    if (!m_queryStatusActive)
        return;
    // A negative number means the session is not known. Rows are then compared by text: the
    // running query has to begin with the row's last command.
    const int session = runningSession();
    if (item) {
        for (DataItem *row : item->childList()) {
            const bool own = session >= 0 ? statusInt(row, 0) == session
                                          : m_runningQueryText.startsWith(statusValue(row, 10));
            if (!own)
                continue;
            // The loop does not stop at a match, so if several rows fit by their text, the last of
            // them is the one shown.
            setQueryStatusText(queryStatusTextFor(row));
            setQueryStatusDetails(queryStatusDetailsFor(row));
        }
    }
    // The stop may have been asked for while the answer was on its way. It is taken up now, and no
    // further timer is set.
    if (m_queryStatusStopRequested) {
        m_queryStatusStopRequested = false;
        m_queryStatusActive = false;
        return;
    }
    // Set only after an answer, so a slow server does not have several status queries waiting at
    // once.
    QTimer::singleShot(10000, this, &SQLCommonView::obtainQueryStatusText);
}
