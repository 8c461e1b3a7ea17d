// The commands that act on the engine's session and variables: connect
// (from a short connect phrase), disconnect, and set, which sets a variable,
// asks the host to prompt for one, switches the transaction mode, or hands
// the server's own set statements on as SQL.
#include <algorithm>

#include "libs/clientutil/connsecret.h"
#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

namespace {

// Three handlers, picked by executeCommand from a statement's first word, change the session the
// host supplied or the script's variables, and leave their outcome in the results object. The
// connect handler cuts a phrase into server, user and password, builds a connection string from
// them and passes it to the session; both session handlers then refresh the version variables. The
// set handler branches on the second word, and a form it cannot finish falls through to one shared
// syntax error at its end. Errors returned by the session are copied into the results and then
// deleted.
const char16_t *const kSetSyntax =
    u"Invalid syntax:\n\t'set {'var' | 'variable'} <variable> [<value>] ';'\n"
    u"\t'set' 'prompt' <variable> <type> <prompt> ';'\n\t'set' 'mode' {'transaction' | 'autocommit'} ';'\n"
    u"\t'set' 'schema' <schema name> ';'\n\t'set' 'time' 'zone' { <interval> | 'local' }\n"
    u"\t'set' 'parameter' <parameter name> 'to' <value>\n"
    u"\t'set' [ 'current_session' | 'global' | 'user' ] parameter' <parameter name> 'to' <value>\n"
    u"<variable>\n\tscript variable name\n<value>\n\tstring (may include spaces, newlines) up to ';'\n"
    u"<type>\n\t'NUMBER': only allow numbers in the variable\n"
    u"\t'CHAR': the variable can be any sequence of characters\n<prompt>\n\tString to show to the user\n";

// The text between the end of one phrase and the start of the next, blanks
// trimmed; empty when either is missing or they overlap.
std::u16string between(const std::u16string &text, size_t from, size_t to)
{
    // npos is the largest size_t, so a missing start or end has to be caught before the
    // subtraction, which would otherwise wrap around.
    if (from == std::string::npos || to == std::string::npos || to < from)
        return std::u16string();
    return trimBlanks(text.substr(from, to - from));
}

std::u16string withoutSingleQuotes(const std::u16string &part)
{
    // The length test keeps a lone quote from counting as both opening and closing quote. Double
    // quotes are left in place.
    if (part.size() >= 2 && part.front() == u'\'' && part.back() == u'\'')
        return part.substr(1, part.size() - 2);
    return part;
}

// Takes ownership of error: its four fields go into a new ImplQvError for the results, and the
// original is deleted, so the caller must not touch it afterwards.
void addCopy(ImplQvResults *results, QvError *error)
{
    results->addError(new ImplQvError(error->kind(), error->message(), error->sqlState(), error->nativeError()));
    delete error;
    results->setStatus(QV_STATUS_FAILED);
}

} // namespace

