// The script command language: each statement of a classic script (and
// each text a Tam script hands to sql) is either one of the engine's own
// commands or SQL for the server. Commands report through the statement's
// results, never by throwing.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

namespace {

const char16_t *const kIncludeSyntax = u"Invalid syntax: 'include' <filename>\n<filename>\n\tstringWithoutSpaces\n"
                                       u"\t'string with spaces'\n\t\"string with spaces\"\n";
const char16_t *const kShellSyntax = u"Invalid syntax: 'shell' <command>\n<command>\n\tstringWithoutSpaces\n"
                                     u"\t'string with spaces'\n\t\"string with spaces\"\n";
const char16_t *const kIfSyntax =
    u"Invalid if syntax: 'if' <value> <space> <cmp> <space> <value> <command>\n<value>\n\tstring\n\tinteger\n"
    u"\tscript variable\n<space>\n\twhitespace character\n<cmp>\n\t'=': equality\n\t'==': equality\n"
    u"\t'!=', '<>': not equals\n\t'>': greater than\n\t'<=': less than or equals\n"
    u"\t'>=': greater than or equals\n<command>\n\t any script command\n";
const char16_t *const kWheneverSyntax =
    u"Invalid whenever syntax: 'whenever' {'sqlerror'|'oserror'} <perform-action> [<transaction-behaviour>]\n"
    u"<perform-action>\n\t'continue success': don't increment error count\n"
    u"\t'continue failure': increment the error count\n"
    u"\t'continue': as 'continue' failure which is the default.\n"
    u"\t'exit success': on error, exit with code 0.\n\t'exit failure': on error, exit with code 1.\n"
    u"\t'exit <exit-code>': on error, exit with code <exit-code>.\n\t'exit': as 'exit success'.\n"
    u"<transaction-behaviour> (only relevant in transaction mode)\n\t'commit': commit the transaction.\n"
    u"\t'rollback': roll back the transaction.\n"
    u"\t'none': do not change the transaction state. this is the default if\n"
    u"\t        the transaction behaviour is not specified";

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The integer at the start of a word, as the C library reads it, taken
// from the characters before the first one above U+00FF. Wider than int
// and saturating, so that long numbers compare as numbers.
long long leadingInteger(std::u16string_view word)
{
    // A word that begins with a digit (as every caller's does) is read
    // here, as strtoll would read it, without a narrow copy per compare.
    if (!word.empty() && isDigit(word[0])) {
        long long value = 0;
        for (char16_t c : word) {
            if (!isDigit(c))
                break;
            int digit = c - u'0';
            if (value > (LLONG_MAX - digit) / 10)
                return LLONG_MAX;
            value = value * 10 + digit;
        }
        return value;
    }
    std::string narrow;
    for (char16_t c : word) {
        if (c > 0xFF)
            break;
        narrow.push_back(static_cast<char>(c));
    }
    return std::strtoll(narrow.c_str(), nullptr, 10);
}

void fail(ImplQvResults *results, int kind, const std::u16string &message, const std::u16string &sqlState = {})
{
    results->addError(new ImplQvError(kind, message, sqlState, 0));
    results->setStatus(QV_STATUS_FAILED);
}

int complete(ImplQvResults *results)
{
    results->setStatus(QV_STATUS_COMPLETE);
    return 0;
}

// The argument of include and shell: the second word, or a quoted text
// taken from the statement between its first quote and the next.
std::u16string commandArgument(const std::u16string &text, const std::vector<std::u16string> &words)
{
    const std::u16string &word = words[1];
    if (word[0] != u'"' && word[0] != u'\'')
        return word;
    size_t open = text.find(word[0]);
    size_t close = text.find(word[0], open + 1);
    return close == std::u16string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open - 1);
}

} // namespace

bool ImplQvScript::isBlankStatement(const TokenList &tokens)
{
    return std::all_of(tokens.begin(), tokens.end(), [](ImplQvToken *token) {
        int kind = token->kind();
        return kind == TT_COMMENT || kind == TT_WHITESPACE || kind == TT_END_OF_LINE || kind == TT_END_OF_FILE;
    });
}

