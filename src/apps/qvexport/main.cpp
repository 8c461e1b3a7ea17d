/*
 * Passes the command line to qvexport_main and returns its exit status.
 */
#include "apps/qvexport/qvexport.h"

int main(int argc, char **argv)
{
    return qvexport_main(argc, argv);
}
