// A minimal host of the script engine for tests: it registers the include,
// prompt, shell and line callbacks and records what they receive, and runs
// a parsed classic script the way the console does, statement after
// statement with fresh results until the end or until execute answers 1.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lua.h"

#include "libs/lua/qvhostapi.h"

namespace scripttest {

inline std::string narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

inline std::u16string wide(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

struct ResultsDeleter {
    void operator()(QvResults *r) const { deleteQvResults(r); }
};
using Results = std::unique_ptr<QvResults, ResultsDeleter>;

inline Results newResults(int kind = QV_RESULTS_STATEMENT)
{
    return Results(createQvResults(kind));
}

// Status and error entries, for failure messages.
inline std::string describe(const QvResults &r)
{
    std::string out = "status " + std::to_string(r.status());
    for (QvError *e : r.errors())
        out += " | " + std::to_string(e->kind()) + " " + narrow(e->sqlState()) + " " + narrow(e->message());
    return out;
}

inline std::u16string firstMessage(const QvResults &r)
{
    std::vector<QvError *> errors = r.errors();
    return errors.empty() ? std::u16string() : errors.front()->message();
}

struct Host {
    struct Request {
        QvStatement *statement;
        std::u16string text;
    };
    struct Prompt {
        QvStatement *statement;
        std::u16string prompt, variable, type;
    };
    struct Line {
        int event;
        QvStatement *statement;
        int line;
        std::string text;
    };
    std::vector<Request> includes;
    std::vector<Request> shells;
    std::vector<Prompt> prompts;
    std::vector<Line> lines;
    // Called from the line callback after the line is recorded.
    std::function<void(QvScript *, int event, lua_Debug *)> onLine;

    void attach(QvScript *engine, bool withLines = false)
    {
        engine->setIncludeCallback(this, &Host::include);
        engine->setShellCallback(this, &Host::shell);
        engine->setPromptCallback(this, &Host::prompt);
        if (withLines)
            engine->setLineCallback(this, &Host::line);
    }

    static int include(void *self, QvScript *, QvStatement *statement, const std::u16string &file)
    {
        static_cast<Host *>(self)->includes.push_back({statement, file});
        return 0;
    }
    static int shell(void *self, QvScript *, QvStatement *statement, const std::u16string &command)
    {
        static_cast<Host *>(self)->shells.push_back({statement, command});
        return 0;
    }
    static int prompt(void *self, QvScript *, QvStatement *statement, const std::u16string &text,
                      const std::u16string &variable, const std::u16string &type)
    {
        static_cast<Host *>(self)->prompts.push_back({statement, text, variable, type});
        return 0;
    }
    static void line(void *self, QvScript *engine, int event, QvStatement *statement, lua_Debug *debug, int line,
                     const char *text)
    {
        Host *host = static_cast<Host *>(self);
        host->lines.push_back({event, statement, line, text ? text : "(null)"});
        if (host->onLine)
            host->onLine(engine, event, debug);
    }

    std::vector<int> events() const
    {
        std::vector<int> out;
        for (const Line &l : lines)
            out.push_back(l.event);
        return out;
    }
};

struct Step {
    std::u16string text; // the statement's text after it ran
    int answer;
    int type;
    Results results;
    std::map<std::u16string, std::u16string> variables; // after the statement

    std::string variable(const std::u16string &name) const
    {
        auto v = variables.find(name);
        return v == variables.end() ? "(unset)" : narrow(v->second);
    }
};

// Runs the parsed classic script from its start as a host does.
inline std::vector<Step> runStatements(QvScript &engine)
{
    std::vector<Step> steps;
    while (QvStatement *statement = engine.nextStatement()) {
        Results results = newResults();
        int answer = engine.execute(results.get());
        steps.push_back({statement->text(), answer, statement->type(), std::move(results), engine.variables(nullptr)});
        if (answer == 1)
            break;
    }
    return steps;
}

} // namespace scripttest