int ImplQvScript::executeCommand(const std::u16string &whole, ImplQvResults *results)
{
    if (ImplQvStatement *statement = currentImplStatement())
        statement->setType(3);

    // An if whose condition holds runs the command after it, which may be
    // another if: the chain is followed here one if at a time, reading only
    // each if's own words, so that deep nesting costs no more than its text.
    size_t at = 0;
    std::u16string_view words[2];
    size_t count;
    for (;;) {
        std::u16string_view command = std::u16string_view(whole).substr(at);
        size_t rest;
        count = leadingWordViews(command, words, 2, false, &rest);
        if (count == 0)
            return complete(results);
        // An assignment comes before the command words: SET = 3 sets a
        // variable.
        if (count >= 2 && words[1] == u"=" && isAsciiLetter(words[0][0])) {
            size_t value = command.find(u'=') + 1;
            while (value < command.size() && command[value] == u' ')
                ++value;
            setVariable(std::u16string(words[0]), std::u16string(command.substr(value)));
            return complete(results);
        }
        if (!lowerNarrowEquals(words[0], "if"))
            break;
        size_t next = 0;
        int holds = ifCondition(command, results, &next);
        if (holds < 0)
            return 0;
        if (holds == 0)
            return complete(results);
        at += next;
    }

    // Only the first word chooses the command: a long SQL statement is not
    // cut into all its words just to read it.
    const std::u16string text = at == 0 ? whole : whole.substr(at);
    std::string first;
    lowerNarrowCopy(first, words[0]);
    auto is = [&first](const char *word) { return first == word; };
    auto begins = [&first](const std::string &prefix) { return first.compare(0, prefix.size(), prefix) == 0; };
    if (is("set") && count >= 2)
        return setCommand(text, results);
    if (is("connect") || is("con"))
        return connectCommand(text, results);
    if (is("disconnect") || is("disc"))
        return disconnectCommand(text, results);
    if (is("whenever"))
        return wheneverCommand(splitWords(text, -1), results);
    if (is("edit"))
        return complete(results);
    if (is("quit")) {
        // The host's next step finds no statement after this one.
        currentIndex_ = static_cast<int>(statements_.size());
        return complete(results);
    }
    if (is("help") || is("?"))
        return complete(results);
    if (is("goto"))
        return gotoCommand(splitWords(text, -1), results);
    if (is("endinclude") || is("endincl"))
        return complete(results);
    if (is("include"))
        return includeCommand(text, results);
    if (is("describe"))
        return executeSql(text, results);
    if (is("show") || is("setvar"))
        return complete(results);
    if (is("shell"))
        return shellCommand(text, results);
    if (begins("returncode") || begins("errorcodenot") || begins("errorcode") || begins("results"))
        return complete(results);
    return executeSql(text, results);
}

int ImplQvScript::gotoCommand(const std::vector<std::u16string> &words, ImplQvResults *results)
{
    if (words.size() == 2) {
        std::u16string label = words[1];
        if (!label.empty() && label.back() == u':')
            label.pop_back();
        auto found = labels_.find(label);
        if (found != labels_.end()) {
            auto at = std::find(statements_.begin(), statements_.end(), found->second);
            if (at != statements_.end()) {
                currentIndex_ = static_cast<int>(at - statements_.begin());
                return complete(results);
            }
        }
    }
    // A failed goto has no entry of its own; its time tells it apart.
    results->allRowsInterval().set(0, 10000);
    setVariable(u"TotalTime", u"10");
    results->setStatus(QV_STATUS_FAILED);
    return 0;
}

int ImplQvScript::includeCommand(const std::u16string &text, ImplQvResults *results)
{
    std::vector<std::u16string> words = splitWords(text, -1);
    if (!includeCallback_ || words.size() < 2) {
        fail(results, QV_ERROR_SYNTAX, kIncludeSyntax);
        return 0;
    }
    includeCallback_(includeUserData_, this, currentStatement(), commandArgument(text, words));
    return complete(results);
}

