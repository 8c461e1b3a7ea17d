/*
 * Composes the text of a diagnostic from a server error or an SQLSTATE and cuts it to the caller's
 * buffer. A server error arrives as one comma-separated text: it is split into eight fields, a
 * template is looked up for its code, and the template's % letters are replaced by the fields.
 * Without a server code, the SQLSTATE's catalogue text is used, followed by the driver's own
 * message. A lookup asks the message files first, in up to three languages, and then the table
 * built in here. A server error can carry another diagnostic inside it, for which the composer
 * calls itself. Nothing is cached: a lookup opens its files anew.
 */
#include "libs/nrvodbc/msgcat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"

// Only the server messages whose wording is known are built in, and the
// refused logins, whose code alone tells the person logging in nothing; any
// other code is shown through the text the server composed or the default
// template, which names the code and its arguments.
const char builtin_server_catalogue[] =
    "* %E: Unexpected error - please contact Brenvik Support.\n"
    "AH2003 %E: Query aborted\n"
    "AM0020 %E: Password check failed \n"
    "AM0021 %E: Login refused: the database access of this user has been revoked. Ask the database administrator "
    "to restore it.\n"
    "AM0023 %E: Login refused: the system is locked and only SYS may log in. Try again once the administrator has "
    "released the lock.\n"
    "CI2012 %E: Syntax error near %S, offset %C %K\n"
    "CI3013 %E: Table %S.%T does not exist\n"
    "CI8094 %E: Error running embedded SQL '%S'. The error returned was '%M'\n";

