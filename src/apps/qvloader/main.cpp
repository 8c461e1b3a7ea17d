/*
 * Hands the command line to qvloader_main and returns its status.
 */
#include "apps/qvloader/qvloader.h"

int main(int argc, char **argv)
{
    return qvloader_main(argc, argv);
}
