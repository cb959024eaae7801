/* pb::Closure: a record's hold on the object its creator's functions are called with (a peer's or
   a stream's closure, a handle's implementation). The record takes it when it is made; its free
   function halts the creator's side once, then lets the object go. */
#pragma once

#include <atomic>
#include <utility>

#include "pb/runtime/pb_ref.h"

namespace pb {

/* A field of an object made by the sort's create, which zeroes it: all zero is an empty hold, so a
   record whose creation stopped early frees cleanly. Halt, when set, is called with the object
   (which may be null) before the release. */
template <class T = pbObj, class Halt = void (*)(T *)>
struct Closure {
    T *object;
    Halt haltFunc;

    /* At the record's creation: another reference to a borrowed object (null allowed). */
    void retain(T *borrowed, Halt halt = nullptr)
    {
        object = pb::retain(borrowed).release();
        haltFunc = halt;
    }
    /* At the record's creation: takes over a new reference. */
    void adopt(T *created, Halt halt = nullptr)
    {
        object = created;
        haltFunc = halt;
    }

    T *get() const { return object; }

    /* One of the creator's functions, with the object first. */
    template <class Func, class... Args>
    decltype(auto) call(Func func, Args &&...args) const
    {
        return func(object, std::forward<Args>(args)...);
    }

    /* The first call takes the halt function, so a halt that two threads reach runs once. */
    void halt()
    {
        if (Halt h = std::atomic_ref<Halt>(haltFunc).exchange(nullptr, std::memory_order_acq_rel)) h(object);
    }

    /* For the record's free function: halts first, so the creator's side stops while the object
       still exists, then releases; the hold is empty afterwards. */
    void clear()
    {
        halt();
        replace(&object, nullptr);
    }
};

template <class>
struct ClosureRecord;
template <class Record, class Hold>
struct ClosureRecord<Hold Record::*> {
    using Type = Record;
};

/* The free function of a record whose only reference is its hold:
   PB_TYPE_DEFINE(in, IN_X_PEER, inXPeer, inXPeer, pb::closureFree<&inXPeer::closure>, nullptr, nullptr); */
template <auto Hold>
void closureFree(pbObj *obj)
{
    (reinterpret_cast<typename ClosureRecord<decltype(Hold)>::Type *>(obj)->*Hold).clear();
}

}  // namespace pb
