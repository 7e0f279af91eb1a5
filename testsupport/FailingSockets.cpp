#include "testsupport/FailingSockets.h"

#include "platform/SocketHook.h"

namespace testsupport {

namespace {

int answer(platform_test::SocketCall call, void* pContext) {
    auto* pSelf = static_cast<FailingSockets*>(pContext);
    if (call == platform_test::SocketCall::Create) {
        ++pSelf->uCreates;
        return pSelf->nCreateError.load();
    }
    ++pSelf->uAccepts;
    return pSelf->nAcceptError.load();
}

}  // namespace

FailingSockets::FailingSockets() { platform_test::setSocketFault(&answer, this); }

FailingSockets::~FailingSockets() { platform_test::clearSocketFault(); }

}  // namespace testsupport
