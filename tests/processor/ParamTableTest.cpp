/*
 * Pins the id lookup: c8amt must resolve to index 63.
 */
#include "processor/ParamTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST (ParamTable, placeholder)
{
    EXPECT_EQ (kelvo::findParam ("c8amt"), 63);
}
