/*
 * Matches the text at the editor's cursor against a sorted word list and replaces it with the
 * chosen entry. popup records the trigger and the offset where the word starts; currentWord,
 * filterWords and insertWord all work from these, so it has to run first. While the list has the
 * focus, its key handler passes typing to the editor and then reads the word back from the
 * document. No copy of the typed text is kept, so the document decides what the word is at each
 * step.
 */
#include "qtapps/qvconsole/sqlview/qvc_intellisense.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// A QTextDocument reports the end of a paragraph as U+2029, hence the last test. Punctuation is
// not blank, so "count(sel" is one word.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QChar(0x2029);
}

} // namespace

const QStringList &Intellisense::keywords()
{
    // Built on the first call and shared by all later ones. The table is not in sort order: "_"
    // sorts before lower-case letters, so "char_length" belongs before "character". setWordList
    // does the sorting.
    static const QStringList table = [] {
        static const char *const words[] = {
        "add", "after", "all", "allow", "alter", "and", "any", "archive", "as", "asc", "asymmetric", "at",
        "authorization", "avg", "badsym", "before", "begin", "between", "bigint", "binary", "bitwise_and",
        "bitwise_or", "bitwise_xor", "bivar_sumx", "bivar_sumx2", "bivar_sumxy", "bivar_sumy", "bivar_sumy2", "both",
        "by", "cascade", "case", "cast", "char", "character", "characters", "char_length", "character_length",
        "check", "close", "cluster", "coalesce", "collate", "collation", "column", "comment", "commit", "compressed",
        "connect", "corr", "covar_pop", "covar_samp", "count", "create", "cross", "cube", "cume_dist", "current",
        "current_date", "current_group_id_list", "current_schema", "current_schema_id", "current_session",
        "current_time", "current_timestamp", "current_transaction_number", "current_user_id", "cursor", "data",
        "date", "day", "debug", "dec", "decimal", "declare", "decode", "default", "defrag", "delete", "dense_rank",
        "dependent", "desc", "diagnose", "disk", "distinct", "distributions", "double", "down", "drop",
        "dynparameter", "else", "end", "errorcode", "errornum", "errors", "escape", "every", "except", "exclude",
        "exclusive", "exec", "exists", "explain", "export", "extract", "false", "fetch", "file", "filter", "first",
        "float", "following", "for", "force", "foreign", "format", "from", "full", "global", "grant", "group",
        "grouping", "hashed", "having", "hex_string", "hour", "ignore", "ilike", "image", "images", "image_id",
        "imatching", "import", "in", "index", "inner", "insert", "int", "integer", "intersect", "interval", "into",
        "int1", "int2", "int4", "int8", "invalidate", "invalidated", "invoke", "is", "isnull", "join", "key", "lag",
        "last", "lead", "leading", "left", "length", "light", "like", "local", "lock", "login", "login_fail_max",
        "lower", "maintenance", "map", "matched", "matching", "max", "maxdepth", "maxrun", "maxwait", "merge",
        "migrate", "min", "minus", "minute", "mod", "mode", "module", "month", "name", "names", "national",
        "natural", "nchar", "ndiv", "net_address", "net_if_name", "net_protocol", "new", "no", "normalize",
        "normalized", "not", "now", "ntile", "null", "nullif", "nulls", "number", "numeric", "nvarchar", "nvl",
        "n_string", "octets", "octet_length", "of", "on", "only", "open", "option", "or", "order", "others", "outer",
        "over", "overlaps", "overlay", "parameter", "partition", "password", "passwd_change_prd_days",
        "passwd_min_length", "passwd_repeat_prd", "passwd_style", "paused", "percent_rank", "picture", "placing",
        "position", "preceding", "precision", "preserve", "primary", "priority", "privileges", "procedure", "public",
        "pure", "queue", "queue_id", "rack", "ram", "random", "range", "rank", "ratio_to_report", "read", "real",
        "reclaim", "reconfigure", "recreate", "redistribute", "references", "regr_avgx", "regr_avgy", "regr_count",
        "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy", "regr_xyy", "rename", "repack", "repair",
        "replace", "replicated", "restore", "restrict", "revoke", "right", "rollback", "rollup", "row", "rows",
        "row_number", "running", "schema", "schema_id", "sdev", "second", "sec_class", "select",
        "sess_inactive_max_minutes", "set", "sets", "share", "similar", "slabs", "smallint", "snapshot", "some",
        "spin", "sqlcode", "sqlerror", "sqlstate", "state", "statistics", "stddev", "stddev_pop", "stddev_samp",
        "stdev", "subrack", "substr", "substring", "sum", "symmetric", "sysdate", "system", "table", "table_id",
        "temp", "temporary", "then", "ties", "time", "timestamp", "timezone_hour", "timezone_minute", "tinyint",
        "to", "top", "trailing", "transliterate", "treat", "trim", "true", "truncate", "type", "uescape",
        "unbounded", "undeclare", "union", "unique", "unknown", "up", "update", "updated", "upgradable", "upgrade",
        "upper", "user", "user_id", "user_inactive_max_days", "using", "u_quotedident", "u_quotedqualifiedstar",
        "u_string", "validate", "values", "var", "varbinary", "varchar", "varchar2", "varying", "var_pop",
        "var_samp", "verify", "view", "views", "view_id", "when", "where", "width_bucket", "window", "with",
        "without", "work", "year", "zone"};
        QStringList list;
        list.reserve(int(std::size(words)));
        for (const char *word : words)
            list << QString::fromLatin1(word);
        return list;
    }();
    return table;
}

