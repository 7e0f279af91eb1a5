/*
 * Implements the recording fakes: each notification appends one Event in call order, then answers
 * with its hook's result when a hook is set, else with the fixed answer field. The query methods
 * only scan the events vector and copy or join what matches, so they may be called at any point
 * between passes of the socket layer.
 */
#include "testsupport/RecordingNotify.h"

namespace testsupport {

bool RecordingServerNotify::onClientConnected(nproc::SSrvConnected* p) {
    // A Connected event keeps the peer's IP text in strData and its port in uValue.
    events.push_back({Kind::Connected, p->uId, p->strIp, p->uPort});
    return connectedHook ? connectedHook(p) : bConnectedAnswer;
}

bool RecordingServerNotify::onClientData(nproc::SSrvData* p) {
    // Exactly uLength bytes are copied from pData, so data with zero bytes inside is kept whole.
    events.push_back({Kind::Data, p->uId, std::string(p->pData, p->uLength), 0});
    return dataHook ? dataHook(p) : bDataAnswer;
}

bool RecordingServerNotify::onClientIdle(nproc::SSrvIdle* p) {
    events.push_back({Kind::Idle, p->uId, {}, 0});
    return idleHook ? idleHook(p) : bIdleAnswer;
}

bool RecordingServerNotify::onClientWritable(nproc::SSrvWritable* p) {
    // uValue holds the uMaxBytes the socket layer offered.
    events.push_back({Kind::Writable, p->uId, {}, p->uMaxBytes});
    return writableHook ? writableHook(p) : bWritableAnswer;
}

// Closed has no answer to give, so only the event is kept.
void RecordingServerNotify::onClientClosed(unsigned uId) { events.push_back({Kind::Closed, uId, {}, 0}); }

// There is no hook for this notification; bEndedAnswer is always the answer.
bool RecordingServerNotify::onClientEnded(nproc::SSrvEnded* p) {
    events.push_back({Kind::Ended, p->uId, {}, 0});
    return bEndedAnswer;
}

std::vector<RecordingServerNotify::Event> RecordingServerNotify::eventsOf(Kind kind) const {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

// Joins only the Data events of that one client, in arrival order; other clients' bytes in between
// are skipped.
std::string RecordingServerNotify::dataOf(unsigned uId) const {
    std::string s;
    for (const Event& e : events)
        if (e.kind == Kind::Data && e.uId == uId) s += e.strData;
    return s;
}

std::string RecordingServerNotify::trace() const {
    std::string s;
    // The letter is picked by the enum's position in "CDIWXE", so Kind must keep that order: a
    // connect, two data and a close give "CDDX".
    for (const Event& e : events) s += "CDIWXE"[static_cast<int>(e.kind)];
    return s;
}

bool RecordingClientNotify::onConnected(nproc::SConnConnected* p) {
    events.push_back({Kind::Connected, {}, p->bConnected, p->pUser});
    return connectedHook ? connectedHook(p) : bConnectedAnswer;
}

bool RecordingClientNotify::onData(nproc::SConnData* p) {
    events.push_back({Kind::Data, std::string(p->pData, p->uLength), false, p->pUser});
    return dataHook ? dataHook(p) : bDataAnswer;
}

bool RecordingClientNotify::onIdle(nproc::SConnIdle* p) {
    events.push_back({Kind::Idle, {}, false, p->pUser});
    return idleHook ? idleHook(p) : bIdleAnswer;
}

void RecordingClientNotify::onClosed(nproc::SConnClosed* p) { events.push_back({Kind::Closed, {}, false, p->pUser}); }

std::string RecordingClientNotify::dataReceived() const {
    std::string s;
    for (const Event& e : events)
        if (e.kind == Kind::Data) s += e.strData;
    return s;
}

std::string RecordingClientNotify::trace() const {
    std::string s;
    for (const Event& e : events) {
        switch (e.kind) {
            // A failed connect is still a Connected event, with bConnected false, and shows as F.
            case Kind::Connected: s += e.bConnected ? 'C' : 'F'; break;
            case Kind::Data: s += 'D'; break;
            case Kind::Idle: s += 'I'; break;
            case Kind::Closed: s += 'X'; break;
        }
    }
    return s;
}

// Text and level must both match; count below ignores the level.
bool RecordingPrinter::has(const std::string& strText, unsigned uLevel) const {
    for (const Line& l : lines)
        if (l.strText == strText && l.uLevel == uLevel) return true;
    return false;
}

std::size_t RecordingPrinter::count(const std::string& strText) const {
    std::size_t n = 0;
    for (const Line& l : lines) n += l.strText == strText ? 1 : 0;
    return n;
}

}  // namespace testsupport
