#include "libs/ziroduz/ravedevoz.h"

#include <gtest/gtest.h>

TEST(UcsSetError, FirstErrorWins)
{
    UcsError error = 0;
    ucs_set_error(&error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);
    ucs_set_error(&error, UCS_INVALID_REPRESENTATION);
    EXPECT_EQ(error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);
}
