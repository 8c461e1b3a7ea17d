/*
 * Hands the process arguments to submit_main and returns its result.
 */
#include "apps/qvsubmit/submit.h"

int main(int argc, char **argv)
{
    return submit_main(argc, argv);
}
