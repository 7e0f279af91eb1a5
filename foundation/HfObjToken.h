#pragma once
// An object validity token: a number from one process-wide counter and its bitwise complement. Owners
// generate one when built and invalidate it when torn down. The counter is not locked: tokens are made
// on the main thread only.

namespace hef {

class HfObjToken {
public:
    // Takes the next number of the counter (1014 first; after 4000001013 it goes on from 1013).
    HfObjToken& generate();
    // Makes the token invalid for good (uId 0, uCheck 255).
    void invalidate();
    bool isValid() const { return uId == ~uCheck; }

    unsigned uId = 0;
    unsigned uCheck = 255;
};

}  // namespace hef

namespace hef_test {
// Sets the shared counter, so that tests can reach its wrap. Tests only.
void setObjTokenCounter(unsigned uValue);
}  // namespace hef_test
