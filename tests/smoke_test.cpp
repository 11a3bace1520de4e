/*
 * Checks one engine constant, which also proves the header compiles.
 */
#include "engine/TestData.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds)
{
    EXPECT_EQ(engine::BlockSize, 32768);
}
