/*
 * Hands the command line to qvimport_main() and returns its exit status.
 */
#include "apps/qvimport/qvimport.h"

int main(int argc, char **argv)
{
    return qvimport_main(argc, argv);
}