// One line per state: the key, one blank, the text, '\n'. The table is searched from the top and
// the first match wins, so the order matters only for a key that occurs twice. States of ODBC 2
// and ODBC 3 stand side by side, as with S1010 and HY010, which both give "Function sequence
// error". Keep a text within kLineText bytes, or line_text shortens it.
const char builtin_sqlstate_catalogue[] =
    "* No message\n"
    "00000 Success\n"
    "01000 General warning\n"
    "01001 Cursor operation conflict\n"
    "01002 Disconnect error\n"
    "01003 NULL value eliminated in set function\n"
    "01004 Data truncated\n"
    "01006 Privilege not revoked\n"
    "01007 Privilege not granted\n"
    "01S00 Invalid connection string attribute\n"
    "01S01 Error in row\n"
    "01S02 Option value changed\n"
    "01S06 Attempt to fetch before the result set returned the first rowset\n"
    "01S07 Fractional truncation\n"
    "01S08 Error saving File DSN\n"
    "01S09 Invalid keyword\n"
    "07000 Dynamic SQL error\n"
    "07001 Wrong number of parameters\n"
    "07002 COUNT field incorrect\n"
    "07005 Prepared statement not a cursor-specification\n"
    "07006 Restricted data type attribute violation\n"
    "07009 Invalid descriptor index\n"
    "07S01 Invalid use of default parameter\n"
    "08001 Client unable to establish connection\n"
    "08002 Connection name in use\n"
    "08003 Connection does not exist\n"
    "08004 Server rejected the connection\n"
    "08007 Connection failure during transaction\n"
    "08S01 Communication link failure\n"
    "08S02 Session has been aborted\n"
    "21000 Cardinality violation\n"
    "21S01 Insert value list does not match column list\n"
    "21S02 Degree of derived table does not match column list\n"
    "22001 String data, right truncated\n"
    "22002 Indicator variable required but not supplied\n"
    "22003 Numeric value out of range\n"
    "22005 Error in assignment\n"
    "22007 Invalid datetime format\n"
    "22008 Datetime field overflow\n"
    "22012 Division by zero\n"
    "22015 Interval field overflow\n"
    "22018 Invalid character value for cast specification\n"
    "22019 Invalid escape character\n"
    "22021 Character not in repertoire\n"
    "22024 Unterminated C string\n"
    "22025 Invalid escape sequence\n"
    "22026 String data, length mismatch\n"
    "23000 Integrity constraint violation\n"
    "24000 Invalid cursor state\n"
    "25000 Invalid transaction state\n"
    "25S01 Transaction state\n"
    "25S02 Transaction is still active\n"
    "25S03 Transaction is rolled back\n"
    "28000 Invalid authorization specification\n"
    "34000 Invalid cursor name\n"
    "37000 Syntax error or access violation\n"
    "3C000 Duplicate cursor name\n"
    "3D000 Invalid catalog name\n"
    "3F000 Invalid schema name\n"
    "40000 Serialisation failure\n"
    "40001 Serialization failure\n"
    "40002 Integrity constraint violation\n"
    "40003 Statement completion unknown\n"
    "42000 Syntax error or access violation\n"
    "42S01 Base table or view already exists\n"
    "42S02 Base table or view not found\n"
    "42S11 Index already exists\n"
    "42S12 Index not found\n"
    "42S21 Column already exists\n"
    "42S22 Column not found\n"
    "44000 WITH CHECK OPTION violation\n"
    "70100 Operation aborted\n"
    "70540 Transaction rolled back\n"
    "70560 Data resource not available\n"
    "70570 Data resource unknown\n"
    "70580 Data resource already open\n"
    "70610 Data resource handle not known\n"
    "70620 Command handle not known\n"
    "70650 Duplicate dialogue ID\n"
    "80000 General error\n"
    "80001 Memory allocation error\n"
    "80002 Invalid column number\n"
    "80003 fCType argument out of range\n"
    "80004 fSqlType argument out of range\n"
    "80005 Parameter number out of range\n"
    "80006 Invalid conversion specified\n"
    "80007 Row count not available from the data source\n"
    "80008 Operation canceled\n"
    "80009 Invalid argument value\n"
    "80010 Function sequence error\n"
    "80012 Invalid transaction operation code\n"
    "80015 No cursor name available\n"
    "80C00 Driver not capable\n"
    "80LD0 No long data value pending\n"
    "80T00 Timeout expired\n"
    "HY000 General error\n"
    "HY001 Memory allocation error\n"
    "HY003 Invalid application buffer type\n"
    "HY004 Invalid SQL data type\n"
    "HY007 Associated statement is not prepared\n"
    "HY008 Operation canceled\n"
    "HY009 Invalid use of null pointer\n"
    "HY010 Function sequence error\n"
    "HY011 Attribute cannot be set now\n"
    "HY012 Invalid transaction operation code\n"
    "HY013 Memory management error\n"
    "HY014 Limit on the number of handles exceeded\n"
    "HY015 No cursor name available\n"
    "HY016 Cannot modify an implementation row descriptor\n"
    "HY017 Invalid use of an automatically allocated descriptor handle\n"
    "HY018 Server declined cancel request\n"
    "HY019 Non-character and non-binary data sent in pieces\n"
    "HY020 Attempt to concatenate a null value\n"
    "HY021 Inconsistent descriptor information\n"
    "HY024 Invalid attribute value\n"
    "HY090 Invalid string or buffer length\n"
    "HY091 Invalid descriptor field identifier\n"
    "HY092 Invalid attribute/option identifier\n"
    "HY096 Invalid information type\n"
    "HY100 Uniqueness option type out of range\n"
    "HY101 Accuracy option type out of range\n"
    "HY104 Invalid precision or scale value\n"
    "HY105 Invalid parameter type\n"
    "HY106 Fetch type out of range\n"
    "HY107 Row value out of range\n"
    "HY109 Invalid cursor position\n"
    "HY110 Invalid driver completion\n"
    "HY111 Invalid bookmark value\n"
    "HYC00 Optional feature not implemented\n"
    "HYT00 Timeout expired\n"
    "HYT01 Connection timeout expired\n"
    "IM001 Driver does not support this function\n"
    "IM002 Data source not found and no default driver supplied\n"
    "IM003 Specified driver could not be loaded\n"
    "IM004 Driver's SQLAllocHandle on SQL_HANDLE_ENV failed\n"
    "IM005 Driver's SQLAllocHandle on SQL_HANDLE_DBC failed\n"
    "IM006 Driver's SQLSetConnectAttr failed\n"
    "IM007 No data source or driver specified; dialog prohibited\n"
    "IM008 Dialog failed\n"
    "IM009 Unable to load translation DLL\n"
    "IM010 Data source name too long\n"
    "IM011 Driver name too long\n"
    "IM012 DRIVER keyword syntax error\n"
    "IM014 The specified DSN contains an architecture mismatch between the Driver and Application\n"
    "IM015 Driver's SQLConnect on SQL_HANDLE_DBC_INFO_HANDLE failed\n"
    "S0001 Base table or view already exists\n"
    "S0002 Base table not found\n"
    "S0011 Index already exists\n"
    "S0012 Index not found\n"
    "S0021 Column already exists\n"
    "S0022 Column not found\n"
    "S1000 General error\n"
    "S1001 Memory allocation failure\n"
    "S1002 Invalid column number\n"
    "S1003 Program type out of range\n"
    "S1004 SQL data type out of range\n"
    "S1005 Invalid argument value\n"
    "S1006 Invalid cursor state\n"
    "S1007 Invalid parameter number\n"
    "S1008 Operation canceled\n"
    "S1009 Invalid argument value\n"
    "S1010 Function sequence error\n"
    "S1012 Invalid transaction operation code specified\n"
    "S1015 No cursor name available\n"
    "S1090 Invalid string or buffer length\n"
    "S1091 Descriptor type out of range\n"
    "S1092 Option type out of range\n"
    "S1093 Invalid parameter number\n"
    "S1094 Invalid scale value\n"
    "S1095 Function type out of range\n"
    "S1096 Information type out of range\n"
    "S1097 Column type out of range\n"
    "S1098 Scope type out of range\n"
    "S1099 Nullable type out of range\n"
    "S1100 Uniqueness option type out of range\n"
    "S1101 Accuracy option type out of range\n"
    "S1102 Table type out of range\n"
    "S1103 Direction option out of range\n"
    "S1106 Fetch type out of range\n"
    "S1107 Row value out of range\n"
    "S1108 Concurrency option out of range\n"
    "S1109 Invalid cursor position\n"
    "S1110 Invalid driver completion\n"
    "S1C00 Driver not capable\n"
    "S1DE0 No data at execution values pending\n"
    "S1T00 Timeout expired\n"
    "SG000 Invalid table name\n"
    "SGS00 Invalid table name; table not found\n"
    "SGS01 Table already exists\n"
    "SH000 Invalid view name\n"
    "SHS00 Invalid view name; view not found\n"
    "SHS01 View already exists\n"
    "SI000 Invalid index name\n"
    "SIS00 Invalid index name; index not found\n"
    "SIS01 Index already exists\n"
    "SJ000 Invalid column name\n"
    "SJS00 Invalid column name; column not found\n"
    "SJS01 Column already exists\n";

