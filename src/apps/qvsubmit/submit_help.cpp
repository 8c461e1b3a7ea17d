// Help topics printed by "help" and "?" and at start-up without arguments.
#include "apps/qvsubmit/submit.h"

namespace {

// A null text is a section pause.
const char *const topic_0[] = {
    "For help on help (this display), type 'help;' or 'help help;'\nFor help on general usage, type 'help usage;'\nFor help on command editing, type 'help editing;'\nFor help on input redirection, type 'help input;'\nFor help on output redirection, type 'help output;'\nFor help on query and connection control, type 'help query;'\nFor help on result formatting, type 'help format;'\nFor help on invocation options, type 'help options;'\nFor help on scripting and variables, type 'help script;'\nFor all help categories (in above order), type 'help all;'\n",
};
// Each null in this table stops the output until page_break has run, which cuts the topic into
// three sections of 19, 18 and 18 lines. Strings within a section are printed back to back with
// nothing added, so each must end in its own newline and keep its place: the first ends with "A"
// and the second goes on with "variable substitution". The syntax described is carried out by
// expand_dollar, expand_bang and apply_modifiers in submit_history.cpp, so a locator or modifier
// changed there needs its wording changed here too.
const char *const topic_2[] = {
    "History substitution allows you to use (with modifications) a previous\ncommand line as the basis for a new command line. This simplifies spelling\ncorrections and the repetition of complicated commands with minor\nmodifications. Commands are saved in the history list. Note that the entire\ncommand is saved as an entity, not just individual lines of the command.\n\nA history substitution begins with a ! at the beginning of the line. A\n",
    "variable substitution begins with a $. Input lines containing history\nsubstitutions are echoed on the stderr stream after being expanded.\n\nA line locator is a reference to a variable or history command.\n!!     Use the previous command (! by itself is the same).\n!n     Use command line n.\n!-n    Use the current command minus n (!-1 refers to the previous command).\n",
    "!str   Use the most recent command starting with str.\n$fn    Use the string associated with function key n (0-9).\n$h<cr> Not a line locator, prints last 10 commands from history list\n$H<cr> Not a line locator, prints entire history list\n$f<cr> Not a line locator, prints function key strings\n",
    nullptr,
    "A `:' (colon) separates the locator from the modifier. If anything else\nfollows the locator, it is simply appended to the located line. This is also\ntrue if what follows the : is not a modifier. Note that if one is doing\nmulti-line editing and wishes to add/remove a <cr>, specify it as '\\n'.\n\nAfter the locator, modifiers can be used, each preceded by a :.\ns/l/r[/] Substitute r for l.\n",
    "&        Repeat the previous substitution.\ng        Apply globally, by prefixing the above (for example, gs/l/r/ or g&).\np        Print (and add to history) the new command but do not execute it.\nfn       In addition to other actions, assign command to Fn.\n\nUnless preceded by a g, the modification is applied only to the first string\nthat matches; an error results if no string matches. The rightmost delimiter\n",
    "can be omitted if a newline immediately follows r.\n\nQuick Substitution\n^l^r[^] is equivalent to the history substitution: !!:s/l/r/\n",
    nullptr,
    "Examples:\n!select:s/calumn/column<cr> Change the first instance of `calumn' to `column'\nin the most recent history command beginning with `select', and execute it.\n\n$f4<cr>  Execute the string associated with function key 4.\n\n!21:p: order by 1;<cr>  Add ` order by 1;' to history command 21, print the\nresultant command, but do not execute it.\n\n",
    "!:gs/id/table_id<cr> Change all instances of `id' to `table_id' in the\nprevious command and execute it.\n\n!:s/c1/col1/:s/c2/col2  Change the first instance of 'c1' to 'col1' and the\nfirst instance of 'c2' to 'col2' in the previous command and execute it.\n\n^table^schema<cr> Change the first occurrence of `table' to `schema' in the\nprevious command and execute it.\n",
    "Note that history substitution is in the style of Unix Cshell editing.\n",
};
// With no null in the table, print_texts sends the whole topic without a pause. The figures
// quoted, such as the nesting depth of 20 and the blanklineterm default of 1, are literal text and
// not built from a constant, so they stay as written when the setting behind them changes. The
// string breaks fall inside sentences: the first string ends with "returning to the" and the
// second begins with "next command". New text therefore belongs at a paragraph end inside a
// string, not simply between two strings.
const char *const topic_3[] = {
    "Input is normally received from the stdin stream, but can be received from\nother sources (files) in either of two ways:\n\n1. A path/file name on the command line, with no option introducer (/ or -)\nThis will cause commands to be read from the file instead of stdin.\n\n2. The command: 'incl/ude {stdin | <file>}' can be used. Include commands can\nbe nested to a maximum depth of 20. An include is terminated, returning to the\n",
    "next command in the 'including' stream, upon encountering either an \n<end-of-file> or an 'endincl/ude' command. The command 'stdin' is short for\n'include stdin'.\n\nTo allow for testing and correcting scripts, the command:\nset mode stop/iferror {on | off}\ncan be used. If stopiferror mode is on and an error is encountered on a\n",
    "query and input is not already from stdin, an implicit 'stdin' command is\nexecuted. This returns the session to interactive mode until an end of file\nor an endincl command is received, at which time processing will continue at\nthe command after the erroneous command. Previous commands are in the\nhistory buffer for possible modification / correction (see help editing).\n\n",
    "Statements should be terminated with a semicolon, or, if blanklineterm is\nnonzero, a blank line. blanklineterm is 1 by default (set with \"set\nblanklineterm <n>\") unless the environment variable QVSUBMIT_BLANKLINETERM is\nset, in which case the default is the value of this environment variable.\n",
};
// Where the text says that help goes to the monitor stream, it describes print_texts below, which
// writes through print_monitor. The break between the second and third strings falls in the middle
// of explaining the third time value ("plus the return", then "of the first result row"), so these
// strings make sense only in this order.
const char *const topic_4[] = {
    "Output can be directed to other destinations than the default, stdout.\nThe command to control this follows:\n\nset out/put {mon/itor | row/s | time/s | all | monplus | allplus} \n\t{nul/l | off | stdout | on | stderr | <filename>}\nThis command controls the output streams separately or as a unit. The monitor\nstream receives all echoed commands, all error messages, and all explain and\n",
    "picture output. Help output is also directed to the monitor stream.\nThe times stream receives the query result line, which contains the current\nquery name and number, the number of rows affected or result code (RETCODE)\nif an error occurred, and up to four times. The first is query compilation\nif prepare mode is on. The second is query execution (including compilation\nif prepare mode is off). The third is the time for execution plus the return\n",
    "of the first result row in the case of a select query. The fourth is the time\nfor execution, return of all result rows, and closing the cursor. The rows\nstream receives all actual results from a select query, including a header.\n\nA stream is suppressed by setting it to 'off' or 'null', or it can be directed\nto stdout, stderr, or any path/file desired. Multiple streams can be directed\nto the same target. All streams can be redirected by using the target\n",
    "all (or allplus). If either monplus or allplus is used, then the specified\nredirection takes place, and in addition all 'monitor' output except explain /\npicture will be output to the stderr device (normally the screen).\n",
};
// One null splits the topic into sections of 24 and 20 lines. The first already fills the 24 lines
// that list_history takes as a page, so a further setting fits better after the null. A string can
// also end between a command and its explanation: "set page/halt" closes the first string and
// "Pause every n rows" opens the second. Moving one without the other would put the explanation
// under the wrong command.
const char *const topic_5[] = {
    "There are several ways to customise the ways that output is formatted:\n\nset maxr/ows <n>\n\tLimits the 'row' stream to n rows per query. Note that when n is\n\treached, fetching is stopped. Fetching but discarding can be\n\taccomplished with 'set out row off'\nset page/halt <n>\n",
    "\tPause every n rows of output. Ignored if row stream directed\n\tto other than stdout.\nset colb/reak <break character>\n\tSet the column separator character. Default is '|'.\nset maxc/har <n>\n\tLimit char/varchar columns to a maximum of n characters.\n",
    "set trim [on | off]\n\tTrim trailing whitespace. Note that all columns except the last are\n\tpadded to their maximum size anyway, so this only affects whether\n\tspaces at the end of a string which is in the last column are\n\tdisplayed. By default, the ODBC driver default is used, which is\n\tto trim all trailing whitespace from strings.\n",
    "set format [wide | vert/ical]\n\tDefault column width is width of data (set with 'set format').\n\t'wide' specifies to make it the maximum of data and name size.\n\t'vert' specifies a format of a column per line,\n\twith name and value side by side.\n",
    nullptr,
    "set qname <query name>\n\tSpecifies a query name of up to 12 characters (no embedded blanks).\n\tThe default is 'Query'.\nset header {on | off | column/s | times/tamp}\n\t'off' specifies no headers with row output. 'columns' specifies\n\tthat column names only will be output with row output. 'on' is the\n",
    "\tsame, plus a header line with query name, etc. if row output\n\tis directed elsewhere from monitor output. 'timestamp' causes a\n\ttime stamp line to be immediately output to all distinct streams.\nset echo [on | off]\n\tIf echo is on, progress is reported to stderr when the query name is\n\tchanged. The report indicates query name, step time, and total time.\n",
    "set mode {hour/s | min/utes | sec/onds | hmss }\n\tIf 'hours', the default, is specified the time format will be hh:mm:ss\n\tor mm:ss.s accordingly. If 'minutes' is specified, time format will\n\talways be mmmm:ss.s. If seconds is specified, format is ssssss.s. If\n\thmss is specified, the format is h:mm:ss.s.\nset mode translate {kanji | off}\n\tActivate or deactivate kanji translation mode for sql, char variables,\n\tand other normally ascii input or output.\n",
};
// The slash notation explained here is the one topics 3, 4, 5 and 8 use for their commands; by its
// rule "incl/ude" accepts incl, inclu, includ and include. In the "all" listing this topic comes
// second, ahead of those four, so a reader meets the notation before its first use. In the key
// example, the first digit of "f11" and "f12" is the key and the second is the line, which is why
// both entries load key 1.
const char *const topic_6[] = {
    "All commands (including help commands) to qvsubmit are potentially multiline\ncommands. They are terminated by either a semicolon(;) at the end of a line\nor by a blank line (return only). If \"blanklineterm\" is set to 0, statements\nmust be terminated with a semicolon. See \"help input\" for more information.\n\nCommentary is introduced by the sql commentary introducer double-hyphen '--'.\nIf this appears at the beginning of a line, the line is echoed to the monitor\noutput stream immediately, then discarded (not sent to the server).\n\n",
    "Function keys can be 'preloaded' by including a [submit] section in nrv.ini.\nThe 'key' on each line specifies the fkey to use and the line sequence for\nthat key, e.g. 'f11=select count(*)' and 'f12= from gorgo;' would preload f1\nwith the 2 line command: 'select count(*)<cr> from gorgo;'. Function keys\ncan also be loaded dynamically (see help editing). Note that actual function\nkeys are only active on dos/dos box, but $fn works on all platforms. Several\n",
    "other options can also be set via nrv.ini: maxchar=n, maxrow=n, colbreak=ccc,\npagehalt=n, format={wide|vertical}, prepare=on, minutes=on, seconds=on.\n\nNote that in the description of all commands, a minimum abbreviation may be\nindicated by a '/' character. This indicates that the keyword may be\nabbreviated by any subset of the entire keyword which includes at least the\nsubset up to the '/' character. Thus, for example, any of the following\n",
    "will give the help for options:\n\t help opt; help opti; help optio; help option; help options;\n",
};
// The percent signs in the description of "show", as in "show columns %.<tblpat>.%", are written
// once and not doubled. That works because print_texts passes each string as an argument to a "%s"
// format; if a string were used as the format itself, its percent signs would be read as
// conversions.
const char *const topic_8[] = {
    "There are several commands to control sessions and queries:\ncon/nect [to <server> [user <user> {using|password} <password>]]\n\tDisconnect if necessary, then connect as specified.\ndisc/onnect\tTerminate current connection.\nq/uit\t\tDisconnect, if necessary, then exit.\nshow {tables | columns | stat/istics} [<schpat>.<tblpat>.<colpat>]\n",
    "\tUse the appropriate odbc/sqlcli function to return the information.\n\tshow <tblpat> is short for show columns %.<tblpat>.%\n\tFor tables, <schpat>.<tblpat> or <tblpat> (or none) may be specified.\n\tFor columns all three, first two, or tblpat only may be specified.\n\tAny of the patterns may contain % or _ as wildcard characters.\n\tFor stats, sch.tbl or tbl may be specified but no wildcards are allowed.\n\tNote that all names above are case-sensitive\n",
    "{commit | rollback} [work]\tCommit or rollback the current transaction.\nset mode {auto/commit | transact/ion}\n\tControl autocommit or transaction mode.\nset mode {exp/lain | pict/ure | diagnose } [on | off | plus]\n\tIf 'on' (or nothing) is specified queries will be explained, pictured\n\tor diagnosed as appropriate, and not executed. 'plus' means execute\n\tthe query as well.\n",
    "set mode prep/are [on | off]\tTurns on or off prepare+execute mode.\nset rep/eat <n> inter/val <m>\n\tExecute each dml statement n times. If prepare mode is active,\n\tonly execution is repeated. If interval is specified, the statement\n\twill be executed at m second intervals.\n",
};
// Five nulls make six sections. The third, starting at Col1, has no heading because it continues
// the list of built-in variables begun in the second; the other five open with a newline that
// leaves a blank line above the heading. The quoting examples follow the rule stated before them:
// in sq=''''; the outer pair is dropped and the two quotes left inside stand for one. Double
// quotes in the examples are escaped for the C++ literal only, so the user sees sq="'"; on the
// screen.
const char *const topic_9[] = {
    "\nVARIABLES\n\n",
    "Variables are set with \"set var <name> <value>\" and are referenced by\npreceding the variable name with a dollar sign ('$').\n\nAn alternative syntax can be used to set variables: \"setvar <name>=<value>\", or\nthe shorthand \"<name>=<value>\". With this syntax, any enclosing quotes\nare not considered part of the value. Any part of <value> in quotes\nneeds any contained quotes of the same type to be escaped by repetition.\n\nVariable names may contain letters, numbers and underscores, and must begin\nwith a letter or an underscore.\n\nIf an undefined variable is referenced, that variable is searched for in the\nenvironment variables, and if found its value is imported into qvsubmit. If\nit doesn't exist there, it expands to an empty string.\n\n",
    "Variables inside single quotes are not expanded.\n\n",
    "A list of currently defined variables in qvsubmit, including all\nbuilt-in variables but not environment variables, can be obtained by running\n\"show vars;\".\n\n",
    "Examples:\n",
    "set var foo 10;                       -- set variable $foo to 10\n",
    "sq='''';                              -- set $sq to a single quote\n",
    "sq=\"'\";                               -- set $sq to a single quote\n",
    "fred='cat''s whisker';                -- set $fred to \"cat's whisker\"\n",
    "select * from t where c1 = $foo;      -- select * from t where c1 = 10\n",
    "select ${foo}${bar} from oxa_system;  -- concatenation of variables\n",
    nullptr,
    "\nBUILT-IN VARIABLES\n\n",
    "A number of built-in variables are provided, whose values are updated\nautomatically. They are:\n\n",
    "SQLState\n\tThe five-character ODBC SQLState returned from the last query, or\n\tOK if there was no error.\nNRVerror\n\tThe six-character QV7 error code returned from the last query, or\n\tOK if there was no error. If this represents an error, it is two\n\tcharacters followed by four hexadecimal digits.\ncliver\n\tThe software version of this qvsubmit client.\nsysver\n\tThe software version of the QV7 server.\nNumRows\n\tThe number of rows returned by the last query that returned\n\tresults.\nNumColumns\n\tThe number of columns returned by the last query that returned\n\tresults.\n",
    nullptr,
    "Col1, Col2, Col3, Col4, Col5\n\tThe values of columns 1 to 5 of the first row of the last query\n\tthat returned at least this many columns.\nQueryNumber\n\tThe query number of the last query.\nCompileTime, ExecuteTime, FirstRowTime, TotalTime\n\tThe time, in milliseconds, between the start of the query and the\n\ttime the prepare finished (if qvsubmit is doing separate prepare\n\tand execute stages, which it usually doesn't), the time the execute\n\tfinished, the time the first row was returned and the time the last\n\trow was returned, respectively.\n\nIn addition, single-quoted versions of the built-in string variables\nare provided: SQLStateStr, NRVerrorStr, Col[1-5]Str, cliverStr and\nsysverStr.\n",
    nullptr,
    "\nBRANCHING AND JUMPING\n\n",
    "To define a label in a script:\n\tfoo:;\nTo jump to a label:\n\tgoto foo;\n\nqvsubmit supports basic syntax for conditional execution. The syntax is:\n\tif varname op varname statement;\nor\n\tif varname op literal statement;\n\n\"op\" can be =, <, >, <=, >= or !=. Variable names in if statements should\nnot be preceded with dollar signs. The statement is executed if and only if\nthe condition is true.\n\nExample\n\t-- jump to label \"fail\" if last query failed\n\tif SQLState != OK goto fail;\n",
    nullptr,
    "\nERROR HANDLING\n\n",
    "By default, if a query fails it increments the error count (to a maximum of\n255) and when qvsubmit exits this error count is used as the exit code. This\nbehaviour can be modified with \"whenever sqlerror\". OS-level errors such as\nincluded files not existing do not increment the error count, but this\nbehaviour can be modified with \"whenever oserror\".\n\nwhenever <sqlerror|oserror> <action> [transaction behaviour];\n<action>\n\tcontinue success: don't increment the error count.\n\tcontinue failure: increment the error count.\n\tcontinue: as \"continue failure\", which is the default.\n\texit success: on error, exit with code 0.\n\texit failure: on error, exit with code 1.\n\texit <code>: on error, exit with this exit code.\n\texit: as \"exit success\".\n<transaction behaviour> (only relevant in transaction mode)\n\tcommit: commit the transaction.\n\trollback: roll back the transaction.\n\tnone: do not change the transaction state. This is the default if\n\t      the transaction behaviour is not specified.\n",
    nullptr,
    "\nEXIT CODES\n\n",
    "quit [code];\n\tImmediately causes qvsubmit to exit with the given exit code. If\n\tno code is given, the error count is used. If this would cause the\n\texit code to be greater than 255, or if a value greater than 255\n\tis specified explicitly, it is taken as 255.\n\n",
};

// Used for the nulls inside a topic and, in topic 7, between topics. The question goes to the
// monitor stream, the same place as the help text, and the reply is taken from the current command
// input. Nothing is returned, so the caller goes on with the next section whichever result
// ask_user gave.
void page_break(void)
{
    // A zero result adds a newline, which sets the next section apart from what came before; after
    // a nonzero result nothing more is printed here.
    if (!ask_user(submit.input, submit.monitor, nullptr))
        print_monitor("\n");
}

// Taking the array by reference lets the compiler deduce N, so a table can grow or shrink without
// a separate count or an end marker. With a plain pointer parameter the length would be lost, and
// null could no longer mean a pause because it would be needed to mark the end. A null placed last
// in a table is not a terminator: it would add one more pause after the text.
template <size_t N> void print_texts(const char *const (&texts)[N])
{
    // Elements are handled strictly in table order. For topic_5 that means four strings, one
    // pause, then three strings.
    for (const char *text : texts) {
        // The test has to come before printing, since null is a legitimate element here but
        // handing it to a "%s" conversion is undefined.
        if (text)
            print_monitor("%s", text);
        else
            page_break();
    }
}

}  // namespace