int ImplQvScript::connectCommand(const std::u16string &text, ImplQvResults *results)
{
    // executeCommand has already given the statement type 3; this replaces it.
    if (ImplQvStatement *statement = currentImplStatement())
        statement->setType(1);
    std::vector<std::u16string> words = splitWords(text, -1);
    std::string copy;
    lowerNarrowCopy(copy, text);
    // Offsets found in the lowered copy are used to cut the original text, so lowerNarrowCopy must
    // keep one character per UTF-16 unit. The phrases include their spaces, so a keyword next to a
    // tab or line break is not found here.
    auto phrase = [&copy](const char *p) {
        size_t at = copy.find(p);
        return at != std::string::npos && at >= 1 ? at : std::string::npos;
    };

    std::u16string server;
    std::u16string user;
    std::u16string password;
    // The last word is never read as a keyword.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        std::string word = lowerNarrow(words[i]);
        if (word == "to") {
            // The dsn form takes a single word and needs no user. The other form takes everything
            // up to the user phrase, so a server name may contain spaces, but without that phrase
            // the server stays empty.
            if (lowerNarrow(words[i + 1]) == "dsn") {
                if (i + 2 < words.size())
                    server = words[i + 2];
            } else {
                size_t to = phrase(" to ");
                size_t userAt = phrase(" user ");
                if (to != std::string::npos && userAt != std::string::npos)
                    server = between(text, to + 4, userAt);
            }
        } else if (word == "user") {
            size_t userAt = phrase(" user ");
            size_t end = phrase(" password ");
            if (end == std::string::npos)
                end = phrase(" using ");
            // In "connect to db1 user 'ann' using pw", " to " is at 7 and " user " at 14, so the
            // server is characters 11 to 13, db1. The user runs from 20 to " using " at 25, giving
            // 'ann' with its quotes, which come off later.
            if (userAt != std::string::npos && end != std::string::npos)
                user = between(text, userAt + 6, end);
        } else if (word == "using" || word == "password") {
            password = words[i + 1];
        }
    }

    ConnectionString16 connection;
    if (!server.empty()) {
        server = withoutSingleQuotes(server);
        // A leading digit marks a host to reach through the driver directly: 7host becomes SERVER
        // 7host:6550, while 7host:99 keeps its own number. Any other name is looked up as a DSN.
        if (!server.empty() && server[0] >= u'0' && server[0] <= u'9') {
            if (server.find(u':') == std::u16string::npos)
                server += u":6550";
            // The description the driver is registered under.
            connection.append(u"DRIVER={Brenvik QV7}").add("SERVER", server);
        } else {
            connection.add("DSN", server);
        }
    }
    if (!user.empty())
        connection.add("UID", withoutSingleQuotes(user));
    if (!password.empty())
        connection.add("PWD", withoutSingleQuotes(password));

    // Words were given but none yielded a server, user or password. Without this test such a
    // phrase would pass an empty string on and act like a bare connect.
    if (words.size() >= 2 && connection.size() == 0) {
        results->addError(new ImplQvError(QV_ERROR_SYNTAX, u"Invalid connect syntax.", std::u16string(), 0));
        results->setStatus(QV_STATUS_FAILED);
        setVersionVariables();
        return 0;
    }
    if (!session_) {
        results->addError(new ImplQvError(QV_ERROR_ENGINE, u"Script session not set", std::u16string(), 0));
        setVersionVariables();
        results->setStatus(QV_STATUS_FAILED);
        // The missing session is the one case here that returns 1; other failures return 0 and
        // show only in the results.
        return 1;
    }
    // connect alone reconnects with the session's last connection string.
    if (QvError *error = session_->connect(connection.str()))
        addCopy(results, error);
    else
        results->setStatus(QV_STATUS_COMPLETE);
    // Runs after failure too, so that sysver and cliver follow the session's present state.
    setVersionVariables();
    return 0;
}

int ImplQvScript::disconnectCommand(const std::u16string &, ImplQvResults *results)
{
    if (ImplQvStatement *statement = currentImplStatement())
        statement->setType(1);
    if (session_) {
        if (QvError *error = session_->disconnect(nullptr))
            addCopy(results, error);
        else
            results->setStatus(QV_STATUS_COMPLETE);
    }
    setVersionVariables();
    return 0;
}