namespace {

// Longest text line_text delivers, without its NUL. The line buffers hold 300 bytes, so this can
// grow to 299 at most before the terminator lands past their end.
const int kLineText = 200;

// Takes the text of a catalogue line that begins with key.
char *line_text(const char *lineStart, size_t lineLen, const char *key, char *line)
{
    // The caller has already found key at lineStart, which is why lineLen - k cannot wrap below
    // zero. For key 01004 and the line "01004 Data truncated", 20 bytes less 5 leave 15, and
    // without the blank the 14 bytes of "Data truncated" remain.
    size_t k = strlen(key);
    const char *p = lineStart + k;
    size_t n = lineLen - k;
    // One blank separates key and text; a second one counts as text and is kept.
    if (n > 0 && *p == ' ') {
        ++p;
        --n;
    }
    size_t out = 0;
    // Line ends are skipped here because a piece read by fgets still carries its '\n', and from a
    // file with CRLF ends possibly the '\r' too. Text beyond kLineText is dropped, and the caller
    // is not told.
    for (size_t i = 0; i < n && out < kLineText; ++i) {
        if (p[i] == '\r' || p[i] == '\n')
            continue;
        line[out++] = p[i];
    }
    line[out] = '\0';
    return line;
}

// A bounded writer over a buffer it does not own. size includes the terminating NUL and must be at
// least 1; pos is the next byte to write and stays at most size - 1, so the text is terminated
// after each add. cut is set once text had to be dropped and is not cleared by later adds, which
// then find no room either.
struct Out {
    char *buf;
    int32_t size;
    int32_t pos;
    bool cut = false;

