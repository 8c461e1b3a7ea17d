/*
 * Passes the command line to qvunloader_main and returns its exit status.
 */
#include "apps/qvunloader/qvunloader.h"

int main(int argc, char **argv)
{
    return qvunloader_main(argc, argv);
}