// Numbers 0 to 9 select something to print; any other value reaches the default case, which prints
// nothing and reports nothing, so a caller that wants a message for an unknown topic has to test
// the number itself. The function calls itself for topic 7 only, and as the list used there leaves
// out 7, the recursion is one level deep.
void print_help(int topic)
{
    switch (topic) {
    case 0:
        print_texts(topic_0);
        break;
    case 1:
        // This topic is a single string and not a table, so it bypasses print_texts and has no
        // pauses inside it. The "%s" format is still needed to keep a percent sign in the text
        // from being taken as a conversion.
        print_monitor("%s", submit_usage_text);
        break;
    case 2:
        print_texts(topic_2);
        break;
    case 3:
        print_texts(topic_3);
        break;
    case 4:
        print_texts(topic_4);
        break;
    case 5:
        print_texts(topic_5);
        break;
    case 6:
        print_texts(topic_6);
        break;
    // The braces give the array below a scope of its own. Without them the jumps to case 8, case 9
    // and default would pass over its initialisation, which C++ does not allow.
    case 7: {
        // The sequence follows the list in topic_0: help, usage, editing, input, output, query,
        // format, options, script. General usage is therefore 6, query control 8 and invocation
        // options 1. Nothing ties the two lists together, so a category added to one must be added
        // to the other at the same position. The value 7 must stay out, or the function would call
        // itself without end.
        const int order[] = {0, 6, 2, 3, 4, 8, 5, 1, 9};
        // The bound is computed from the array, nine elements at present, so a longer list needs
        // no change here.
        for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) {
            // Pausing before each topic except the first gives eight pauses for nine topics and
            // none after the last. With the eight nulls inside topics 2, 5 and 9, the full listing
            // calls page_break 16 times.
            if (i > 0)
                page_break();
            print_help(order[i]);
        }
        break;
    }
    case 8:
        print_texts(topic_8);
        break;
    case 9:
        print_texts(topic_9);
        break;
    default:
        break;
    }
}