    void add(const char *s, size_t n)
    {
        // With size 10 and pos 7, a text of 5 bytes has two of them copied to positions 7 and 8,
        // the NUL goes to position 9, and cut is set because i stopped at 2 of 5.
        size_t i = 0;
        for (; i < n && pos < size - 1; ++i)
            buf[pos++] = s[i];
        buf[pos] = '\0';
        if (i < n)
            cut = true;
    }
    void add(const std::string &s) { add(s.data(), s.size()); }
    void add(const char *s) { add(s, strlen(s)); }
    void addc(char c) { add(&c, 1); }
};

// The eight comma-separated fields of a server error text.
void split_fields(const char *text, std::string fields[8])
{
    // For the text AH2003,"a,b",c the first three fields become AH2003, then a,b without its
    // quotes, then c, and the other five stay empty. Values are appended, so the caller has to
    // pass in empty strings.
    const char *p = text;
    for (int f = 0; f < 8; ++f) {
        std::string &v = fields[f];
        if (!*p)
            break;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') {
                // Inside quotes a backslash makes the next character literal, so \" does not close
                // the field. A backslash directly before the terminator stands for itself, which
                // keeps p from stepping over the NUL.
                if (*p == '\\' && p[1])
                    ++p;
                v += *p++;
            }
            // A missing closing quote is tolerated: the field then runs to the end of the text.
            if (*p == '"')
                ++p;
            if (*p == ',')
                ++p;
        } else {
            // Without an opening quote only a comma ends the field, and quotes or backslashes
            // further in are plain characters. Whatever follows the eighth field is ignored.
            while (*p && *p != ',')
                v += *p++;
            if (*p == ',')
                ++p;
        }
    }
}

// Stops at the first language that answers, so the order of langs is the order of preference.
// Repeated numbers are not skipped: with 4, 4, 4 a key that is not there has the same file read
// three times. On false, line is left as it was.
bool lookup_languages(const EnvRecord *env, const char *prefix, const int32_t langs[3], const char *key, char *line)
{
    for (int i = 0; i < 3; ++i)
        if (catalogue_file_lookup(env, prefix, langs[i], key, line))
            return true;
    return false;
}

} // namespace

char *builtin_catalogue_lookup(const char *catalogue, int32_t length, const char *key, char *line)
{
    const char *p = catalogue;
    const char *end = catalogue + length;
    size_t k = strlen(key);
    while (p < end) {
        const char *eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
        // The length test keeps the comparison inside the current line. The match is by prefix, so
        // key has to be the complete code, not the beginning of one.
        if (static_cast<size_t>(eol - p) >= k && strncmp(p, key, k) == 0)
            return line_text(p, static_cast<size_t>(eol - p), key, line);
        // A whole run of CR and LF is passed over, so neither CRLF ends nor blank lines are taken
        // for entries.
        p = eol;
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
    }
    return nullptr;
}

char *catalogue_file_lookup(const EnvRecord *env, const char *prefix, int32_t language, const char *key, char *line)
{
    char path[160];
    // Without an environment, or with no message directory set in it, the files are looked for in
    // the current working directory.
    const char *dir = env && env->message_directory[0] ? env->message_directory : ".";
    // The number is padded to three digits: prefix nrvs and language 4 under /opt/msg give
    // /opt/msg/nrvs004.msg.
    int n = snprintf(path, sizeof path, "%s/%s%03d.msg", dir, prefix, static_cast<int>(language));
    // snprintf returns the length it would have needed, so a value of 160 or more means the path
    // was shortened. A shortened path could name some other file, so it is treated like a file
    // that does not exist.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    // A language without a file is an ordinary case, not an error: null sends the caller on to the
    // next language or to the built-in table.
    FILE *f = fopen(path, "r");
    if (!f)
        return nullptr;
    char piece[200];
    size_t k = strlen(key);
    while (fgets(piece, sizeof piece, f)) {
        // Same prefix rule as in builtin_catalogue_lookup. The text is taken from piece, which
        // outlives the stream, so the file can be closed first.
        if (strncmp(piece, key, k) == 0) {
            fclose(f);
            return line_text(piece, strlen(piece), key, line);
        }
    }
    fclose(f);
    return nullptr;
}

