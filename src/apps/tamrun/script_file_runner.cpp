// The runner of SQL script files: the engine splits a file into statements
// and script commands; each is echoed, run and followed by its rows, counts
// and times. The runner serves the engine's include, prompt and shell
// requests and keeps the sessions of nested connect statements.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "lua.h"

#include "apps/tamrun/tamrun.h"
#include "libs/clientutil/logsink.h"
#include "libs/lua/qvtext.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

// Column cells start on multiples of this many characters.
const int kCellWidth = 16;

// Files waiting for an included one to end, at most: a file that includes
// itself, or a ring of files, would otherwise nest until memory runs out.
const size_t kMaxIncludeDepth = 20;

std::string lowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The statement's leading word, lowered: letters, digits and "_".
std::string firstWord(const std::u16string &text)
{
    std::string word;
    for (char16_t c : text) {
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !(c >= u'0' && c <= u'9') && c != u'_')
            break;
        word.push_back(static_cast<char>(letter && c <= u'Z' ? c - u'A' + u'a' : c));
    }
    return word;
}

// Writes text in UTF-8 a piece at a time, so that a statement of megabytes
// is not held once more, narrowed, while it runs. A piece never ends inside
// a surrogate pair.
void writeNarrow(std::ostream &out, std::u16string_view text)
{
    constexpr size_t kPiece = 32768;
    while (!text.empty()) {
        size_t length = std::min(kPiece, text.size());
        if (length < text.size() && ucs_is_high_surrogate(text[length - 1]))
            --length;
        out << narrowText(text.substr(0, length));
        text.remove_prefix(length);
    }
}

