// qvcracknrb: checks and describes NRB dump files without converting them.

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clients/cracknrb/cracknrb.h"
#include "libs/clientutil/compat.h"
#include "libs/clientutil/toolbanner.h"

namespace {

void usage()
{
    fputs("Usage: qvcracknrb [options] files\n"
          "Options:\n"
          " -c       validate checksums in the NRB file\n"
          " -h       for this message\n"
          " -o file  send output to <file> rather than stdout\n"
          " -r       record checks applied, record count given at end\n"
          "To read from stdin, use the filename \"-\"\n",
          stderr);
}

} // namespace

int main(int argc, char **argv)
{
    print_tool_banner(TOOL_DESC_CRACKNRB);
    int validate = 0, records = 0;
    const char *output_path = nullptr;
    int c;
    // Each option is taken in either case; e is accepted and changes nothing, and an unknown
    // option ends the run with status 1.
    while ((c = getopt(argc, argv, "cCeEhHo:O:rR")) != -1) {
        switch (c) {
        case 'c':
        case 'C': validate = 1; break;
        case 'r':
        case 'R': records = 1; break;
        case 'o':
        case 'O': output_path = optarg; break;
        case 'e':
        case 'E': break;
        case 'h':
        case 'H': usage(); return 0;
        default: return 1;
        }
    }
    // Naming no file is answered like -h, with status 0.
    if (optind >= argc) {
        usage();
        return 0;
    }
    FILE *out = stdout;
    // A name of "-" leaves the output on stdout.
    if (output_path && strcmp(output_path, "-") != 0) {
        out = fopen(output_path, "w");
        if (!out) {
            fprintf(stderr, "%s: %s\n", output_path, strerror(errno));
            return 1;
        }
    }
    int failed = 0;
    for (int i = optind; i < argc; ++i) {
        // The exit status counts the files that failed, held at 127: a status keeps only eight
        // bits, so 256 failures would otherwise read as 0, success.
        if (cracknrb_check_file(argv[i], validate, records, out) != 0 && failed < 127)
            ++failed;
        compat_fprintf(out, "\n");
        // Flushed after each file, so a finished report is already written if checking the next
        // one ends the program.
        fflush(out);
    }
    fclose(out);
    return failed;
}
