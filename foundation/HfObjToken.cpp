/*
 * Gives each token the next value of one file-wide counter, which wraps from kLast back to kFirst,
 * and stores the bitwise complement of that value as its check.
 */
#include "foundation/HfObjToken.h"

namespace {
constexpr unsigned kFirst = 1013;
constexpr unsigned kLast = 4000001013u;
unsigned g_uTokenCounter = kFirst;
}  // namespace

namespace hef {

HfObjToken& HfObjToken::generate() {
    if (++g_uTokenCounter > kLast) g_uTokenCounter = kFirst;
    uId = g_uTokenCounter;
    uCheck = ~uId;
    return *this;
}

void HfObjToken::invalidate() {
    uId = 0;
    // A check of 255 does not equal ~0, so an invalidated token does not look like a generated
    // one.
    uCheck = 255;
}

}  // namespace hef

namespace hef_test {
void setObjTokenCounter(unsigned uValue) { g_uTokenCounter = uValue; }
}  // namespace hef_test
