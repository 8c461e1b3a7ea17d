/*
 * Passes the command line to tabinfo_main and returns its exit status.
 */
#include "apps/qvtabinfo/tabinfo.h"

int main(int argc, char **argv)
{
    return tabinfo_main(argc, argv);
}
