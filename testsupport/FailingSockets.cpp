/*
 * Installs a process-wide socket hook for the object's lifetime that counts each create, accept
 * and send call and answers it with the matching error field, read atomically at the moment of the
 * call.
 */
#include "testsupport/FailingSockets.h"

#include "platform/SocketHook.h"

namespace testsupport {

namespace {

int answer(platform_test::SocketCall call, void* pContext) {
    auto* pSelf = static_cast<FailingSockets*>(pContext);
    switch (call) {
        case platform_test::SocketCall::Create:
            ++pSelf->uCreates;
            return pSelf->nCreateError.load();
        case platform_test::SocketCall::Accept:
            ++pSelf->uAccepts;
            return pSelf->nAcceptError.load();
        case platform_test::SocketCall::Send:
            ++pSelf->uSends;
            return pSelf->nSendError.load();
    }
    // Any other call kind is let through with 0.
    return 0;
}

}  // namespace

FailingSockets::FailingSockets() { platform_test::setSocketFault(&answer, this); }

FailingSockets::~FailingSockets() { platform_test::clearSocketFault(); }

}  // namespace testsupport
