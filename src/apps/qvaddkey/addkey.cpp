// qvaddkey's run: options, connection, key files and the ALTER USER
// statements that add or drop keys.

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "apps/qvaddkey/addkey.h"
#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/logsink.h"
#include "libs/clientutil/toolbanner.h"

namespace {

void usage()
{
    log_printf(LOG_ERROR,
               "Usage:\n"
               "TO ADD KEYS\n  qvaddkey [opts] -s <server> <user> -p <pass> [-u beneficiary] <key file names>\n"
               "If key file name is omitted, ~/.ssh/id_dsa.pub and ~/.ssh/id_rsa.pub are tried,\nin that order.\n"
               " Optional arguments:\n"
               "  -u <beneficiary>    User to whom to add keys, if different from <user>.\n"
               "TO REMOVE KEYS\n  qvaddkey -d [opts] [-u victim] -s <server> <user> -p <pass> <key file names>\n"
               " Optional arguments:\n"
               "  -u <victim>         User from whom to revoke keys. If not given, defaults to\n"
               "                      connecting user.\n"
               "  -f                  Force qvaddkey to use keys even if they appear invalid.\n");
}

// What the command line asked for. parseArguments fills it, and Run holds a reference to it and
// appends the guessed key file to files when none was named.
struct Options {
    std::string server, user, password, targetUser;
    bool haveServer = false, haveTarget = false;
    std::vector<std::string> keyNames;
    bool removeKeys = false, forceKeys = false;
    std::vector<std::string> files;
};

// Logs the first diagnostic record of a handle. It must run before the handle's next ODBC call,
// which would discard the record. The state buffer holds the five SQLSTATE characters and a null,
// and at most 200 characters of the message are printed.
void printDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = "";
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        log_printf(LOG_ERROR, "SQLSTATE %s: %.200s\n", reinterpret_cast<char *>(state),
                   reinterpret_cast<char *>(message));
    else
        log_printf(LOG_ERROR, "An error occurred while trying to find out what the error was.\n");
}

// Splits at commas and trims blanks around each name. Empty entries are kept, because addKey
// matches names to files by position: "a, b,,c" gives "a", "b", "" and "c", and an empty list
// gives one empty name.
std::vector<std::string> splitNames(const std::string &list)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t b = name.find_first_not_of(" \t\r\n");
        size_t e = name.find_last_not_of(" \t\r\n");
        names.push_back(b == std::string::npos ? std::string() : name.substr(b, e - b + 1));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// -1 to go on; otherwise the exit status.
int parseArguments(int argc, char **argv, Options *opt)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // A lone "-" counts as a file name; processFile reads standard input for it.
        if (a[0] != '-' || a[1] == '\0') {
            opt->files.push_back(a);
            continue;
        }
        auto is = [a](const char *name) { return strcasecmp(a, name) == 0; };
        // The number of values that follow the option. They are taken as they stand, even when one
        // begins with "-", and the loop steps over them at its end.
        int wanted = is("-s") ? 2 : (is("-p") || is("-u") || is("-k") || is("-t")) ? 1 : 0;
        // Tested ahead of the unknown-option check, which would otherwise refuse the help options
        // since they take no value.
        if (is("-h") || is("--help")) {
            usage();
            return 0;
        }
        if (!wanted && !is("-d") && !is("-f")) {
            log_printf(LOG_ERROR, "Unknown option %s\n", a);
            return 1;
        }
        // The last value needed is argv[i + wanted]. With "qvaddkey -s srv", argc is 3, i is 1 and
        // wanted is 2, so 3 >= 3 stops the run before argv[3] is read.
        if (i + wanted >= argc) {
            log_printf(LOG_ERROR, "Argument expected after %s\n", argv[argc - 1]);
            return 1;
        }
        if (is("-s")) {
            // Both values are copied before the blanking below changes the argument in place.
            opt->server = argv[i + 1];
            opt->user = argv[i + 2];
            // A whole connection string keeps its password out of the
            // process list, as -p does.
            connstr_blank_braced_passwords(argv[i + 1]);
            opt->haveServer = true;
        } else if (is("-p")) {
            opt->password = argv[i + 1];
            // Overwrites the argument itself, so the copy into opt->password has to come first.
            memset(argv[i + 1], 0, strlen(argv[i + 1]));
        } else if (is("-u")) {
            opt->targetUser = argv[i + 1];
            opt->haveTarget = true;
        } else if (is("-k")) {
            opt->keyNames = splitNames(argv[i + 1]);
        } else if (is("-d")) {
            opt->removeKeys = true;
        } else if (is("-f")) {
            opt->forceKeys = true;
        }
        i += wanted;
    }
    // -s is the one option that must be given, as it supplies both the server and the connecting
    // user.
    if (!opt->haveServer) {
        usage();
        return 1;
    }
    return -1;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The default key file of a user who named none, or "".
