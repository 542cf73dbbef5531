#pragma once

#include <memory>
#include <utility>

namespace pelrano {

class LifeWatch;

// The life of an object that a callback may outlive: one destroyed from inside a call it makes
// (a connection whose handler deletes it), or one whose posted task, timer or reply may arrive
// after it is gone. The object holds a LifeToken and ends it as the first step of its
// destruction (or lets the member's own destruction end it, when nothing its destructor runs
// may call back); code that calls out, or a callback that captured the object, takes a
// LifeWatch first and asks it before it touches the object again. A watch belongs to the one
// object it was taken from: a new object built at the same address later has a token of its
// own, and the old watch stays ended.
//
// Thread: the token is made and ended on the thread that owns the object (no lock); a watch may
// be copied on any thread (its count is atomic) and is asked on the owner's thread.
class LifeToken {
public:
    LifeToken() : m_token(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    // Ends the life: every watch taken of it answers ended from now on. Ending twice is harmless.
    void end() { m_token.reset(); }
    bool ended() const { return m_token == nullptr; }
    // A watch of this life; one taken after the end is ended at once.
    LifeWatch watch() const;

private:
    friend class LifeWatch;
    std::shared_ptr<const void> m_token;
};

// What a caller holds across a call that may destroy the object: it never touches the object,
// only the shared token, so it may be asked after the object is gone.
class LifeWatch {
public:
    // A watch of nothing: ended.
    LifeWatch() = default;
    explicit LifeWatch(const LifeToken& life) : m_token(life.m_token) {}

    bool ended() const { return m_token.expired(); }
    bool alive() const { return !ended(); }

private:
    std::weak_ptr<const void> m_token;
};

inline LifeWatch LifeToken::watch() const
{
    return LifeWatch(*this);
}

// An object's address kept with a watch of its life, for a callback that may outlive the
// object: get() is the object while it lives and null once it has gone (or after reset(), or
// when made empty).
template <class T> class WatchedPointer {
public:
    WatchedPointer() = default;
    WatchedPointer(T* object, LifeWatch life) : m_object(object), m_life(std::move(life)) {}

    T* get() const { return m_life.alive() ? m_object : nullptr; }
    // Lets go of the object: get() is null from now on.
    void reset() { *this = WatchedPointer(); }

private:
    T* m_object = nullptr;
    LifeWatch m_life;
};

} // namespace pelrano
