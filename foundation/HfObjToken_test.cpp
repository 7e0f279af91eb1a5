/*
 * Checks that tokens take consecutive numbers from the shared counter with the complement as check
 * value, wrap back to 1013 after 4000001013, and fail validation once invalidated.
 */
#include "foundation/HfObjToken.h"

#include <gtest/gtest.h>

namespace {

TEST(HfObjToken, NumbersComeFromOneCounterThatWraps) {
    // The next generate returns the number after the one set, so 1013 leads to 1014.
    hef_test::setObjTokenCounter(1013);
    hef::HfObjToken a;
    EXPECT_FALSE(a.isValid()) << "not valid before generate";
    a.generate();
    EXPECT_EQ(a.uId, 1014u);
    // In 32 bits this is ~1014, that is 4294967295 - 1014.
    EXPECT_EQ(a.uCheck, 4294966281u);
    EXPECT_TRUE(a.isValid());
    hef::HfObjToken b;
    EXPECT_EQ(b.generate().uId, 1015u);

    hef_test::setObjTokenCounter(4000001012u);
    EXPECT_EQ(hef::HfObjToken().generate().uId, 4000001013u);
    hef::HfObjToken wrapped;
    wrapped.generate();
    EXPECT_EQ(wrapped.uId, 1013u);
    EXPECT_TRUE(wrapped.isValid());
}

TEST(HfObjToken, InvalidatedTokenIsNeverValid) {
    hef::HfObjToken t;
    t.generate();
    t.invalidate();
    // ~255 is not 0, so this pair can never pass isValid.
    EXPECT_EQ(t.uId, 0u);
    EXPECT_EQ(t.uCheck, 255u);
    EXPECT_FALSE(t.isValid());
}

}  // namespace
