// Help topics printed by "help" and "?" and at start-up without arguments.
#include "apps/qvsubmit/submit.h"

namespace {

const char *const help_index =
    "For help on help (this display), type 'help;' or 'help help;'\n"
    "For help on general usage, type 'help usage;'\n"
    "For help on command editing, type 'help editing;'\n"
    "For help on input redirection, type 'help input;'\n"
    "For help on output redirection, type 'help output;'\n"
    "For help on query and connection control, type 'help query;'\n"
    "For help on result formatting, type 'help format;'\n"
    "For help on invocation options, type 'help options;'\n"
    "For help on scripting and variables, type 'help script;'\n"
    "For all help categories (in above order), type 'help all;'\n";

}  // namespace

void print_help(int topic)
{
    switch (topic) {
    case 0:
        print_monitor("%s", help_index);
        break;
    case 1:
        print_monitor("%s", submit_usage_text);
        break;
    default:
        break;
    }
}
