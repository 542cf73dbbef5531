#pragma once

#include <memory>

namespace pelrano {

class LifeWatch;

// The life of an object that may be destroyed from inside a call it makes (a connection whose
// handler deletes it). The object holds a LifeToken and ends it as the first step of its
// destruction; code that calls out takes a LifeWatch first and asks it afterwards, before it
// touches the object again. A watch belongs to the one object it was taken from: a new object
// built at the same address later has a token of its own, and the old watch stays ended.
//
// Thread: the thread that owns the object (no lock).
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

} // namespace pelrano