std::string guessKeyFile()
{
    const char *home = getenv("HOME");
    if (!home) {
        log_printf(LOG_ERROR, "$HOME is not set - not guessing key file name.\n");
        return "";
    }
    // The first file that exists wins, so with both present just id_dsa.pub is used.
    for (const char *name : {"/.ssh/id_dsa.pub", "/.ssh/id_rsa.pub"}) {
        std::string path = std::string(home) + name;
        if (fileExists(path))
            return path;
    }
    log_printf(LOG_ERROR, "~/.ssh/id_dsa.pub and ~/.ssh/id_rsa.pub not found.\n");
    return "";
}

// env, dbc and stmt are the session's handles, freed when the run ends.
class Run : private ClientHandles {
public:
    Run(Options &o) : opt(o) {}
    int main();

private:
    bool connect();
    void processFile(const std::string &file, size_t position);
    // The key's type for the statement, or null when the line is skipped.
    const char *checkedType(const AddKeyLine &key, const std::string &file, int lineNumber);
    void addKey(const AddKeyLine &key, const char *type, const std::string &file, int lineNumber, size_t position);
    void removeKey(const AddKeyLine &key, const std::string &file, int lineNumber);

    Options &opt;
    // The user whose keys change, already normalised; it is quoted again each time it goes into a
    // statement.
    std::string target;
    int status = 0;
    int removed = 0, failures = 0;
};

// Allocates the handles in the order ODBC demands: environment, connection, then statement once
// logged in. A failure midway returns at once, and the handles obtained so far are left to the
// base class.
bool Run::connect()
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        log_printf(LOG_ERROR, "SQLAllocHandle() of ENV handle failed.\n");
        return false;
    }
    // The version must be set before a connection handle is allocated; the driver manager refuses
    // the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        log_printf(LOG_ERROR, "SQLAllocHandle() of DBC handle failed.\n");
        return false;
    }
    std::string user = addkey_normalise_name(opt.user);
    client_login_set_password_option("-p");
    if (!SQL_SUCCEEDED(client_login(dbc, opt.server.c_str(), user.c_str(), opt.password.c_str(), "Password: "))) {
        log_printf(LOG_ERROR, "Failed to establish connection.\n");
        // A password that could not be asked for has been named already.
        if (!client_login_wanted_password())
            printDiagnostics(SQL_HANDLE_DBC, dbc);
        return false;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        log_printf(LOG_ERROR, "SQLAllocHandle() of STMT handle failed.\n");
        return false;
    }
    return true;
}

const char *Run::checkedType(const AddKeyLine &key, const std::string &file, int lineNumber)
{
    const char *type = addkey_key_type(key.type);
    // -f relaxes the check of the key text but not of the type, and an empty text is refused
    // either way. "ssh-ed25519" is skipped even with -f, while "ssh-rsa" with a text containing
    // ":" is accepted with it.
    if (type && (addkey_valid_key_text(key.text) || (opt.forceKeys && !key.text.empty())))
        return type;
    if (!type && opt.forceKeys)
        // The type is a word of the statement itself: only the two the
        // server knows are ever sent.
        log_printf(LOG_ERROR, "Line %d of %s has an unknown key type (%s), so skipping it.\n", lineNumber, file.c_str(),
                   key.type.c_str());
    else
        log_printf(LOG_ERROR,
                   "Line %d of %s doesn't appear to be a valid SSH public key, so skipping it. Use -f to try and use "
                   "it anyway.\n",
                   lineNumber, file.c_str());
    return nullptr;
}