std::string folderOf(const std::string &path)
{
    std::string folder = path;
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

class ScriptFileRunner {
public:
    ~ScriptFileRunner();
    int run(lua_State *state, const std::string &path, int *exitCode);

private:
    struct IncludedFrom {
        QvScript *script;
        std::string path;
    };

    static int includeHandler(void *userData, QvScript *script, QvStatement *statement,
                              const std::u16string &fileName);
    static int promptHandler(void *userData, QvScript *script, QvStatement *statement,
                             const std::u16string &prompt, const std::u16string &variable,
                             const std::u16string &valueType);

    QvScript *newScript();
    QvSession *newSession();
    // 0 to go on, 2 to stop with a message on the Lua stack, 1 to stop with
    // *exitCode set.
    int runStatement(QvStatement *statement, int *exitCode);
    void printErrors();
    void printRows();
    void pushErrorMessages(const char *whenNone);

    std::string currentPath_;
    lua_State *luaState_ = nullptr;
    QvScript *currentScript_ = nullptr;
    QvResults *currentResults_ = nullptr;
    std::vector<IncludedFrom> includeStack_;
    std::vector<QvSession *> sessionStack_;
    bool abortRequested_ = false;
    // Everything made for the run lives until it ends: an included file's
    // engine may still name a session that a later statement replaced.
    std::vector<QvScript *> scripts_;
    std::vector<QvSession *> sessions_;
};

ScriptFileRunner::~ScriptFileRunner()
{
    deleteQvResults(currentResults_);
    for (QvScript *script : scripts_)
        deleteQvScript(script);
    for (QvSession *session : sessions_)
        deleteQvSession(session);
}

QvScript *ScriptFileRunner::newScript()
{
    scripts_.push_back(createQvScript(nullptr));
    return scripts_.back();
}

QvSession *ScriptFileRunner::newSession()
{
    sessions_.push_back(createQvSession());
    return sessions_.back();
}

int ScriptFileRunner::run(lua_State *state, const std::string &path, int *exitCode)
{
    currentPath_ = path;
    luaState_ = state;
    std::u16string text;
    if (!read_text_file_wide(path, text)) {
        lua_pushfstring(state, "cannot open file %s\n", path.c_str());
        return 2;
    }
    std::cout << "script read\n";

    QvSession *session = newSession();
    currentScript_ = newScript();
    std::string failure;
    if (!connect_from_options(session, &failure)) {
        lua_pushlstring(state, failure.data(), failure.size());
        return 2;
    }
    currentScript_->setSession(session);
    currentScript_->setIncludeCallback(this, includeHandler);
    currentScript_->setPromptCallback(this, promptHandler);
    currentScript_->setShellCallback(this, run_shell_command);
    currentScript_->setBlankLineTerminator(0);
    currentScript_->parse(text, nullptr, false, false);
    // The engine keeps a copy of its own: this one would only add its size
    // to what a long script holds while it runs.
    std::u16string().swap(text);

    QvStatement *statement = currentScript_->nextStatement();
    while (statement) {
        QvToken *first = statement->firstToken();
        if (first && first->line() >= 0) {
            int outcome = runStatement(statement, exitCode);
            if (outcome == 2)
                return 2;
            if (outcome == 1)
                return 0;
        }
        statement = currentScript_->nextStatement();
        while (!statement && !includeStack_.empty()) {
            currentScript_ = includeStack_.back().script;
            currentPath_ = includeStack_.back().path;
            includeStack_.pop_back();
            statement = currentScript_->nextStatement();
        }
    }
    return 0;
}

int ScriptFileRunner::runStatement(QvStatement *statement, int *exitCode)
{
    std::string word;
    {
        // The text and its echo go before the statement runs, and the echo
        // takes no copy of a text that needs no masking: a statement of
        // megabytes would otherwise hold several of them while it runs.
        const std::u16string text = statement->text();
        word = firstWord(text);
        const bool connecting = word == "connect" || word == "con";
        const std::u16string masked = connecting ? mask_connect_password(text) : std::u16string();
        std::cout << '\n';
        writeNarrow(std::cout, connecting ? masked : text);
        std::cout << '\n';
    }

    // connect opens a session of its own and keeps the current one aside.
    if (word == "connect") {
        sessionStack_.push_back(currentScript_->session());
        currentScript_->setSession(newSession());
    }

    deleteQvResults(currentResults_);
    currentResults_ = createQvResults(0);
    int answer = currentScript_->execute(currentResults_);

    if (abortRequested_) {
        lua_pushstring(luaState_, "Aborting script execution\n");
        return 2;
    }
    if (answer == 1) {
        printErrors();
        std::cout << "Abandoning script execution\n";
        int status = currentResults_->status();
        int code = currentResults_->returnCode();
        if (status == QV_STATUS_FAILED && code != 0)
            *exitCode = code;
        else if (status == QV_STATUS_COMPLETE)
            *exitCode = 0; // the rule turned the failure into success
        else
            *exitCode = 1;
        return 1;
    }
    if (answer == 2) {
        pushErrorMessages("Aborting script execution\n");
        std::cout << "Aborting script execution\n";
        return 2;
    }
    if (currentResults_->status() == QV_STATUS_FAILED) {
        printErrors();
        if (int code = currentResults_->returnCode()) {
            *exitCode = code;
            return 1;
        }
    }

    switch (currentResults_->kind()) {
    case QV_RESULTS_ROWS:
        printRows();
        std::cout << currentResults_->rowCount() << " rows buffered\n";
        std::cout << "Execute time: "
                  << print_elapsed(currentResults_->executeTime()->seconds(),
                                   currentResults_->executeTime()->microseconds())
                  << '\n';
        std::cout << "Frist row time: "
                  << print_elapsed(currentResults_->firstRowTime()->seconds(),
                                   currentResults_->firstRowTime()->microseconds())
                  << '\n';
        std::cout << "All rows time: "
                  << print_elapsed(currentResults_->allRowsTime()->seconds(),
                                   currentResults_->allRowsTime()->microseconds())
                  << '\n';
        break;
    case QV_RESULTS_NO_ROWS:
        // No line end: the next statement's echo begins with one.
        std::cout << currentResults_->rowsAffected() << " rows effected";
        break;
    default:
        break;
    }

    // disconnect has ended the session its connect opened: the one before
    // it is the script's again, connected again if it had been dropped.
    if (word == "disconnect" && !sessionStack_.empty()) {
        QvSession *previous = sessionStack_.back();
        sessionStack_.pop_back();
        currentScript_->setSession(previous);
        if (previous && !previous->isConnected())
            delete previous->connect(previous->connectionString());
    }
    return 0;
}

void ScriptFileRunner::printErrors()
{
    std::cout.flush(); // the messages follow the statement's echo
    for (QvError *error : currentResults_->errors()) {
        // The server's messages have no line end of their own; written one
        // after the other they would run together on one line.
        std::string message = narrowText(error->message());
        if (message.empty() || message.back() != '\n')
            message.push_back('\n');
        log_printf(LOG_ERROR, "%s", message.c_str());
    }
}

void ScriptFileRunner::pushErrorMessages(const char *whenNone)
{
    std::vector<QvError *> errors = currentResults_->errors();
    if (errors.empty()) {
        lua_pushstring(luaState_, whenNone);
        return;
    }
    for (QvError *error : errors) {
        std::string message = narrowText(error->message());
        lua_pushlstring(luaState_, message.data(), message.size());
    }
}

void ScriptFileRunner::printRows()
{
    const int64_t rows = currentResults_->rowCount();
    const int columns = currentResults_->columnCount();
    std::string line;
    for (int64_t row = 0; row < rows; ++row) {
        line.clear();
        int count = 0;
        for (int column = 0; column < columns; ++column) {
            while (count % kCellWidth != 0) {
                line.push_back(' ');
                ++count;
            }
            std::u16string value = currentResults_->value(row, column);
            for (char16_t c : value) {
                if (c == u'\n')
                    count = 0;
                else if (!ucs_is_low_surrogate(c)) // a surrogate pair is one character
                    ++count;
            }
            line += narrowText(value);
        }
        line.push_back('\n');
        std::cout << line;
    }
}

int ScriptFileRunner::includeHandler(void *userData, QvScript *script, QvStatement *, const std::u16string &fileName)
{
    auto *runner = static_cast<ScriptFileRunner *>(userData);

    // The name as written first; on a file system that tells cases apart a
    // script written for one that does not may name its files in any case.
    std::string name = narrowText(fileName);
    std::string path = resolve_script_path(runner->currentPath_, name);
    if (runner->includeStack_.size() >= kMaxIncludeDepth) {
        std::cout.flush();
        log_printf(LOG_ERROR, "Maximum include nest level (%d) reached: cannot include %s\n", int(kMaxIncludeDepth),
                   path.c_str());
        runner->abortRequested_ = true;
        return 0;
    }
    runner->includeStack_.push_back({runner->currentScript_, runner->currentPath_});
    std::u16string text;
    bool found = read_text_file_wide(path, text);
    if (!found) {
        std::string lowered = resolve_script_path(runner->currentPath_, lowerAscii(name));
        if (lowered != path && read_text_file_wide(lowered, text)) {
            path = lowered;
            found = true;
        }
    }
    if (!found) {
        std::cout.flush();
        log_printf(LOG_ERROR, "cannot open included file %s\n   base directory %s\n   include file %s\n", path.c_str(),
                   folderOf(runner->currentPath_).c_str(), name.c_str());
        runner->abortRequested_ = true;
        return 0;
    }

    runner->currentPath_ = path;
    QvScript *included = runner->newScript();
    runner->currentScript_ = included;
    included->setSession(script->session());
    included->setIncludeCallback(runner, includeHandler);
    included->setPromptCallback(runner, promptHandler);
    included->parse(text, nullptr, false, false);
    return 0;
}

int ScriptFileRunner::promptHandler(void *, QvScript *script, QvStatement *, const std::u16string &prompt,
                                    const std::u16string &variable, const std::u16string &valueType)
{
    std::string shown = lowerAscii(narrowText(prompt));
    if (shown.size() > 1 && (shown.front() == '"' || shown.front() == '\'') && shown.back() == shown.front())
        shown = shown.substr(1, shown.size() - 2);
    const bool characters = valueType.size() >= 4 && lowerNarrow(valueType.substr(0, 4)) == "char";

    std::string line;
    for (;;) {
        std::cout << shown;
        std::cout.flush();
        read_input_line(line); // the end of input answers an empty line
        if (!characters && !line.empty()) {
            char *end = nullptr;
            std::strtod(line.c_str(), &end);
            if (end == line.c_str() || *end != '\0') {
                std::cout << "ERROR: number expected\n";
                continue;
            }
        }
        break;
    }
    script->setVariable(variable, widenText(line));
    return 0;
}

} // namespace

int run_sql_script_file(lua_State *state, const std::string &name, int *exitCode)
{
    ScriptFileRunner runner;
    return runner.run(state, resolve_script_path(std::string(), name), exitCode);
}
