// qvimport's front end: the slash options into an import job block, their
// checks, the prompts, the progress callbacks, the outcome and the summary.
#include "apps/qvimport/qvimport.h"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "libs/ie/impexp.h"
#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/logsink.h"
#include "libs/clientutil/slashfront.h"
#include "libs/lulcommon/lul_charopt.h"

namespace {

// What the option walk learns that the import job block cannot hold. The "given" flags record that
// an option appeared, whatever its value was, so that validate() can judge combinations after the
// whole command line has been read.
struct Front {
    SlashFront f;
    // Open modes as given: 'a', 'd' or 'm'.
    char openMode = 0;
    // Kept as the pointer textArgument() returned, not as a copy. It has to stay valid after the
    // walk, because processOptions() opens the file then and leaves the same pointer in
    // tool_message_file.
    const char *errorFile = nullptr;
    // Set once /K has a checkpoint name, even if the number after it is refused.
    bool checkpointGiven = false;
    bool createTableGiven = false;
    // Tell a sample size given by the user from the default of 1000 records that validate() fills
    // in when neither is set.
    bool sampleRowsGiven = false, sampleBytesGiven = false;
    bool varcharThresholdGiven = false;
    bool columnNameFileGiven = false, columnTypesGiven = false;
    // These three ways of choosing where to start exclude one another. The flags are needed
    // because a number of 0 in the job block would not show whether the option was typed.
    bool startByteGiven = false, skipLinesGiven = false, startRecordGiven = false;
};

// One instance per process: the option handlers and the library callbacks share it through f,
// which points into it. The job block is reached through options, which stays null until
// processOptions() sets it.
Front g;
SlashFront *const f = &g.f;
ImportParams *options = nullptr;

void argumentError(int number, const char *format, const char *a = "", const char *b = "")
{
    slash_front_error(f, number, format, a, b);
}

// For conflicts found during the walk. Besides reporting the pair it sets blockingError, which
// keeps processOptions() from opening the /E file. validate() runs after that point and calls
// report_incompatible_options() directly.
void incompatible(const char *first, const char *second)
{
    report_incompatible_options(first, second);
    f->blockingError = true;
}

// Copies a default with the library's own duplicator, the one qvimport_main() also stores in
// f->dup, so the job block's strings all come from the same allocator.
char *dup(const char *text)
{
    return ImpExpImportStrDup(text);
}

void setText(char **field, const char *text)
{
    slash_front_set(f, field, text);
}

// True if the run was marked as NRB or the format name is an NRB one. onProgress() uses it to
// label its count as bytes instead of records.
bool isNrbTransfer()
{
    return f->nrb || slash_front_is_nrb(f->format.c_str());
}

// ---------------------------------------------------------------- usage

[[noreturn]] void usage()
{
    // This line is built at run time because it quotes a number. The 32740 repeats the default
    // that clearOptions() puts in max_record_length, so the two must change together.
    char limit[80];
    snprintf(limit, sizeof limit, "Don't import records longer than <limit> (default %d)", 32740);
    slash_front_usage(
        "Usage: qvimport [options] filename [table]\nOptions:\n",
        {
            {"/A", "Append rows to table", "/N", "No results displayed"},
            {"/PL", "Progress on new lines", "/PF n", "Progress every n rows"},
            {"/D", "Delete existing rows in table", "/T", "Show timing information"},
            {"", "(committed before the import with /K or /KT)"},
            {"/B", "Direct import of a NRB file", "/W file", "Generate local NRB file"},
            {"/O", "Write NRB file to stdout", "/NS", "No stats collection"},
            {"/RO", "Display final result only, no progress indicator"},
            {"/M", "Subtract rows from table"},
            {nullptr, "\n"},
            {"/NE n", "Stop after n errors reported", "/SB n", "Specify start byte in file"},
            {"/NR n", "Import at most n records", "/SL n", "Skip n lines at start of file"},
            {"/NEL n", "Stop logging after n errors", "/SR n", "Specify start record in file"},
            {"/TC", "Truncate character fields", "/TV", "Trim fields for varchars"},
            {nullptr, "\n"},
            {"/K name n", "Import with checkpoints", "/E file", "Write errors to this file"},
            {"/IF file", "Input filename", "/OF file", "Output filename"},
            {"/R name", "Restart from checkpoint", "/F format", "Specify source file format"},
            {"/S srv usr", "Specify server and user", "/NU=value", "Value which identifies NULLs"},
            {"/P pwd", "Password for connection", "/IDP", "Dec fields have implied dps"},
            {"/C", "Use default connection", "/IW", "Ignore warning messages"},
            {"/U schema", "Schema contains OXA tbls", "/CP nn", "Use century prefix (19 or 20)"},
            {nullptr, "\n"},
            {"/ER file", "filename for rows that couldn't be imported (default filename.err)"},
            {"/LNN", "Load no NULLs from CSV", "/CS c", "CSV separator character"},
            {"/Z", "Zero length strings allowed (iff quoted)"},
            {"/EC list", "1-based comma separated list of column numbers not to load"},
            {"/F[d|t|s] fm", "Use format fm for dates, times or timestamps"},
            {"/OPT", "Optimise initialisation process - assume default CSV format if"},
            {"", "format is CSV and ignore warnings related to disk fragmentation"},
            {"/PI", "Import using parameterised inserts"},
            {"/ND", "Naive delimiting (treat ' and \" as any other character)"},
            {"/DWE", "Don't write errors to OXA_IMPORT_ERRORS"},
            {"/DP c", "Decimal point character (default '.')"},
            {"/TS c", "Thousand separator (default ',')"},
            {"/RL limit", limit},
            {"/STV", "If format is CSV, expect terminators rather than separators"},
            {"/PR", "Pad short rows with nulls"},
            {"/2", "Import version 1 or 2 NRB even if we can do version 3"},
            {"/IC c", "Ignore given currency symbol at start of numeric fields"},
            {"/NRB2-FORCE", "Assume strings in a NRBv2 file match the columns' character sets"},
            {"/UCP c", "Use this codepoint for characters which the column cannot store"},
            {"/PS", "Preserve leading spaces in string columns"},
            {"/DTD", "Don't truncate decimals: error if field more precise than column"},
            {nullptr, "\n"},
            {nullptr, "Create Table Options\n"},
            {"/CT [n]", "Create table (n recs)", "/CTB n", "CT sample n characters"},
            {"/CTV n", "CT varchars if len > n", "/ICN", "CT column names in header"},
            {"/ICNF file", "column name file", "/ST list", "col type spec list"},
        });
}

// ---------------------------------------------------------------- argument rules

// The integer rule; true with the value when the option consumed a valid
// number. With optional, a following argument that is no number is left.
bool integerArgument(SlashArgs *args, const char *named, SlashIntClass cls, int64_t *value, bool optional = false)
{
    // The argument is only peeked at until it has passed both tests. A refused one stays in the
    // list, and the walk then meets it as the next option or file name.
    const char *next = slash_peek(args);
    int64_t v = 0;
    bool number = next && slash_whole_int(next, &v);
    // For example, "/CT 500" takes the 500 and returns true. In "/CT data.csv" the file name is no
    // number, so with optional set it is left without an error. A whole number that the class
    // refuses is an error even when the number is optional.
    if (number && slash_int_accepted(v, cls)) {
        slash_take(args);
        *value = v;
        return true;
    }
    if (optional && next && !number)
        return false;
    argumentError(5, "%sinteger expected after %s", slash_int_class_text(cls), named);
    return false;
}

// The character rule: the code of one character, or a number.
bool characterArgument(const char *option, const char *text, int32_t *code)
{
    // The library parses the text under its import tool rules, and 0 means success. On the two
    // failure paths *code is left untouched, so callers store it only after a true return.
    lul_char_value value;
    switch (lul_char_option(text, LUL_CHAR_IMPORT_TOOL, &value)) {
    case 0:
        *code = value.code_point;
        return true;
    case LUL_CHAR_BAD_CHARACTER:
        argumentError(5, "Illegal character given to %s\n", option);
        return false;
    default:
        argumentError(5, "Illegal character code given to %s\n", option);
        return false;
    }
}

// Callers take null to mean that no usable text followed, and then leave their field as it was.
// The number and message are those of the error to report.
const char *textArgument(SlashArgs *args, int number, const char *message)
{
    return slash_front_text(f, args, number, message);
}

// The first of /A, /D and /M fixes the mode. Repeating the same letter is harmless, while a
// different one is reported and the first mode stays. For example, "/D /A" reports the pair a and
// d and leaves FOMODE_DELETE in place.
void openMode(ImportParams *p, char given)
{
    if (!g.openMode) {
        g.openMode = given;
        p->file_open_mode = given == 'a' ? FOMODE_APPEND : given == 'd' ? FOMODE_DELETE : FOMODE_SUBTRACT;
        return;
    }
    if (g.openMode == given)
        return;
    // Makes a one-letter string of the earlier mode, since the report takes strings and not
    // characters.
    char before[2] = {g.openMode, 0};
    if (given == 'a')
        incompatible("a", before);
    else if (given == 'd')
        incompatible("d", before);
    else
        incompatible(before, "m");
}

// Puts the job block into its starting state, so it must run before the walk or it would wipe what
// the options had set. FOMODE_CREATE is the mode that remains when none of /A, /D and /M is given.
void clearOptions(ImportParams *p)
{
    ImportParams saved = slash_job_clear(p, ImpExpClearImportParams, FOMODE_CREATE);
    // The callbacks belong to the caller and not to the command line. qvimport_main() registers
    // the file progress one before the options are read, so it has to be carried across the
    // clearing.
    p->file_progress = saved.file_progress;
    p->file_progress_user = saved.file_progress_user;
    p->stats = saved.stats;
    p->stats_user = saved.stats_user;
    p->restart = saved.restart;
    p->restart_user = saved.restart_user;
    p->update_statistics = 1;
    p->write_import_errors = 1;
    // Duplicated and not pointed at the literals, because /DP and /TS later replace these fields
    // through setText(), which deals in allocated strings.
    p->decimal_point = dup(".");
    p->thousands_separator = dup(",");
    p->max_record_length = 32740;
    p->nrb_version = 3;
    // In this field and the next, -1 stands for "not given": /KT accepts positive numbers, and a
    // code point is not negative.
    p->checkpoint_period = -1;
    p->unknown_codepoint = -1;
}

// ---------------------------------------------------------------- one option

void unrecognised(const char *arg)
{
    slash_front_unrecognised(f, arg);
}

// Options starting with C. The shared connection handler looks first and may consume the option.
// Exact comparisons such as "C" and "CT" keep the short names apart from longer ones that begin
// with the same letters.
void optionC(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    int64_t v = 0;
    if (slash_job_connection_option(f, p, args, l))
        return;
    if (l == "C") {
        if (!slash_connection_defaults(&f->server, &f->user)) {
            report_argument_error(4, "Server and User defaults not available - check NRV.INI");
            tool_argument_error = 1;
        } else {
            // Both count as given once the defaults have been found, just as if the user had named
            // a server and a user.
            f->haveServer = f->haveUser = true;
        }
    } else if (slash_is(l, "CP", false)) {
        // Remembered before integerArgument() consumes it, so that the error below can quote the
        // text as it was typed.
        const char *next = slash_peek(args);
        if (integerArgument(args, arg, SLASH_NON_NEGATIVE, &v)) {
            if (v != 19 && v != 20) {
                report_argument_error(5, "Invalid century prefix (%s) '%s' - must be 19 or 20", arg, next);
                tool_argument_error = 1;
            } else {
                // Turns the prefix into the first year of its century: 19 gives 1900 and 20 gives
                // 2000.
                p->century_base = int16_t(v * 100);
            }
        }
    } else if (slash_is(l, "CS", false)) {
        int32_t code = 0;
        if (const char *t = textArgument(args, 5, "Separator expected after %s"))
            if (characterArgument(arg, t, &code))
                p->separator = code;
    } else if (l == "CT") {
        // Creation is switched on before the number is looked for, so /CT without one still
        // creates the table and validate() supplies the sample size.
        p->create_table = 1;
        g.createTableGiven = true;
        if (integerArgument(args, arg, SLASH_POSITIVE, &v, true)) {
            p->create_sample_records = int32_t(v);
            g.sampleRowsGiven = true;
        }
    } else if (slash_is(l, "CTB", false)) {
        // /CTB implies /CT, so no separate /CT is needed to sample by characters.
        p->create_table = 1;
        g.createTableGiven = true;
        if (integerArgument(args, arg, SLASH_POSITIVE, &v)) {
            p->create_sample_bytes = int32_t(v);
            g.sampleBytesGiven = true;
        }
    } else if (slash_is(l, "CTV", false)) {
        // Unlike /CTB, this does not switch creation on. Without /CT or /CTB, validate() refuses
        // the threshold, which is why the flag is set whether or not the number is good.
        g.varcharThresholdGiven = true;
        if (integerArgument(args, arg, SLASH_POSITIVE, &v))
            p->varchar_threshold = int32_t(v);
    } else {
        unrecognised(arg);
    }
}

void optionE(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    if (l == "E") {
        if (const char *t = textArgument(args, 4, "File name expected after %s\n"))
            g.errorFile = t;
    } else if (slash_is(l, "EC", false)) {
        if (const char *t = textArgument(args, 4, "Column number list expected after %s\n"))
            setText(&p->excluded_columns, t);
    } else if (slash_is(l, "ER", false)) {
        if (const char *t = textArgument(args, 4, "File name expected after %s\n")) {
            // A name of 259 characters passes and one of 260 is refused. blockingError is set too,
            // so the /E file is not opened for a command line that already failed.
            if (strlen(t) > 259) {
                report_argument_error(4, "File name after %s is too long (max %d characters)\n", arg, 259);
                tool_argument_error = 1;
                f->blockingError = true;
            } else {
                setText(&p->rejected_rows_file, t);
            }
        }
    } else {
        unrecognised(arg);
    }
}

void optionI(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    int32_t code = 0;
    if (l == "IC") {
        if (const char *t = textArgument(args, 4, "Argument expected after %s\n"))
            if (characterArgument(arg, t, &code))
                p->currency_symbol = code;
    } else if (l == "ICN") {
        p->column_names_in_header = 1;
    } else if (slash_is(l, "ICNF", false)) {
        // Set before the name is read, so validate() can still report a missing /CT or a clash
        // with /ICN when the name itself is absent.
        g.columnNameFileGiven = true;
        if (const char *t = textArgument(args, 4, "File name expected after %s\n"))
            setText(&p->column_name_file, t);
    } else if (l.size() > 2 && slash_is(l, "IC", false) && l[2] != 'N') {
        // Reached by longer names that start with IC and do not continue with N. It adds one trace
        // bit and keeps the others, such as the bit that /DBG sets.
        p->trace |= 128;
    } else if (!slash_job_input_option(f, p, args, l)) {
        unrecognised(arg);
    }
}

// /NE and /NEL: any integer, or "all".
void errorCount(SlashArgs *args, const char *arg, int32_t *field)
{
    const char *next = slash_peek(args);
    // "all" in upper or lower case lifts the limit by storing the largest 32-bit value. Anything
    // else must be an integer, and on an error the field keeps its value.
    if (next && strcasecmp(next, "all") == 0) {
        slash_take(args);
        *field = 2147483647;
        return;
    }
    int64_t v = 0;
    if (integerArgument(args, arg, SLASH_ANY, &v))
        *field = int32_t(v);
}

void optionN(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    int64_t v = 0;
    if (slash_is(l, "NU=", false)) {
        // The value sits in the same argument after the equals sign, so the whole of arg is passed
        // on and the next argument is not touched.
        slash_job_null_value(f, p, arg);
    } else if (l == "NRB2-FORCE") {
        p->nrb2_force = 1;
    } else if (l == "N") {
        // /N silences all display, which contradicts /T and /RO. This test sees only options
        // already walked, so it catches "/T /N" but not the reverse order.
        if (f->timingGiven)
            incompatible("n", "t");
        else if (f->resultsOnlyGiven)
            incompatible("n", "ro");
        else
            f->display = 0;
    } else if (l == "NE") {
        // Recorded apart from the number because validate() lists /NE and /NEL among the options
        // that conflict with an NRB format.
        f->errorLimitGiven = true;
        errorCount(args, arg, &p->error_limit);
    } else if (slash_is(l, "NEL", false)) {
        f->errorLogLimitGiven = true;
        errorCount(args, arg, &p->error_log_limit);
    } else if (slash_is(l, "ND", false)) {
        p->naive_delimiting = 1;
    } else if (slash_is(l, "NR", false)) {
        if (integerArgument(args, arg, SLASH_NON_NEGATIVE, &v))
            p->max_records = int32_t(v);
    } else if (slash_is(l, "NS", false)) {
        p->update_statistics = 0;
    } else {
        unrecognised(arg);
    }
}

void optionP(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    // The shared front end gets the first look at P options. Those it handles end here, and the
    // rest are compared with the import's own.
    if (slash_front_progress_option(f, args, l, arg, 100, &p->progress_interval))
        return;
    if (slash_is(l, "PI", false)) {
        p->parameterised_inserts = 1;
    } else if (slash_is(l, "PR", false)) {
        p->pad_short_rows = 1;
    } else if (slash_is(l, "PS", false)) {
        p->preserve_spaces = 1;
    } else {
        unrecognised(arg);
    }
}

void optionS(ImportParams *p, SlashArgs *args, const std::string &l, const char *arg)
{
    int64_t v = 0;
    if (l == "S") {
        slash_front_server_user(f, args);
    } else if (slash_is(l, "SB", false)) {
        g.startByteGiven = true;
        // atoi() reads leading digits and gives 0 for text that has none, so /SB and /SL accept
        // what /SR, which goes through integerArgument(), reports as an error.
        if (const char *t = textArgument(args, 5, "Number expected after %s"))
            p->start_byte = atoi(t);
    } else if (slash_is(l, "SC", false)) {
        p->server_converts = 1;
    } else if (slash_is(l, "SL", false)) {
        g.skipLinesGiven = true;
        if (const char *t = textArgument(args, 5, "Number expected after %s"))
            p->skip_lines = atoi(t);
    } else if (slash_is(l, "SR", false)) {
        g.startRecordGiven = true;
        if (integerArgument(args, arg, SLASH_ANY, &v))
            p->start_record = int32_t(v);
    } else if (l == "ST") {
        g.columnTypesGiven = true;
        if (const char *t = textArgument(args, 5, "Column types string expected after %s"))
            setText(&p->column_types, t);
    } else if (slash_is(l, "STV", false)) {
        p->separator_terminated = 1;
    } else {
        unrecognised(arg);
    }
}

// Called back by slash_front_walk() for each option. The walk passes no job block, so it comes
// from the file-level pointer. Handlers that need a value take it from args, which moves the walk
// past it.
void option(SlashArgs *args, const char *arg)
{
    ImportParams *p = options;
    std::string l = slash_letters(arg);
    int64_t v = 0;
    int32_t code = 0;
    // Dispatches on the first letter. If no letters were found, l[0] is the terminating null and
    // the default case applies. /A, /B, /M, /Z, /2 and /3 look no further than that first
    // character.
    switch (l[0]) {
    // Needs no break, since usage() does not return.
    case '?': usage();
    case '2': p->nrb_version = 2; break;
    case '3': p->nrb_version = 3; break;
    case 'A': openMode(p, 'a'); break;
    case 'B':
        p->direct_nrb = 1;
        slash_front_note_nrb(f);
        break;
    case 'C': optionC(p, args, l, arg); break;
    case 'D':
        if (l == "D")
            openMode(p, 'd');
        else if (slash_is(l, "DBG", false))
            p->trace |= 1;
        else if (l == "DP") {
            if (const char *t = textArgument(args, 5, "Argument expected after %s"))
                setText(&p->decimal_point, t);
        } else if (slash_is(l, "DTD", false))
            p->no_decimal_truncation = 1;
        else if (l == "DWE")
            p->write_import_errors = 0;
        else
            unrecognised(arg);
        break;
    case 'E': optionE(p, args, l, arg); break;
    case 'F': slash_job_format_option(f, p, args, l, arg); break;
    case 'I': optionI(p, args, l, arg); break;
    case 'K':
        if (l == "K") {
            // /K takes two arguments, the name and then the record count. A bad count is reported
            // as expected after the checkpoint name, because the name is what precedes it: "/K
            // nightly x" complains about what follows nightly.
            const char *name = slash_take(args);
            if (!name) {
                argumentError(5, "Checkpoint name expected after %s", arg);
            } else {
                setText(&p->checkpoint_name, name);
                g.checkpointGiven = true;
                if (integerArgument(args, name, SLASH_POSITIVE, &v))
                    p->checkpoint_freq = int32_t(v);
            }
        } else if (slash_is(l, "KT", false)) {
            if (!slash_has_next(args))
                argumentError(5, "Checkpoint time period expected after %s\n", arg);
            else if (integerArgument(args, arg, SLASH_POSITIVE, &v))
                p->checkpoint_period = int32_t(v);
        } else {
            unrecognised(arg);
        }
        break;
    case 'L':
        if (slash_is(l, "LNN", false))
            p->load_no_nulls = 1;
        else
            unrecognised(arg);
        break;
    case 'M': openMode(p, 'm'); break;
    case 'N': optionN(p, args, l, arg); break;
    case 'O':
        if (l == "O") {
            p->nrb_to_stdout = 1;
            // Writing NRB data to stdout also turns statistics off. validate() further insists
            // that /O comes with /W.
            p->update_statistics = 0;
        } else if (slash_is(l, "OF", false)) {
            slash_job_output_file(f, p, args);
        } else if (slash_is(l, "OPT", false)) {
            p->optimise_setup = 1;
        } else {
            unrecognised(arg);
        }
        break;
    case 'P': optionP(p, args, l, arg); break;
    case 'R':
        if (l == "R") {
            if (const char *t = textArgument(args, 5, "Checkpoint name expected after %s")) {
                // Set only when a name follows. /R stores that name in the field /K uses, so the
                // later of the two wins there. validate() reports the pair when /K also gave a
                // count.
                p->restart_checkpoint = 1;
                setText(&p->checkpoint_name, t);
            }
        } else if (slash_is(l, "RL", false)) {
            if (const char *t = textArgument(args, 5, "Number required after %s"))
                p->max_record_length = int32_t(atol(t));
        } else if (slash_is(l, "RO", false)) {
            slash_front_results_only(f);
        } else {
            unrecognised(arg);
        }
        break;
    case 'S': optionS(p, args, l, arg); break;
    case 'T':
        if (l == "T") {
            slash_front_timing(f);
        } else if (slash_is(l, "TC", false)) {
            p->truncate_columns = 1;
        } else if (slash_is(l, "TR", false)) {
            p->truncate_rows = 1;
        } else if (l == "TS") {
            if (const char *t = textArgument(args, 5, "Argument expected after %s"))
                setText(&p->thousands_separator, t);
        } else if (slash_is(l, "TV", false)) {
            p->trim_varchars = 1;
        } else {
            unrecognised(arg);
        }
        break;
    case 'U':
        if (l == "U") {
            if (const char *t = textArgument(args, 5, "Schema name expected after %s"))
                setText(&p->schema_name, t);
        } else if (slash_is(l, "UCP", false)) {
            if (const char *t = textArgument(args, 5, "Character argument expected after %s\n"))
                if (characterArgument(arg, t, &code))
                    p->unknown_codepoint = code;
        } else {
            unrecognised(arg);
        }
        break;
    case 'W':
        if (l == "W") {
            if (const char *t = textArgument(args, 5, "File name expected after %s")) {
                // /W needs no table, so the output file's name takes the table_name field. This is
                // why validate() refuses a second positional argument together with /W.
                p->convert_only = 1;
                setText(&p->table_name, t);
            }
        } else {
            unrecognised(arg);
        }
        break;
    case 'Z': p->zero_length_strings = 1; break;
    default:
        // Letters of no option are passed over.
        break;
    }
}

// The order matters: defaults first, then the shared state, then the job pointer that option()
// reads, then the walk. The error file and the banner come last because they depend on what the
// options said.
void processOptions(ImportParams *p, int argc, char **argv)
{
    clearOptions(p);
    slash_front_reset(f, argc, usage);
    options = p;
    slash_front_walk(f, argc, argv, option, true);
    // Opening with "w" empties an existing file, so this waits for the end of the walk and is
    // skipped after a blocking error. If the open fails, messages keep their former stream and the
    // run ends through tool_argument_error.
    if (g.errorFile && !f->blockingError) {
        FILE *file = fopen(g.errorFile, "w");
        if (!file) {
            report_argument_error(6, "Unable to open error message file %s\nError cause was: %s", g.errorFile,
                                  strerror(errno));
            tool_argument_error = 1;
        } else {
            tool_message_stream = file;
            tool_message_file = g.errorFile;
        }
    }
    // Left until here so that /N can suppress the banner and a stream opened for /E is already in
    // place.
    if (!tool_banner_shown && f->display != 0)
        show_banner();
}

// Checks combinations that no single option could judge, and fills in what depends on them: the
// table name, the sample size and the varchar threshold. It does not stop at the first problem, so
// one run can report several.
void validate(ImportParams *p)
{
    if (p->format_name && slash_front_is_nrb(p->format_name)) {
        // Pairs each option's letters with whether it was used. Where the job field shows this by
        // being non-null or non-zero, the field is tested, otherwise a flag is. /NR counts only
        // above 0, so "/NR 0" is no conflict.
        slash_front_nrb_conflicts({
            {"nu", p->null_value != nullptr},
            {"fd", p->date_format != nullptr},
            {"ft", p->time_format != nullptr},
            {"fs", p->timestamp_format != nullptr},
            {"sb", g.startByteGiven},
            {"sl", g.skipLinesGiven},
            {"sr", g.startRecordGiven},
            {"r", p->restart_checkpoint != 0},
            {"k", g.checkpointGiven && !p->restart_checkpoint},
            {"nr", p->max_records > 0},
            {"ne", f->errorLimitGiven},
            {"nel", f->errorLogLimitGiven},
            {"tc", p->truncate_columns != 0},
            {"tr", p->truncate_rows != 0},
            {"w", p->convert_only != 0},
            {"ct", p->create_table != 0},
            {"ec", p->excluded_columns != nullptr},
        });
    }
    // Reports and carries on. qvimport_main() looks at tool_argument_error once after validate()
    // returns and gives up there.
    auto error = [](int number, const char *format, const char *a = "", const char *b = "") {
        report_argument_error(number, format, a, b);
        tool_argument_error = 1;
    };
    if (p->nrb_to_stdout && !p->convert_only)
        error(15, "Option '%s' required option '%s'", "o", "w");
    if (g.startByteGiven && g.startRecordGiven)
        report_incompatible_options("sb", "sr");
    if (g.startByteGiven && g.skipLinesGiven)
        report_incompatible_options("sb", "sl");
    if (g.skipLinesGiven && g.startRecordGiven)
        report_incompatible_options("sl", "sr");
    if (p->restart_checkpoint) {
        if (g.startRecordGiven)
            report_incompatible_options("r", "sr");
        if (p->checkpoint_freq > 0)
            report_incompatible_options("r", "k");
        if (p->file_open_mode == FOMODE_DELETE)
            report_incompatible_options("r", "d");
        // Restarting continues a table that is already partly loaded, so /A is required. With no
        // mode option the mode is still FOMODE_CREATE and this error appears. "/R x /D" gets both
        // this one and the conflict above.
        if (p->file_open_mode != FOMODE_APPEND)
            error(16, "Option '%s' must be specified with '%s'", "a", "r");
    }
    if (p->checkpoint_freq > 0 && g.startRecordGiven)
        report_incompatible_options("k", "sr");
    // qvimport_main() reads positional[0] without a test of its own, and relies on this error to
    // end the run first.
    if (f->positionalCount == 0)
        error(20, "File name is missing");
    if (p->convert_only) {
        if (p->checkpoint_freq > 0)
            report_incompatible_options("w", "k");
        if (p->restart_checkpoint)
            report_incompatible_options("w", "r");
        if (f->positionalCount > 1)
            error(21, "Table name and %s option specified", "w");
    } else if (f->positionalCount > 1) {
        // The first positional argument is the input file and the second is the table. The name is
        // copied into the job block through setText().
        setText(&p->table_name, f->positional[1].c_str());
    } else {
        error(22, "Table name is missing");
    }
    // The sample is measured in records or in characters, not both. Plain /CT ends up with 1000
    // records, "/CT 200" keeps 200, and "/CTB 5000" leaves the record count alone.
    if (g.sampleRowsGiven && g.sampleBytesGiven)
        error(23, "sample rows and bytes both specified");
    else if (p->create_table && !g.sampleRowsGiven && !g.sampleBytesGiven)
        p->create_sample_records = 1000;
    if (!p->create_table) {
        if (g.varcharThresholdGiven)
            error(24, "cannot specify varchar threshold without create table\n");
        if (g.columnNameFileGiven)
            error(25, "cannot specify column name file without create table\n");
        if (g.columnTypesGiven)
            error(26, "cannot specify column types without create table\n");
    }
    if (g.columnNameFileGiven && p->column_names_in_header)
        error(26, "cannot specify -icn and -icnf: names must be in import file or separate file, not both\n");
    // Zero means that /CTV set nothing. The default of 32 is filled in even when no table is
    // created.
    if (p->varchar_threshold == 0)
        p->varchar_threshold = 32;
}

// ---------------------------------------------------------------- callbacks

int onProgress(ImportParams *, void *, int64_t count, int32_t elapsed)
{
    slash_front_progress(f, isNrbTransfer() ? "Bytes read" : "Records read", count, elapsed);
    return 0;
}

// Prints one progress line for a file, unless progress display is off. Like the other callbacks
// here, it returns 0 on every path.
int onFileProgress(ImportParams *, void *, int64_t bytes, int64_t records, int64_t total, int32_t elapsed)
{
    if (!(f->display & SLASH_SHOW_PROGRESS))
        return 0;
    fputs("    ", f->progress);
    if (f->display & SLASH_SHOW_TIMING)
        slash_print_elapsed(f->progress, "", elapsed, " ");
    // The singular gets a blank in place of the "s", so the columns after it stay aligned when
    // lines overwrite or follow one another.
    fprintf(f->progress, "%12lld bytes   %12lld record%s", static_cast<long long>(bytes),
            static_cast<long long>(records), records == 1 ? " " : "s");
    // A negative total means the size is not known, and no percentage is shown. An empty file
    // counts as 100%, which also avoids dividing by zero. Multiplying before dividing keeps the
    // fraction: 50 of 200 bytes gives 5000 / 200, or 25%.
    if (total >= 0)
        fprintf(f->progress, "   %3d%%%c", total == 0 ? 100 : int(bytes * 100 / total), f->terminator);
    else
        fprintf(f->progress, "%c", f->terminator);
    // The line may end in something other than a newline, so it would not reach a terminal in time
    // without the flush.
    fflush(f->progress);
    return 0;
}

int onConnect(ImportParams *p, void *, const char *server, const char *user)
{
    if (!f->display)
        return 0;
    slash_print_connected(f->progress, server, user);
    // job_name is the input file name, stored by qvimport_main() before the login. Both names are
    // checked because printing a null through %s is undefined.
    fprintf(f->progress, "importing to %s from %s\n", p->table_name ? p->table_name : "",
            p->job_name ? p->job_name : "");
    fflush(f->progress);
    return 0;
}

int onStats(ImportParams *, void *)
{
    if (!f->display)
        return 0;
    fputs("\nUpdating statistics now (use -ns flag to avoid this)", f->progress);
    fflush(f->progress);
    return 0;
}

int onRestart(ImportParams *, void *, const char *checkpoint, int32_t rows, int64_t bytes)
{
    if (!f->display)
        return 0;
    // The byte count is mentioned only when it is above 0.
    if (bytes > 0)
        fprintf(f->progress, "Resuming from checkpoint \"%s\"\n%d rows (%lld bytes) already imported.\n", checkpoint,
                rows, static_cast<long long>(bytes));
    else
        fprintf(f->progress, "Resuming from checkpoint \"%s\"\n%d rows already imported.\n", checkpoint, rows);
    fflush(f->progress);
    return 0;
}

// Writes the closing counts to the message stream, and so into the /E file if there is one. With
// record counts it prints a labelled table, otherwise a shorter list that starts with bytes.
// Counters for unusual records are left out when they are zero.
void summary(const ImpExpResult &r, uint8_t openMode)
{
    FILE *out = tool_message_stream;
    auto line = [out](const char *label, int64_t value) {
        fprintf(out, "%-26s %10lld\n", label, static_cast<long long>(value));
    };
    if (r.record_counts) {
        if (int64_t v = ImpExpResultCounter(&r, 1))
            line("Records with extra fields:", v);
        if (int64_t v = ImpExpResultCounter(&r, 2))
            line("Records lacking fields:", v);
        // Counter 0 holds records in this branch and bytes in the other, so its label has to
        // follow record_counts.
        line("Records read:", ImpExpResultCounter(&r, 0));
        if (int64_t v = ImpExpResultCounter(&r, 3))
            line("Records with errors:", v);
        if (int64_t v = ImpExpResultCounter(&r, 4))
            line("Blank lines:", v);
        if (int64_t v = ImpExpResultCounter(&r, 5))
            line("Continued lines:", v);
        // A /M run removes rows, so it reports counter 7 as deleted instead of counter 6 as
        // imported.
        if (openMode == FOMODE_SUBTRACT)
            line("Rows Deleted:", ImpExpResultCounter(&r, 7));
        else
            line("Rows Imported:", ImpExpResultCounter(&r, 6));
    } else {
        // The records the server refused were read too: the rows imported
        // alone would tell a load refused whole as no records read.
        fprintf(out, "Bytes read: %lld\n", static_cast<long long>(ImpExpResultCounter(&r, 0)));
        // A negative count means there is no figure to show, whereas 0 is a real result and is
        // printed. The imported rows below follow the same rule.
        if (r.records_read >= 0)
            fprintf(out, "Records read: %lld\n", static_cast<long long>(r.records_read));
        if (int64_t v = ImpExpResultCounter(&r, 3))
            fprintf(out, "Records with errors: %lld\n", static_cast<long long>(v));
        if (ImpExpResultCounter(&r, 6) >= 0)
            fprintf(out, "Rows Imported: %lld\n", static_cast<long long>(ImpExpResultCounter(&r, 6)));
    }
}

} // namespace