int ImplQvScript::shellCommand(const std::u16string &text, ImplQvResults *results)
{
    if (!shellCallback_) {
        fail(results, QV_ERROR_SYNTAX, kShellSyntax);
        return 0;
    }
    // A Lua-based script names its command whole (the Lua function shell
    // passes its argument as it stands).
    if (luaBased_) {
        shellCallback_(shellUserData_, this, currentStatement(), text);
        return complete(results);
    }
    std::vector<std::u16string> words = splitWords(text, -1);
    if (words.size() < 2) {
        fail(results, QV_ERROR_SYNTAX, kShellSyntax);
        return 0;
    }
    shellCallback_(shellUserData_, this, currentStatement(), commandArgument(text, words));
    return complete(results);
}

int ImplQvScript::ifCondition(std::u16string_view text, ImplQvResults *results, size_t *command)
{
    std::u16string_view parts[4];
    if (leadingWordViews(text, parts, 4, true, command) != 4 || *command == std::u16string_view::npos) {
        fail(results, QV_ERROR_SYNTAX, kIfSyntax);
        return -1;
    }
    std::u16string_view left = parts[1];
    std::u16string_view op = parts[2];
    std::u16string_view right = parts[3];
    int order;
    if (isDigit(left[0]) && isDigit(right[0])) {
        long long a = leadingInteger(left);
        long long b = leadingInteger(right);
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        int c = unquoteView(left).compare(unquoteView(right));
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    bool holds;
    if (op == u"=" || op == u"==")
        holds = order == 0;
    else if (op == u"!=" || op == u"<>")
        holds = order != 0;
    else if (op == u"<")
        holds = order < 0;
    else if (op == u">")
        holds = order > 0;
    else if (op == u"<=")
        holds = order <= 0;
    else if (op == u">=")
        holds = order >= 0;
    else {
        fail(results, QV_ERROR_SYNTAX, kIfSyntax);
        return -1;
    }
    return holds ? 1 : 0;
}

int ImplQvScript::wheneverCommand(const std::vector<std::u16string> &words, ImplQvResults *results)
{
    auto syntaxError = [results] {
        fail(results, QV_ERROR_SYNTAX, kWheneverSyntax);
        return 0;
    };
    if (words.size() < 3)
        return syntaxError();
    // The record is written as the words are read: a later error leaves
    // what was already written.
    QvWhenever *record;
    std::string kind = lowerNarrow(words[1]);
    if (kind == "sqlerror")
        record = &wheneverSqlError_;
    else if (kind == "oserror")
        record = &wheneverOsError_;
    else
        return syntaxError();
    record->active = true;

    size_t next = 3;
    auto word = [&words](size_t i) { return i < words.size() ? lowerNarrow(words[i]) : std::string(); };
    std::string action = word(2);
    std::string qualifier = word(3);
    if (action == "exit") {
        record->action = QvWhenever::kExit;
        record->outcome = QvWhenever::kSuccess;
        if (qualifier == "success") {
            ++next;
        } else if (qualifier == "failure") {
            record->outcome = QvWhenever::kFailure;
            ++next;
        } else if (!qualifier.empty() && isDigit(words[3][0])) {
            record->outcome = static_cast<int>(std::clamp<long long>(leadingInteger(words[3]), 0, INT_MAX));
            ++next;
        }
    } else if (action == "continue") {
        // A bare continue counts the error, as its syntax text says.
        record->action = QvWhenever::kContinue;
        record->outcome = QvWhenever::kFailure;
        if (qualifier == "success") {
            record->outcome = QvWhenever::kSuccess;
            ++next;
        } else if (qualifier == "failure") {
            ++next;
        }
    } else {
        return syntaxError();
    }

    record->transaction = 0;
    if (next < words.size()) {
        std::string behaviour = word(next);
        if (behaviour == "commit")
            record->transaction = QvWhenever::kCommit;
        else if (behaviour == "rollback")
            record->transaction = QvWhenever::kRollback;
        else if (behaviour != "none")
            return syntaxError();
        ++next;
    }
    if (next < words.size()) {
        fail(results, QV_ERROR_ENGINE, u"Spurious tokens at end of whenever statement", u"Failed");
        return 0;
    }
    return complete(results);
}
