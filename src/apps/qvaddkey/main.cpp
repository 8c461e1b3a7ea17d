/*
 * Passes the command line to addkey_main and returns its exit status.
 */
#include "apps/qvaddkey/addkey.h"

int main(int argc, char **argv)
{
    return addkey_main(argc, argv);
}
