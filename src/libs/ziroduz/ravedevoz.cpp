#include "libs/ziroduz/ravedevoz.h"

void ucs_set_error(UcsError *error, UcsError code)
{
    if (*error == 0)
        *error = code;
}