void Run::addKey(const AddKeyLine &key, const char *type, const std::string &file, int lineNumber, size_t position)
{
    // position is the file's index, not the line's, so every key in a file shares its -k name.
    // With -k "a,,c", keys of the first file are named a, those of the second get no AS clause,
    // those of the third are named c, and from the fourth file on the key's own comment is used.
    const std::string &name = position < opt.keyNames.size() ? opt.keyNames[position] : key.comment;
    // The type goes in unquoted, which is why it comes from addkey_key_type and not from the file.
    // Target, text and name are quoted, since with -f the text may contain a single quote.
    std::string statement = "ALTER USER " + addkey_quoted_name(target) + " ADD " + type + " KEY " +
                            addkey_quoted_text(key.text);
    if (!name.empty())
        statement += " AS " + addkey_quoted_name(name);
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(statement.data()), SQL_NTS);
    if (rc == SQL_SUCCESS) {
        printf("%s:%d (%s, %s) successfully added for user %s\n", file.c_str(), lineNumber, type, name.c_str(),
               target.c_str());
    } else if (rc == SQL_NO_DATA) {
        printf("ERROR: %s:%d not added (0 rows affected). Perhaps the username (%s) is unknown?\n", file.c_str(),
               lineNumber, target.c_str());
        status = 1;
    } else {
        printf("ERROR: %s:%d not added.\n", file.c_str(), lineNumber);
        // Pushes out the buffered line first, so that the diagnostic does not appear ahead of the
        // message it explains.
        fflush(stdout);
        printDiagnostics(SQL_HANDLE_STMT, stmt);
        status = 1;
    }
    // The one statement handle serves every key, so any open result is closed before the next
    // statement. This comes after printDiagnostics, which still needs the handle's error record.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

// A key is dropped by its text alone, so neither its type nor any -k name plays a part. The line
// has still passed checkedType, so an unknown type is skipped here as well.
void Run::removeKey(const AddKeyLine &key, const std::string &file, int lineNumber)
{
    std::string statement = "ALTER USER " + addkey_quoted_name(target) + " DROP KEY " + addkey_quoted_text(key.text);
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(statement.data()), SQL_NTS);
    if (rc == SQL_SUCCESS) {
        ++removed;
    } else {
        printf("%s (line %d) key removal unsuccessful.\n", file.c_str(), lineNumber);
        fflush(stdout);
        printDiagnostics(SQL_HANDLE_STMT, stmt);
        ++failures;
        status = 1;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
}

// Reads one file line by line until addkey_read_line returns 0. position is passed through
// unchanged to addKey for the choice of the key's name.
void Run::processFile(const std::string &file, size_t position)
{
    FILE *in = file == "-" ? stdin : fopen(file.c_str(), "r");
    if (!in) {
        log_printf(LOG_ERROR, "Couldn't open key file %s: %s\n", file.c_str(), strerror(errno));
        return;
    }
    AddKeyLine key;
    for (int lineNumber = 1;; ++lineNumber) {
        int read = addkey_read_line(in, &key);
        if (read == 0)
            break;
        // An empty line still raises lineNumber, because continue runs the loop's increment.
        if (read < 0)
            continue;
        const char *type = checkedType(key, file, lineNumber);
        if (!type)
            continue;
        if (opt.removeKeys)
            removeKey(key, file, lineNumber);
        else
            addKey(key, type, file, lineNumber, position);
    }
    if (in != stdin)
        fclose(in);
}

