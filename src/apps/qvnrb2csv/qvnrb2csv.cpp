// qvnrb2csv: converts an NRB dump file to CSV text.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "apps/qvnrb2csv/nrb2csv.h"
#include "libs/clientutil/compat.h"
#include "libs/clientutil/toolbanner.h"

namespace {

void usage()
{
    fputs("Usage: qvnrb2csv [options] input.nrb\n"
          "    -f <char>    Field separator character (default is comma)\n"
          "    -h           Show this help\n"
          "    -o <file>    Output file (default is stdout)\n"
          "    -r <n>       Stop converting after <n> records\n"
          "    -t           Trim trailing spaces from CHAR fields\n"
          "    -v           More verbosity\n"
          "    -x <char>    Substitute character to use for unprintable characters\n",
          stdout);
}

// Accepts the argument only when all of it is a decimal number: "250" gives 250, while "", "25x"
// and a number too large for long long return false and leave *value untouched.
bool parse_count(const char *text, int64_t *value)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old value would make a good number
    // fail.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first so that messages about bad options already carry the program name.
    nrb2csv_set_program_name(argv[0]);
    print_tool_banner(TOOL_DESC_NRB2CSV);
    // Must run before the options are read, because -f and -x are converted to the multibyte form
    // of the current locale.
    setlocale(LC_ALL, "");
    // With no arguments, a terminal gets the help text; redirected standard input goes on to be
    // converted as "-".
    if (argc == 1 && isatty(STDIN_FILENO)) {
        usage();
        return 1;
    }
    nrb2csv_options opt;
    int c;
    while ((c = getopt(argc, argv, "o:hvtf:r:x:")) != -1) {
        switch (c) {
        case 'f':
            if (nrb2csv_char_argument(optarg, &opt.separator) != 0) {
                nrb2csv_message("-f requires a single character or character code as an argument");
                return 1;
            }
            break;
        case 'h': usage(); return 0;
        case 'o': opt.outputPath = optarg; break;
        case 'r':
            if (!parse_count(optarg, &opt.maxRecords)) {
                nrb2csv_message("-r requires a numeric argument");
                return 1;
            }
            break;
        case 't': opt.trimChar = 1; break;
        case 'v': ++opt.verbosity; break;
        case 'x':
            if (nrb2csv_char_argument(optarg, &opt.substitute) != 0) {
                nrb2csv_message("-x requires a single character or character code as an argument");
                return 1;
            }
            break;
        // getopt has already printed its own message about the unknown option or missing argument.
        default: return 1;
        }
    }
    // Progress goes to standard error so that it does not mix with CSV text on standard output.
    if (opt.verbosity >= 1)
        opt.progressFd = STDERR_FILENO;
    const char *input = optind < argc ? argv[optind] : "-";
    FILE *output = stdout;
    if (strcmp(opt.outputPath, "-") != 0) {
        output = fopen(opt.outputPath, "w");
        if (!output) {
            nrb2csv_message(opt.outputPath, errno);
            return 1;
        }
    }
    int rc = nrb_to_csv(input, output, opt);
    // Buffered output is written out at the latest here, so a full disk may show only in fclose.
    // When the conversion has already failed, its result stands and no second message follows.
    if (fclose(output) != 0 && rc == 0) {
        nrb2csv_message(opt.outputPath, errno);
        rc = 1;
    }
    return rc;
}
