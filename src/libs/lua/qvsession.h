// Script sessions: the ODBC connection through which a script's SQL reaches
// the server. All sessions of a process share one ODBC environment.
#pragma once

#include <sql.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

class ImplQvResults;

// The process's ODBC environment for script sessions, kept apart from the
// console's own connections; made on first use and never freed.
class OdbcEnvironment {
public:
    static OdbcEnvironment *instance();
    SQLHENV handle() const { return handle_; }

private:
    OdbcEnvironment();
    SQLHENV handle_ = nullptr;
};

// What a session needs to know of the engine whose statement it runs: its
// row limits and whether it runs a Lua-based script. Engines implement it
// beside QvScript; a script without it runs with the default limits.
class QvScriptFetchSettings {
public:
    virtual int64_t fetchLimit() const = 0;
    virtual int64_t storeLimit() const = 0;
    virtual bool isLuaBased() const = 0;

protected:
    ~QvScriptFetchSettings() = default;
};

class ImplQvSession : public QvSession {
public:
    ImplQvSession();
    // Disconnects and frees the handles a session still has.
    ~ImplQvSession() override;
    ImplQvSession(const ImplQvSession &) = delete;
    ImplQvSession &operator=(const ImplQvSession &) = delete;

    QvError *connect(const std::u16string &connectionString) override;
    QvError *disconnect(QvResults *results = nullptr) override;
    std::u16string connectionString() override;
    bool isConnected() override;

    // Runs one statement into the results. With a script it also sets
    // NumColumns, NumRows and the first row's Col%d (and col%dstr)
    // variables through the script.
    void execute(const std::u16string &sql, ImplQvResults *results, QvScript *script);
    bool executeStatement(const std::u16string &sql, ImplQvResults *results);

    // From another thread while a statement runs: ends it on the server
    // through a second connection of its own.
    void abort();
    // From another thread while a statement runs: asks the driver to cancel
    // it. True when a statement was running and the driver took the cancel.
    bool cancel();
    // With a report, the diagnostics of a commit or rollback that fails
    // are added to it.
    void commit(ImplQvResults *report = nullptr);
    void rollback(ImplQvResults *report = nullptr);
    void setSchemaDefault();
    bool isAutoCommit();
    void setAutoCommit(bool on, ImplQvResults *results);

    void currentSession();
    std::u16string serverVersion() const { return serverVersion_; }
    std::u16string driverVersion() const { return driverVersion_; }
    std::u16string sessionNumber() const;
    bool sessionKnown() const;

    QvError *allocateConnection(ImplQvResults *results);
    void allocateStatement(ImplQvResults *results);
    void freeStatement();
    int numResultColumns();
    void finishRowCount(ImplQvResults *results);
    void describeColumns(ImplQvResults *results);
    void fetchRows(ImplQvResults *results, QvScript *script);
    void readVersions();
    QvError *collectErrors(SQLSMALLINT handleType, SQLHANDLE handle, ImplQvResults *results);
    std::u16string textColumnAttribute(int column, SQLUSMALLINT field);
    int64_t numericColumnAttribute(int column, SQLUSMALLINT field);

private:
    // True once cancel has reached the running statement; the worker then
    // ends the statement at its next step.
    bool cancelRequested();
    void endCancelled(ImplQvResults *results);
    // Runs a statement call that cancel may interrupt.
    template <typename Call> SQLRETURN cancellable(Call call);
    void forgetSession();
    void runOnce(const std::u16string &sql, ImplQvResults *report = nullptr);

    std::u16string connectionString_;
    // Values arrive here from SQLGetData, one piece at a time.
    std::vector<SQLWCHAR> valueBuffer_;
    SQLHENV environmentHandle_;
    SQLHDBC connection_ = nullptr;
    // Whether the handle has been connected since it was last disconnected,
    // whatever has become of its link since.
    bool linked_ = false;
    // Written by the worker that runs the statement; cancel reads it from
    // another thread under lock_, and the worker releases the handle only
    // after taking it out under the same lock. inCall_ tells cancel whether
    // the worker is inside a call that the driver can interrupt.
    SQLHSTMT statement_ = nullptr;
    SQLRETURN lastReturn_ = SQL_SUCCESS;
    SQLSMALLINT attributeLength_ = 0;
    SQLSMALLINT resultColumns_ = 0;
    int64_t rowsAffected_ = 0;
    OdbcEnvironment *environment_;
    bool sessionKnown_ = false;
    std::u16string sessionNumber_;
    std::u16string serverVersion_;
    std::u16string driverVersion_;

    mutable std::mutex lock_;
    bool inCall_ = false;
    bool cancelled_ = false;
};