int ImplQvScript::setCommand(const std::u16string &text, ImplQvResults *results)
{
    std::vector<std::u16string> words = splitWords(text, -1);
    const std::string key = words.size() >= 2 ? lowerNarrow(words[1]) : std::string();
    auto word = [&words](size_t i) { return i < words.size() ? words[i] : std::u16string(); };

    static const char *const serverForms[] = {"current_session", "global", "user", "parameter", "schema", "time"};
    // A comment directly after set hides the real second word, so the statement goes to the server
    // whole.
    if (key.size() >= 2 &&
        (std::find(std::begin(serverForms), std::end(serverForms), key) != std::end(serverForms) ||
         key.compare(0, 2, "/*") == 0 || key.compare(0, 2, "--") == 0))
        return executeSql(text, results);

    if (key == "prompt" && promptCallback_) {
        if (ImplQvStatement *statement = currentImplStatement()) {
            std::u16string name = word(2);
            std::u16string type = word(3);
            std::string lowerType = lowerNarrow(type);
            if (lowerType == "number" || lowerType == "char") {
                // The prompt is the token eight places after the statement's
                // first (blanks count), quotes and all.
                std::u16string prompt;
                const TokenList &tokens = statement->tokenList();
                auto first = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.indexOf(statement->first()));
                // With single blanks, "set prompt x number 'How many?'" has set at 0, prompt at 2,
                // x at 4, number at 6 and the text at 8, so more than eight tokens must remain
                // from the first one on.
                if (first != tokens.end() && tokens.end() - first > 8) {
                    ImplQvToken *token = *(first + 8);
                    // Token positions count from the start of the whole script, hence text_ and
                    // not the statement's text. The clamp matters because substr throws when its
                    // start lies past the end.
                    size_t start = std::min<size_t>(static_cast<size_t>(std::max(token->start(), 0)), text_.size());
                    prompt = text_.substr(start, static_cast<size_t>(std::max(token->length(), 0)));
                }
                if (!prompt.empty()) {
                    // A semicolon in that place is the statement's end: no prompt text was given,
                    // and the host is called with an empty one. A prompt that is empty from the
                    // start falls through to the syntax error instead.
                    if (prompt == u";")
                        prompt.clear();
                    promptCallback_(promptUserData_, this, statement, prompt, name, type);
                    results->setStatus(QV_STATUS_COMPLETE);
                    return 0;
                }
            }
        }
    } else if (key == "var" || key == "variable") {
        // Only blanks and tabs part the words here: the value runs to the
        // end of the statement, line breaks included.
        auto isGap = [](char16_t c) { return c == u' ' || c == u'\t'; };
        // The two helpers share and advance this position, so the calls below must keep their
        // order. For "set var x  a b" the name is x and the value "a b"; with nothing after the
        // name, the value is empty.
        size_t at = 0;
        auto skipGap = [&] {
            while (at < text.size() && isGap(text[at]))
                ++at;
        };
        auto readWord = [&] {
            size_t start = at;
            while (at < text.size() && !isGap(text[at]))
                ++at;
            return text.substr(start, at - start);
        };
        skipGap();
        readWord(); // set
        skipGap();
        readWord(); // var
        skipGap();
        std::u16string name = readWord();
        skipGap();
        setVariable(name, text.substr(at));
        results->setStatus(QV_STATUS_COMPLETE);
        return 0;
    } else if (key == "mode") {
        std::string mode = lowerNarrow(word(2));
        if (mode == "transaction" || mode == "autocommit") {
            if (ImplQvStatement *statement = currentImplStatement())
                statement->setType(1);
            // setAutoCommit is called on ImplQvSession, so the cast gives null both for no session
            // and for a session of another class.
            auto *session = dynamic_cast<ImplQvSession *>(session_);
            if (!session) {
                results->addError(
                    new ImplQvError(QV_ERROR_ENGINE, u"Script session not set", std::u16string(), 0));
                return 0;
            }
            // The session reports a refused switch in the results: that is
            // a failure of this statement.
            results->setStatus(QV_STATUS_RUNNING);
            session->setAutoCommit(mode == "autocommit", results);
            // Only a failure reported during the switch may stand; RUNNING was set beforehand so
            // that an older status cannot be mistaken for one.
            if (results->status() != QV_STATUS_FAILED)
                results->setStatus(QV_STATUS_COMPLETE);
            return 0;
        }
    }
    // Reached by an unknown second word, an unknown mode, and a prompt with no callback, no
    // current statement, a type other than number or char, or no text.
    results->addError(new ImplQvError(QV_ERROR_SYNTAX, kSetSyntax, std::u16string(), 0));
    results->setStatus(QV_STATUS_FAILED);
    return 0;
}