int Run::main()
{
    // Without -u the connecting user is the target. This must be set before any file is processed,
    // since each statement names it.
    target = addkey_normalise_name(opt.haveTarget ? opt.targetUser : opt.user);
    if (!connect())
        return 1;
    if (opt.files.empty()) {
        // A default file is guessed for adding keys but not for removing them: a removal has to
        // name its files.
        if (opt.removeKeys) {
            log_printf(LOG_ERROR, "No keys specified.\n");
            return 1;
        }
        std::string guessed = guessKeyFile();
        if (guessed.empty()) {
            log_printf(LOG_ERROR,
                       "Can't guess public key file name. You must specify a public key file to add,\nor - to read one "
                       "from standard input.\n");
            return 1;
        }
        opt.files.push_back(guessed);
    }
    // The index goes along with the file so that the n-th name of -k meets the n-th file.
    for (size_t i = 0; i < opt.files.size(); ++i)
        processFile(opt.files[i], i);
    if (opt.removeKeys) {
        printf("%d key%s removed successfully.\n", removed, removed == 1 ? "" : "s");
        if (failures)
            printf("%d failure%s, summarised above.\n", failures, failures == 1 ? "" : "s");
    }
    return status;
}

} // namespace

// Reads up to three words separated by single blanks and drops the rest of the line. "ssh-rsa AB
// me@pc" gives 7 + 2 + 5 = 14, as separators are not counted. A second blank in a row ends the
// next word at once and leaves it empty, so callers must expect an empty text.
int addkey_read_line(FILE *in, AddKeyLine *line)
{
    std::string *words[3] = {&line->type, &line->text, &line->comment};
    for (std::string *w : words)
        w->clear();
    int count = 0;
    for (int w = 0; w < 3; ++w) {
        for (;;) {
            int c = getc(in);
            // A last line without a newline is still returned with its count; the following call
            // finds nothing and gives 0.
            if (c == EOF)
                return count;
            // An empty line gives -1 because 0 is kept for the end of the input.
            if (c == '\n')
                return count ? count : -1;
            if (isspace(c)) {
                // A line that starts with a blank is skipped from here on.
                if (count == 0)
                    return -1;
                break;
            }
            *words[w] += static_cast<char>(c);
            ++count;
        }
    }
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
    }
    return count;
}

const char *addkey_key_type(const std::string &type)
{
    if (type == "ssh-rsa")
        return "RSA";
    if (type == "ssh-dss" || type == "ssh-dsa")
        return "DSA";
    return nullptr;
}

bool addkey_valid_key_text(const std::string &text)
{
    if (text.empty())
        return false;
    // The loop variable is unsigned because isalnum is undefined for negative char values.
    for (unsigned char c : text)
        if (!isalnum(c) && c != '+' && c != '/' && c != '=')
            return false;
    return true;
}

// Follows the SQL rule for identifiers: abc"Def" becomes ABCDef. The result carries no quotes, so
// it has to pass through addkey_quoted_name before it goes into a statement, or the server would
// fold its case again.
std::string addkey_normalise_name(const std::string &name)
{
    std::string out;
    bool quoted = false;
    for (char c : name) {
        if (c == '"')
            quoted = !quoted;
        else
            out += quoted ? c : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string addkey_quoted_name(const std::string &name)
{
    std::string quoted = "\"";
    // Doubling keeps an inner quote part of the name instead of ending it: a"b becomes "a""b".
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string addkey_quoted_text(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

int addkey_main(int argc, char **argv)
{
    // Takes the locale from the environment before any text is classified or upper-cased, as
    // isspace, isalnum and toupper depend on it.
    setlocale(LC_ALL, "");
    if (argc <= 1) {
        usage();
        return 0;
    }
    print_tool_banner(TOOL_DESC_ADDKEY);
    try {
        Options opt;
        int parsed = parseArguments(argc, argv, &opt);
        // Zero is a final result too, since -h returns it; just -1 goes on to the run.
        if (parsed >= 0)
            return parsed;
        Run run(opt);
        int status = run.main();
        std::fill(opt.password.begin(), opt.password.end(), '\0');
        return status;
    } catch (const std::bad_alloc &) {
        // The strings and vectors of the whole run report exhausted memory by this exception, so
        // it is turned into an exit status here.
        log_printf(LOG_ERROR, "malloc() failed.\n");
        return 1;
    }
}