IntellisenseList::IntellisenseList(Intellisense *owner) : owner(owner) {}

// Up and Down move within the list, Space and Return accept the current item, Escape closes the
// list and leaves the text as typed. The default path hands the key to the editor first and then
// looks at the result.
void IntellisenseList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        QListWidget::keyPressEvent(event);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
        // The word goes in before the key is passed on, so that the blank or line break lands
        // behind it. The other way round, the cursor would end up in front of the blank.
        owner->insertWord();
        owner->textEdit()->plainKeyPressEvent(event);
        // insertWord returns without hiding when no item is selected, so the list is closed here
        // in that case too.
        owner->hide();
        event->accept();
        return;
    case Qt::Key_Escape:
        owner->hide();
        event->accept();
        return;
    default:
        break;
    }
    // The user keeps typing into the editor while the list is open.
    owner->textEdit()->plainKeyPressEvent(event);
    // Called for either trigger, because it also hides the popup when the key has moved the cursor
    // out of the word. Only trigger 1 narrows the list afterwards, and that can insert a last
    // remaining match while the user types.
    const QString word = owner->currentWord();
    if (owner->completionTrigger() == 1)
        owner->filterWords(word, nullptr);
}

Intellisense::Intellisense(LineNumberedTextEdit *editor)
    : QDialog(editor, Qt::Popup), editor(editor), list(new IntellisenseList(this))
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    // Needs the list to exist already. It makes the keywords available before any caller sets
    // words of its own.
    setWordList({}, true);
    setLayout(layout);
    setModal(false);
    // A click inserts the word alone; no key follows it, so no blank is added.
    connect(list, &QListWidget::itemClicked, this, &Intellisense::insertWord);
}

// Replaces the previous words entirely. Duplicates stay, and filterWords counts each of them, so a
// word present twice is not a single match.
void Intellisense::setWordList(const QStringList &extra, bool withKeywords)
{
    words = extra;
    if (withKeywords)
        words += keywords();
    // The comparison is case-sensitive and puts capitals before lower-case letters. filterWords
    // keeps this order in the narrowed list.
    std::sort(words.begin(), words.end());
    list->clear();
    list->addItems(words);
}

