/* pb::Ref<T>: the intrusive reference holder for C++ function bodies. It releases in its
   destructor, so early returns and error paths cannot leak. */
#pragma once

#include <type_traits>
#include <utility>

#include "pb/runtime/pb_obj.h"

namespace pb {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}

    /* Takes over a reference the caller owns (a Create result). */
    static Ref adopt(T *p) { return Ref(p); }
    /* Takes one more reference to a borrowed pointer. */
    static Ref retain(T *p)
    {
        if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
        return Ref(p);
    }

    Ref(const Ref &o) : p_(o.p_)
    {
        if (p_) pbObjRetain(obj());
    }
    Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref &operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref()
    {
        if (p_) pbObjRelease(obj());
    }

    /* The pointer, borrowed: no implicit conversion, so `return ref;` from a raw-pointer function
       and `pbXRelease(ref)` do not compile. */
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    /* The slot itself, for the copy-on-write functions that replace the caller's pointer. */
    T **ptr() { return &p_; }

    /* Hands the reference out (to a caller that returns it). */
    [[nodiscard]] T *release() { return std::exchange(p_, nullptr); }

    /* Replaces the held reference by an adopted one. */
    void reset(T *adopted = nullptr) { Ref(adopted).swap(*this); }
    void swap(Ref &o) noexcept { std::swap(p_, o.p_); }

    pbObj *obj() const { return reinterpret_cast<pbObj *>(p_); }

private:
    explicit Ref(T *p) : p_(p) {}
    T *p_ = nullptr;
};

template <class T>
Ref<T> adopt(T *p)
{
    return Ref<T>::adopt(p);
}

template <class T>
Ref<T> retain(T *p)
{
    return Ref<T>::retain(p);
}

/* The two ownership steps of slots that outlive a function body (fields, the caller's variable of a
   copy-on-write editor, start-up globals). */

/* Whether others hold references to obj as well. */
template <class T>
bool isShared(T *obj)
{
    return PB___RETAIN_COUNT_VALUE(reinterpret_cast<pbObj *>(obj)->retainCount) > 1;
}

/* Release the old, store the new: puts an adopted reference (or null) into *slot, then releases what
   the slot held. Storing first keeps the slot valid while the old object's free function runs, and
   storing the object the slot already holds (retained once more) is safe. */
template <class T>
void replace(T **slot, std::type_identity_t<T> *adopted)
{
    T *old = std::exchange(*slot, adopted);
    if (old) pbObjRelease(reinterpret_cast<pbObj *>(old));
}

/* Copy-on-write: before an edit, a shared *slot is replaced by copy(*slot) (a new reference), so the
   edit changes the caller's own object and no one else's. Returns the private object.
   pb::makePrivate(en, pbEnumCreateFrom); */
template <class T, class Copy>
T *makePrivate(T **slot, Copy copy)
{
    if (isShared(*slot)) replace(slot, static_cast<T *>(copy(*slot)));
    return *slot;
}

/* The object in *slot, made by make (a new reference) the first time: a slot filled lazily may be
   asked on several threads at once; one made object wins, the others are released. Borrowed. */
template <class T, class Make>
T *madeOnce(T **slot, Make make)
{
    T *found = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (found) return found;
    T *made = make();
    if (__atomic_compare_exchange_n(slot, &found, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
    pbObjRelease(reinterpret_cast<pbObj *>(made));
    return found;
}

}  // namespace pb
