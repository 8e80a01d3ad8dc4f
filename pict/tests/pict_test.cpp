#include <gtest/gtest.h>
// placeholder
TEST(P,P){}