// Returns true when the list was opened or a word was inserted, and false when there are no words,
// text is selected, or nothing was left to complete.
bool Intellisense::popup(int how)
{
    if (words.isEmpty())
        return false;
    QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection())
        return false;
    // Set before currentWord is called below, which reads it.
    trigger = how;
    QTextDocument *document = editor->document();
    if (how == 0) {
        wordStart = cursor.position();
    } else if (how == 1) {
        const int position = cursor.position();
        if (position == 0)
            return false;
        // At the start of the document or of a line there is no word in front of the cursor, so
        // nothing is offered.
        const QChar before = document->characterAt(position - 1);
        if (before == QLatin1Char('\n') || before == QChar(0x2029))
            return false;
        wordStart = position;
        // With "x sel" and the cursor at 5, this steps back to 2, where the blank at 1 stops it.
        while (wordStart > 0 && !isBlank(document->characterAt(wordStart - 1)))
            --wordStart;
        const QString word = currentWord();
        if (word.isEmpty())
            return false;
        bool inserted = false;
        // True means no list is needed, and only an actual insertion counts as success. For a
        // complete word such as "select" with no longer match, popup returns false and shows
        // nothing.
        if (filterWords(word, &inserted))
            return inserted;
    }
    const QRect rect = editor->cursorRect();
    const int ascent = QFontMetrics(editor->font()).ascent();
    move(editor->mapToGlobal(QPoint(rect.left() + 53, rect.top() + ascent)));
    show();
    // The keys must reach IntellisenseList, whose handler forwards typing to the editor.
    list->setFocus();
    editor->activateWindow();
    return true;
}

QString Intellisense::currentWord()
{
    const int position = editor->textCursor().position();
    if (position < wordStart) {
        hide();
        return QString();
    }
    QTextDocument *document = editor->document();
    const int end = document->characterCount() - 1; // the final paragraph separator
    QString word;
    // Reads on past the cursor, so with the cursor inside "select" the whole word is returned, not
    // just the part before it.
    for (int at = wordStart; at < end; ++at) {
        const QChar c = document->characterAt(at);
        if (isBlank(c))
            break;
        word += c;
    }
    // With the start at 2 and the word "sel", the cursor may stand at up to 5; at 6 it is beyond
    // the word.
    if (wordStart + word.size() < position)
        hide();
    // Deleting the whole word ends a trigger 1 completion, whereas with trigger 0 an empty word is
    // the normal beginning.
    if (trigger == 1 && word.isEmpty())
        hide();
    return word;
}

bool Intellisense::filterWords(const QString &prefix, bool *inserted)
{
    list->clear();
    const QString lower = prefix.toLower();
    int matches = 0;
    bool exact = false;
    // Each call goes through the full word list, not the narrowed one, so deleting a character
    // brings entries back.
    for (const QString &word : std::as_const(words)) {
        const QString candidate = word.toLower();
        if (!candidate.startsWith(lower))
            continue;
        list->addItem(word);
        // Overwritten by each match, which does no harm because it is read only when there was
        // exactly one.
        exact = candidate == lower;
        // insertWord accepts only a current item that is selected, so the first match is made
        // both.
        if (matches++ == 0)
            list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    // inserted is left untouched here, so a caller has to initialise it, as popup does.
    if (matches == 0) {
        hide();
        return true;
    }
    if (matches == 1 && exact) {
        if (inserted)
            *inserted = false;
        return true;
    }
    if (matches == 1) {
        // Among the keywords alone, "sel" matches just "select" and becomes "select ". insertWord
        // moves the editor's cursor, so the blank needs a cursor fetched afterwards.
        insertWord();
        QTextCursor cursor = editor->textCursor();
        cursor.insertText(QStringLiteral(" "));
        editor->setTextCursor(cursor);
        if (inserted)
            *inserted = true;
        return true;
    }
    return false;
}

// Replaces the word from its start to the next blank, including characters behind the cursor. An
// empty word makes this a plain insertion.
void Intellisense::insertWord()
{
    QListWidgetItem *item = list->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString word = currentWord();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(wordStart);
    cursor.setPosition(wordStart + int(word.size()), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    cursor.removeSelectedText();
    // The entry's own spelling goes in, so a typed "SEL" becomes "select".
    cursor.insertText(item->text());
    // textCursor returned a copy; setting it back moves the editor's cursor behind the new word.
    editor->setTextCursor(cursor);
    hide();
}
