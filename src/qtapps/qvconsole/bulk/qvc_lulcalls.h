// What the load and unload jobs share around the loader and unloader
// libraries: the ODBC connection each run has to itself, the failure text
// of a library diagnostic, the table-name rule, and the one road by which
// every library call goes, so that a test can record the calls instead.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <type_traits>

class Database;
struct lul_diag_record;

namespace lulcalls {

// Test hook: while set, the jobs' library calls are handed to it as text
// ("loader_set_skip_records(9)") instead of being made, each answering 0;
// nor is a connection opened.
extern std::function<void(const QString &call)> recorder;

// An ODBC connection of the job's own to the server of the database, on
// the application's environment, with the NRB version the library speaks
// and, when given, a fetch buffer of that size. Null with the reason in
// error when it cannot be made.
void *openConnection(Database *database, int maxNrbVersion, int fetchBuffer, QString *error);
void closeConnection(void *connection);

// ", QV7 state: ...", ", SQL state:...", ", ODBC message:...", ", context:..."
// for the parts the record has.
QString diagnosticText(const lul_diag_record &record);

// A one- or two-part name of plain or double-quoted identifiers.
bool isTableName(const QString &text);

// The text of a call's arguments: numbers and texts; pointers to the
// library's records are left out.
inline void describe(QStringList &) {}
template <class T, class... Rest>
void describe(QStringList &out, T first, Rest... rest)
{
    if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, char *>)
        out << QString::fromUtf8(first ? first : "(null)");
    else if constexpr (std::is_integral_v<T>)
        out << QString::number(first);
    describe(out, rest...);
}

template <class Fn, class... Args>
int call(const char *name, Fn fn, Args... args)
{
    if (recorder) {
        QStringList text;
        describe(text, args...);
        recorder(QString::fromLatin1(name) + QLatin1Char('(') + text.join(QStringLiteral(", ")) + QLatin1Char(')'));
        return 0;
    }
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, Args...>>) {
        fn(args...);
        return 0;
    } else {
        return int(fn(args...));
    }
}

} // namespace lulcalls

// A library call by its own name.
#define LUL_CALL(fn, ...) lulcalls::call(#fn, fn, __VA_ARGS__)