// Runs the whole import: set up the job, read and check the options, log in, run, report. Each
// return clears the job block first. Failures before the library starts give 4, and after a
// completed run the status comes from ImpExpPrintResult().
int qvimport_main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    client_login_set_password_option("/P");
    ImportParams params;
    ImpExpInitImportParams(&params);
    // These are registered before the options are read, so the job block must not lose them when
    // clearOptions() resets it.
    ImpExpSetImportProgressCallback(&params, onProgress, nullptr);
    ImpExpSetImportFileProgressCallback(&params, onFileProgress, nullptr);
    ImpExpSetImportConnectCallback(&params, onConnect, nullptr);
    tool_banner_description = TOOL_DESC_IMPORT;
    f->dup = ImpExpImportStrDup;
    reset_message_state();
    // Whatever way the run ends, messages that could not be written are
    // told.
    struct MessageStreamCloser {
        ~MessageStreamCloser() { close_message_stream(); }
    } closer;

    processOptions(&params, argc, argv);
    slash_job_charset_from_environment(f, &params);
    validate(&params);
    if (tool_argument_error) {
        ImpExpClearImportParams(&params);
        return 4;
    }
    // Registered this late because the display flags are settled only by the options. Without
    // progress display, the statistics and restart notices are never hooked up.
    if (f->display & SLASH_SHOW_PROGRESS) {
        ImpExpSetImportStatsCallback(&params, onStats, nullptr);
        ImpExpSetImportRestartCallback(&params, onRestart, nullptr);
    }
    setText(&params.job_name, f->positional[0].c_str());

    if (!slash_job_login(f, &params)) {
        ImpExpClearImportParams(&params);
        return 4;
    }

    // With /O the NRB data itself goes to stdout, so progress text must move to stderr or it would
    // be mixed into the data.
    f->progress = params.nrb_to_stdout ? stderr : stdout;
    if (f->display) {
        // With progress on, the line ends as progress lines do. Otherwise it ends with a newline,
        // since nothing will follow on it.
        fprintf(f->progress, "Initialising...%c", f->display & SLASH_SHOW_PROGRESS ? f->terminator : '\n');
        fflush(f->progress);
    }
    // Taken only now because /E may have replaced the stream while the options were processed.
    params.message_stream = tool_message_stream;
    ImpExpResult result;
    // Zeroed so that the printing and freeing below do not read indeterminate fields if the run
    // leaves some unset.
    memset(&result, 0, sizeof result);
    int32_t status = ImpExpRunImport(&params, &result);
    // A status below -100 marks a combination of options the library refused. It is logged and
    // ends with 4, without a result or summary. A status of exactly -100 still takes the normal
    // path.
    if (status < -100) {
        log_printf(LOG_ERROR, "Option combination problem: %s\n", ImpExpStatusText(status));
        ImpExpClearImportParams(&params);
        ImpExpFreeResultMessages(&result);
        return 4;
    }
    // Closes the progress output before the result is printed, as both may share a terminal.
    slash_front_end_progress(f);
    int exitStatus = ImpExpPrintResult(status, result.messages, f->display, tool_message_stream, nullptr, 0);
    if (f->display) {
        summary(result, params.file_open_mode);
        if (f->display & SLASH_SHOW_TIMING)
            slash_print_elapsed(tool_message_stream, "Time taken:                  ", ImpExpResultElapsed(&result),
                                "\n");
    }
    // Freed last, because the printing above still reads result.messages and the summary reads the
    // counters.
    ImpExpClearImportParams(&params);
    ImpExpFreeResultMessages(&result);
    return exitStatus;
}
