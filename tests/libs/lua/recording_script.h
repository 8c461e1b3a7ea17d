// A stand-in engine for the session's tests: it records the variables a
// session sets and offers the row limits and the Lua-based flag that a real
// engine would.
#pragma once

#include <map>
#include <string>

#include "libs/lua/qvhostapi.h"
#include "libs/lua/qvsession.h"

// Its behaviour lies in the variable map, the two limits and the flag; the remaining methods
// ignore their arguments and return a fixed answer. A session under test can therefore set and
// read variables, but finds no statements to run and gets back no engine objects. Every pure
// virtual method of both bases needs a body here, or the class can no longer be created.
class RecordingScript : public QvScript, public QvScriptFetchSettings {
public:
    // Public, so a test can preset variables and inspect them afterwards without going through the
    // interface.
    std::map<std::u16string, std::u16string> vars;
    int64_t fetch = 100000;
    int64_t store = -1;
    bool luaBased = false;

    int64_t fetchLimit() const override { return fetch; }
    int64_t storeLimit() const override { return store; }
    bool isLuaBased() const override { return luaBased; }

    // Setting a name again overwrites it; the number and order of the calls are not kept.
    void setVariable(const std::u16string &name, const std::u16string &value) override { vars[name] = value; }
    // An unset variable and an empty one both give an empty string. find is used because
    // vars[name] would add the missing entry and make has() answer true for it.
    std::u16string getVariable(const std::u16string &name) override
    {
        auto v = vars.find(name);
        return v == vars.end() ? std::u16string() : v->second;
    }
    bool has(const std::u16string &name) const { return vars.count(name) != 0; }

    QvScript *subScript(int, int, bool, bool) override { return nullptr; }
    void setLuaStateCallback(QvLuaStateCallback) override {}
    void setIncludeCallback(void *, QvIncludeCallback) override {}
    void setPromptCallback(void *, QvPromptCallback) override {}
    void setShellCallback(void *, QvShellCallback) override {}
    void setLineCallback(void *, QvLineCallback) override {}
    void setSession(QvSession *) override {}
    QvSession *session() override { return nullptr; }
    // Reports success without writing to the int that the caller may pass.
    bool parse(const std::u16string &, int *, bool, bool) override { return true; }
    std::vector<QvStatement *> statements() override { return {}; }
    bool reset(bool) override { return true; }
    void setRowLimit(int64_t, int) override {}
    QvStatement *moveToLine(int) override { return nullptr; }
    // Null from the first call, so a loop that runs until there is no statement ends at once.
    QvStatement *nextStatement() override { return nullptr; }
    bool setCurrentStatement(QvStatement *) override { return false; }
    int nextStatementLine() override { return -1; }
    int execute(QvResults *) override { return 0; }
    void attachResults(QvResults *, int) override {}
    int runScript(QvResults *) override { return 0; }
    void requestAbort() override {}
    lua_State *luaState() override { return nullptr; }
    void setUserData(void *) override {}
    void *userData() override { return nullptr; }
    void abortStatement() override {}
    int cancelStatement() override { return 0; }
    int tokenize(QvTokenHandler *, std::u16string_view, int *, bool *, std::u16string_view) override { return 0; }
    // Returns a copy, which later calls of setVariable do not change.
    std::map<std::u16string, std::u16string> variables(lua_Debug *) override { return vars; }
    void setBlankLineTerminator(int) override {}
    bool isSqlKeyword(const std::string &) override { return false; }
    bool isScriptCommand(const std::string &) override { return false; }
    bool isScriptKeyword(const std::string &) override { return false; }
};