void format_diag_message(const EnvRecord *env, const char *sqlstate, const char *server_text,
                         int32_t server_text_length, const char *message, int32_t language, char *out,
                         int32_t out_size, const DbcRecord *dbc, int32_t *native, bool *cut)
{
    // Set ahead of the early returns, so the caller's flag has a value even when nothing is
    // composed. *native, in contrast, is written only when the server text carries a code.
    if (cut)
        *cut = false;
    if (!out || out_size <= 0)
        return;
    out[0] = '\0';
    char *line = static_cast<char *>(malloc(300));
    if (server_text_length < 0 || !server_text)
        server_text_length = 0;
    // The server text comes with a length and need not be terminated, while split_fields reads up
    // to a NUL; the copy supplies one.
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(server_text_length) + 1));
    Out o{out, out_size, 0};
    // One allocation may have failed and the other not; free accepts null, so both can be released
    // without telling the cases apart.
    if (!line || !copy) {
        o.add("(No Message)");
        free(line);
        free(copy);
        return;
    }
    if (server_text_length)
        memcpy(copy, server_text, static_cast<size_t>(server_text_length));
    copy[server_text_length] = '\0';
    // Preference for the message files: the language asked for, then the environment's, then 4,
    // which also stands in when there is no environment.
    const int32_t langs[3] = {language, env ? env->language : 4, 4};

    o.add(DIAG_MESSAGE_PREFIX);
    std::string fields[8];
    split_fields(copy, fields);
    // An unquoted comma would have ended the field in split_fields, so the word is accepted in its
    // place and turned back into the character for %C.
    if (fields[3] == "comma")
        fields[3] = ",";

    // The first field chooses the path. With a code there, this is a server error, and the
    // sqlstate and message arguments are not looked at; without one, they supply the whole text.
    if (!fields[0].empty()) {
        if (native)
            *native = parse_server_error_code(fields[0].c_str());
        // Nested calls pass null for dbc and native, so the data source is named once and the code
        // reported is that of the outermost error.
        if (dbc && dbc->data_source && dbc->data_source[0]) {
            o.addc('[');
            o.add(dbc->data_source);
            o.addc(']');
        }
        o.addc(' ');
        // The eighth field is a text the server has already composed. It beats the catalogues and
        // is shown as it stands, so a % in it is not replaced.
        if (!fields[7].empty()) {
            o.add(fields[7]);
        } else {
            const char *tmpl = nullptr;
            // The exact code is tried in the files and then in the built-in table before the
            // files' "*" line. If "*" came earlier, a general line in a file would hide the
            // specific built-in text.
            if (lookup_languages(env, "nrvs", langs, fields[0].c_str(), line) ||
                builtin_catalogue_lookup(builtin_server_catalogue, sizeof builtin_server_catalogue - 1,
                                         fields[0].c_str(), line) ||
                lookup_languages(env, "nrvs", langs, "*", line))
                tmpl = line;
            else
                tmpl = "%E: %S %T %C %K %M %N";
            // No catalogue knows the code: the arguments the server sent are
            // its whole message, so show just those, without the blanks of
            // empty ones and without a nested message that was never sent
            // (an empty state would compose the catalogue's "* No message").
            if (tmpl != line) {
                // For the text XX1234,a,,b with a code that no catalogue knows, this builds
                // "XX1234: a b": the empty third field adds neither a value nor a blank.
                std::string text = fields[0] + ":";
                // Field 5 is a state and field 6 its text; at 5 the two are composed into a nested
                // message. Field 6 then follows once more by itself, which matches what %M and %N
                // stand for in a template.
                for (int f : {1, 2, 3, 4, 5, 6}) {
                    std::string part;
                    if (f == 5) {
                        if (fields[5].empty() && fields[6].empty())
                            continue;
                        std::string nested_buf(static_cast<size_t>(o.size) + sizeof DIAG_MESSAGE_PREFIX, '\0');
                        format_diag_message(env, fields[5].c_str(), fields[6].c_str(),
                                            static_cast<int32_t>(fields[6].size()), nullptr, language,
                                            nested_buf.data(), static_cast<int32_t>(nested_buf.size()), nullptr,
                                            nullptr);
                        part = nested_buf.c_str();
                        size_t plen = strlen(DIAG_MESSAGE_PREFIX);
                        if (part.compare(0, plen, DIAG_MESSAGE_PREFIX) == 0)
                            part.erase(0, plen);
                        // The nested message has a blank after the prefix, and the line below puts
                        // its own blank before each part, so one of them has to go.
                        if (!part.empty() && part[0] == ' ')
                            part.erase(0, 1);
                    } else {
                        part = fields[f];
                    }
                    if (!part.empty())
                        text += " " + part;
                }
                o.add(text);
                // The text is complete at this point; the empty template makes the loop below add
                // nothing.
                tmpl = "";
            }
            // With the template "%E: Table %S.%T does not exist" and the text CI3013,sales,orders
            // this yields "CI3013: Table sales.orders does not exist". Field values are added as
            // they are and not scanned for further % letters.
            for (const char *t = tmpl; *t; ++t) {
                if (*t != '%') {
                    o.addc(*t);
                    continue;
                }
                char c = t[1];
                if (!c)
                    break; // a lone % at the end is dropped
                ++t;
                switch (c) {
                case 'E': case 'e': o.add(fields[0]); break;
                case 'S': case 's': o.add(fields[1]); break;
                case 'T': case 't': o.add(fields[2]); break;
                case 'C': case 'c': o.add(fields[3]); break;
                case 'K': case 'k': o.add(fields[4]); break;
                case 'N': case 'n': o.add(fields[6]); break;
                case 'M': case 'm': {
                    // The nested buffer is larger than the space left, so that a nested message
                    // that is too long is noticed here. With room 100 and the 21-byte prefix it
                    // has 122 bytes and can hold 100 after the prefix is removed; only 99 fit into
                    // o, so its add sets cut. The recursion ends because field 6 is shorter than
                    // the text it was split from.
                    int32_t room = o.size - o.pos;
                    if (room <= 1)
                        break;
                    std::string nested_buf(static_cast<size_t>(room) + sizeof DIAG_MESSAGE_PREFIX, '\0');
                    format_diag_message(env, fields[5].c_str(), fields[6].c_str(),
                                        static_cast<int32_t>(fields[6].size()), nullptr, language,
                                        nested_buf.data(), static_cast<int32_t>(nested_buf.size()), nullptr,
                                        nullptr);
                    const char *nested = nested_buf.c_str();
                    // Only the prefix is removed; the blank behind it stays, so '%M' in a template
                    // shows a blank after the opening quote.
                    size_t plen = strlen(DIAG_MESSAGE_PREFIX);
                    if (strncmp(nested, DIAG_MESSAGE_PREFIX, plen) == 0)
                        nested += plen;
                    o.add(nested);
                    break;
                }
                // An unknown letter is shown without its %, which also makes %% a single percent
                // sign.
                default: o.addc(c); break;
                }
            }
        }
    } else {
        o.addc(' ');
        const char *state = sqlstate ? sqlstate : "";
        const char *text = nullptr;
        // Same search order as for server codes, but in the nrvo files and the SQLSTATE table. If
        // no file answers, state 01004 with the message "column 3" becomes "[Brenvik][QV7 Driver]
        // Data truncated: column 3".
        if (lookup_languages(env, "nrvo", langs, state, line) ||
            builtin_catalogue_lookup(builtin_sqlstate_catalogue, sizeof builtin_sqlstate_catalogue - 1, state,
                                     line) ||
            lookup_languages(env, "nrvo", langs, "*", line))
            text = line;
        else
            text = "(No Message)";
        o.add(text);
        // A message that is not null but empty still brings the ": " with it; pass null to leave
        // both out.
        if (message && o.pos < out_size - 1) {
            // The message keeps at least one unused byte before its NUL.
            Out m{out, out_size - 1, o.pos};
            m.add(": ");
            m.add(message);
            // m writes on behind o in the same buffer but keeps its own position and flag. The
            // flags are joined here, and nothing may be added through o afterwards, since its pos
            // still marks the start of the message.
            o.cut = o.cut || m.cut;
        } else if (message && message[0]) {
            o.cut = true;
        }
    }
    // Reached by both paths; the nested calls pass no flag, as their loss shows up in o when their
    // text is added.
    if (cut)
        *cut = o.cut;
    free(line);
    free(copy);
}
