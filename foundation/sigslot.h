#pragma once
// Typed signals and slots. A signal carries one payload type and owns its connections; a connection
// binds one receiver object (derived from has_slots) to one of its member functions. Emitting calls
// every connected slot at once, in connection order, on the emitting thread; nothing is queued.
// Whichever side is destroyed first removes the connections between the two.
//
// Every signal and every receiver holds a recursive lock, so a slot may connect, emit, or set timers
// while the emitting signal's lock is held by the same thread. A slot must not cause a connection of
// the emitting signal to be removed (destroying a connected receiver or the signal itself): the walk
// holds the next connection. Such work goes to a 0 ms timer.

#include "platform/Kernel.h"

#include <iterator>
#include <list>
#include <set>

namespace sigslot {

// Lock policy: one recursive lock per object.
class multi_threaded_local {
public:
    multi_threaded_local() { InitializeCriticalSection(&csLock); }
    // Each object gets a lock of its own; the lock itself is never copied.
    multi_threaded_local(const multi_threaded_local&) { InitializeCriticalSection(&csLock); }
    multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
    virtual ~multi_threaded_local() { DeleteCriticalSection(&csLock); }
    virtual void enterLock() { EnterCriticalSection(&csLock); }
    virtual void leaveLock() { LeaveCriticalSection(&csLock); }

private:
    CRITICAL_SECTION csLock;
};

// Scope lock over a policy object it does not own.
template <class mt_policy = multi_threaded_local>
class lock_holder {
public:
    explicit lock_holder(mt_policy* pLockIn) : pLock(pLockIn) { pLock->enterLock(); }
    ~lock_holder() { pLock->leaveLock(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

private:
    mt_policy* pLock;
};

template <class mt_policy>
class has_slots;

// The payload-independent signal base through which receivers hold their senders.
template <class mt_policy = multi_threaded_local>
class _signal_base : public mt_policy {
public:
    virtual void detachReceiver(has_slots<mt_policy>* pReceiver) = 0;
    virtual void copyReceiver(const has_slots<mt_policy>* pOld, has_slots<mt_policy>* pNew) = 0;
};

// The receiver base. Remembers (without owning) each signal that has at least one connection to it.
template <class mt_policy = multi_threaded_local>
class has_slots : public mt_policy {
public:
    has_slots() = default;
    // Connections are not copied with the receiver: a copy starts without senders.
    has_slots(const has_slots&) : mt_policy() {}
    has_slots& operator=(const has_slots&) = delete;
    ~has_slots() override { disconnectAllSenders(); }

    void addSender(_signal_base<mt_policy>* pSender) {
        lock_holder<mt_policy> lock(this);
        setSenders.insert(pSender);
    }
    void removeSender(_signal_base<mt_policy>* pSender) {
        lock_holder<mt_policy> lock(this);
        setSenders.erase(pSender);
    }
    // Detaches this receiver from every signal; it stays usable and may be connected again.
    void disconnectAllSenders() {
        lock_holder<mt_policy> lock(this);
        for (_signal_base<mt_policy>* pSender : setSenders) pSender->detachReceiver(this);
        setSenders.clear();
    }

private:
    std::set<_signal_base<mt_policy>*> setSenders;
};

template <class arg1_type, class mt_policy = multi_threaded_local>
class _connection_base1 {
public:
    virtual ~_connection_base1() = default;
    virtual has_slots<mt_policy>* getReceiver() const = 0;
    virtual void invoke(arg1_type arg) = 0;
    virtual _connection_base1* cloneConnection() const = 0;
    virtual _connection_base1* cloneForReceiver(has_slots<mt_policy>* pNewReceiver) const = 0;
};

template <class dest_type, class arg1_type, class mt_policy = multi_threaded_local>
class _connection1 : public _connection_base1<arg1_type, mt_policy> {
public:
    using Slot = void (dest_type::*)(arg1_type);

    _connection1(dest_type* pReceiverIn, Slot pfnSlotIn) : pReceiver(pReceiverIn), pfnSlot(pfnSlotIn) {}

    has_slots<mt_policy>* getReceiver() const override { return pReceiver; }
    void invoke(arg1_type arg) override { (pReceiver->*pfnSlot)(arg); }
    _connection_base1<arg1_type, mt_policy>* cloneConnection() const override {
        return new _connection1(pReceiver, pfnSlot);
    }
    _connection_base1<arg1_type, mt_policy>* cloneForReceiver(has_slots<mt_policy>* pNewReceiver) const override {
        return new _connection1(static_cast<dest_type*>(pNewReceiver), pfnSlot);
    }

private:
    dest_type* pReceiver;
    Slot pfnSlot;
};

template <class arg1_type, class mt_policy = multi_threaded_local>
class _signal_base1 : public _signal_base<mt_policy> {
public:
    _signal_base1() = default;
    _signal_base1(const _signal_base1&) = delete;
    _signal_base1& operator=(const _signal_base1&) = delete;
    ~_signal_base1() override { disconnectAllReceivers(); }

    // Drops every connection; the signal stays usable.
    void disconnectAllReceivers() {
        lock_holder<mt_policy> lock(this);
        for (_connection_base1<arg1_type, mt_policy>* pConn : listConnections) {
            pConn->getReceiver()->removeSender(this);
            delete pConn;
        }
        listConnections.clear();
    }

    void detachReceiver(has_slots<mt_policy>* pReceiver) override {
        lock_holder<mt_policy> lock(this);
        for (auto it = listConnections.begin(); it != listConnections.end();) {
            auto next = std::next(it);
            if ((*it)->getReceiver() == pReceiver) {
                delete *it;
                listConnections.erase(it);
            }
            it = next;
        }
    }

    // Appends, for every connection to pOld, one to pNew with the same member. The caller adds this
    // signal to pNew's senders. pOld and pNew must differ.
    void copyReceiver(const has_slots<mt_policy>* pOld, has_slots<mt_policy>* pNew) override {
        lock_holder<mt_policy> lock(this);
        for (auto it = listConnections.begin(); it != listConnections.end(); ++it) {
            if ((*it)->getReceiver() == pOld) listConnections.push_back((*it)->cloneForReceiver(pNew));
        }
    }

protected:
    std::list<_connection_base1<arg1_type, mt_policy>*> listConnections;
};

template <class arg1_type, class mt_policy = multi_threaded_local>
class signal1 : public _signal_base1<arg1_type, mt_policy> {
public:
    // Adds one connection at the end of the emission order; a doubled connection runs twice.
    template <class dest_type>
    void connectSlot(dest_type* pReceiver, void (dest_type::*pfnSlot)(arg1_type)) {
        lock_holder<mt_policy> lock(this);
        this->listConnections.push_back(new _connection1<dest_type, arg1_type, mt_policy>(pReceiver, pfnSlot));
        pReceiver->addSender(this);
    }

    // Calls every slot with its own copy of the payload. The successor of each connection is read
    // before its slot runs, so a connection appended by the slot of the last one waits for the next
    // emission.
    void fire(arg1_type arg) {
        lock_holder<mt_policy> lock(this);
        auto& list = this->listConnections;
        for (auto it = list.begin(); it != list.end();) {
            auto next = std::next(it);
            (*it)->invoke(arg);
            it = next;
        }
    }
};

}  // namespace sigslot
