#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

// What an entry's object is, as the maker of the entry tells it, so that a reader of many entries
// need not look at each object's class: kText a UString, kTable a HashTable, kList another
// List<CoreClass>; kUnknown when the maker did not say (the object's class tells).
enum class ObjectKind : std::uint8_t { kUnknown, kText, kTable, kList };

// A text as an entry keeps it until its object is made: `length` units, either bytes (each the
// unit U+0000 to U+00FF, as UString::assignLatin1 takes them) or UTF-16 units, none of them 0,
// and the text's tag.
struct KeptText {
    const unsigned char* bytes = nullptr; // null when the units are wide
    const char16_t* wide = nullptr;
    std::size_t length = 0;
    std::int32_t codePage = 0;
};

// One entry of a KeyObjectMap: a text key, an object (may be null) and whether the entry owns
// it, plus the flag set by every lookup that finds the entry. A derived entry may make its
// object when it is first asked for (deferObject); the object is the same for every caller.
// The key is a text that the derived entry keeps alive for it: its own copy (OwnKeyObject), or
// one that other entries may share (keys never change, so sharing one shows nothing to the
// map's users). T is a polymorphic class (CoreClass in practice). The entry knows its object's
// kind when its maker told it (kind).
//
// Threads: the const operations (key, object, kind, getText, getInt, getDouble, describe, used,
// setUsed) may run on any number of threads at once on one entry, without a lock. They change
// nothing of the entry but two things, each atomically: the used flag (written only when it
// changes), and a deferred object, made when first asked for by whichever threads ask before it
// is there and published once (compare and swap): every caller is handed the one published
// object, and a thread that made another deletes its own. Changing the object itself (through
// the pointer object() answers) is a write, as any change of the map.
template <class T> class KeyObject : public CoreClass {
public:
    KeyObject(const KeyObject&) = delete;
    KeyObject& operator=(const KeyObject&) = delete;
    ~KeyObject() override
    {
        if (m_owns) {
            const std::unique_ptr<T> owned(m_object.load(std::memory_order_acquire));
        }
    }

    // The CoreClass description, a copy of the key, then the object's own description.
    void describe(StringList& lines) const override
    {
        CoreClass::describe(lines);
        lines.append(*m_key);
        if (T* value = object())
            value->describe(lines);
    }

    const UString& key() const { return *m_key; }
    T* object() const
    {
        T* made = m_object.load(std::memory_order_acquire);
        if (made != nullptr || !m_deferred)
            return made;
        return settle();
    }
    bool ownsObject() const { return m_owns; }
    // The object's kind as the entry's maker told it; a deferred object is not made for it.
    ObjectKind kind() const { return static_cast<ObjectKind>(m_kind); }

    // With a text object (a UString), out receives a copy of it, text and tag as `out = text`
    // gives them, and the result is true; else out is cleared and the result is false. An
    // entry that keeps a text in another form until its object is asked for answers from
    // that form and does not make the object; nor does an entry whose kind is no text.
    bool getText(UString& out) const
    {
        KeptText kept;
        if (keptText(kept)) {
            // As `out = text` leaves an empty text: cleared, tag included.
            if (kept.bytes != nullptr)
                out.assignLatin1(kept.bytes, static_cast<std::int64_t>(kept.length));
            else
                out.assignWide(kept.wide, static_cast<std::int64_t>(kept.length));
            out.setCodePage(kept.length == 0 ? 0 : kept.codePage);
            return true;
        }
        const UString* text = textObject();
        if (text == nullptr) {
            out.clear();
            return false;
        }
        out = *text;
        return true;
    }

    // With a text object, out receives its toLong (getInt) or toDouble (getDouble) and the
    // result is true; else out is untouched and the result is false. As getText, a text kept in
    // another form is read from that form, without making the object.
    bool getInt(std::int32_t& out) const
    {
        return readNumber(
            out,
            [](const auto* units, std::size_t count, std::int32_t page) {
                return UString::longOf(units, count, page);
            },
            [](const UString& text) { return text.toLong(); });
    }
    bool getDouble(double& out) const
    {
        return readNumber(
            out,
            [](const auto* units, std::size_t count, std::int32_t page) {
                return UString::doubleOf(units, count, page);
            },
            [](const UString& text) { return text.toDouble(); });
    }

    // Set by every lookup that finds the entry; cleared by KeyObjectMap::clearUsedFlags.
    bool used() const { return m_used.load(std::memory_order_relaxed); }
    void setUsed(bool used) const
    {
        // Written only when it changes: lookups of an entry found before write nothing.
        if (m_used.load(std::memory_order_relaxed) != used)
            m_used.store(used, std::memory_order_relaxed);
    }

protected:
    // The derived entry keeps `key` alive (and unchanged) for as long as the entry lives; it
    // need not be made yet.
    KeyObject(const UString* key, T* object, bool ownsObject)
        : m_key(key), m_object(object), m_owns(ownsObject)
    {
    }

    // Called while the entry is made: its object is (or, deferred, will be) of this kind.
    void setKind(ObjectKind kind) { m_kind = static_cast<std::uint8_t>(kind) & 3U; }

    // For an entry made with a null object that it owns, called while it is made: its object
    // is made by makeObject when first asked for (object() or describe), and kept from then on.
    void deferObject() { m_deferred = true; }
    // The deferred object, new (null for none). Runs on the threads that ask for the object
    // before it is kept, possibly several at once: it reads what the entry keeps for it and
    // changes nothing but what madeObject allows. Null also when madeObject has run already.
    virtual T* makeObject() const { return nullptr; }
    // Called once, by the thread whose object is kept, after it is kept: a derived entry may let
    // go of what only makeObject needed, as far as a makeObject running at the same time on
    // another thread still finds what it reads (or answers null).
    virtual void madeObject() const {}
    // For a deferred entry whose object will be a text: out = the units of that text, which
    // stay in place while the entry lives, and true; false when the entry keeps none (getText
    // then makes the object). Runs on any number of threads at once; answers from what never
    // changes.
    virtual bool deferredText(KeptText& /*out*/) const { return false; }

private:
    // The text a deferred entry keeps while its object is not made.
    bool keptText(KeptText& out) const
    {
        return m_deferred && m_object.load(std::memory_order_acquire) == nullptr && deferredText(out);
    }

    // The object when it is a text (made when deferred), else null; by the kind where it is told.
    const UString* textObject() const
    {
        switch (kind()) {
        case ObjectKind::kText:
            return static_cast<const UString*>(object());
        case ObjectKind::kUnknown:
            return dynamic_cast<const UString*>(object());
        default:
            return nullptr;
        }
    }

    // A number of the text: from the kept units, or from the text object.
    template <class Number, class FromUnits, class FromText>
    bool readNumber(Number& out, FromUnits fromUnits, FromText fromText) const
    {
        KeptText kept;
        if (keptText(kept)) {
            out = kept.bytes != nullptr ? fromUnits(kept.bytes, kept.length, kept.codePage)
                                        : fromUnits(kept.wide, kept.length, kept.codePage);
            return true;
        }
        const UString* text = textObject();
        if (text == nullptr)
            return false;
        out = fromText(*text);
        return true;
    }

    T* settle() const
    {
        std::unique_ptr<T> made(makeObject());
        T* kept = nullptr;
        if (made == nullptr)
            return m_object.load(std::memory_order_acquire);
        if (!m_object.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            return kept; // made on another thread first: that one is kept, this one deleted
        madeObject();
        return made.release();
    }

    // Packed: a derived entry may use the room left behind the flags (four bytes on 64-bit
    // targets) for members of its own, as many entries may be kept at once. The flags of the
    // bit field are set while the entry is made and never change afterwards; the used flag,
    // which lookups set, has a byte of its own.
    const UString* m_key;
    mutable std::atomic<T*> m_object;
    bool m_owns : 1;
    bool m_deferred : 1 = false;
    std::uint8_t m_kind : 2 = 0;
    mutable std::atomic<bool> m_used{false};
};

// An entry under its own copy of the key, held inline: making one costs no allocation of its
// own for the key.
template <class T> class OwnKeyObject final : public KeyObject<T> {
public:
    OwnKeyObject(const UString& key, T* object, bool ownsObject)
        : KeyObject<T>(&m_ownKey, object, ownsObject), m_ownKey(key)
    {
    }

private:
    UString m_ownKey;
};

// Text keys mapped to owned objects, in insertion order, searched linearly by exact key (case
// matters; the first match wins). The map owns its entries and every entry made by put owns its
// object, so deleting the map deletes every object. Lookups remember which keys were asked for
// since the last clearUsedFlags.
template <class T> class KeyObjectMap : public CoreList<KeyObject<T>> {
public:
    using Entry = KeyObject<T>;
    using Base = CoreList<Entry>;
    using Base::get;

    KeyObjectMap() : Base(true, List<CoreClass>::kDefaultGrowthStep) {}

    void clearUsedFlags()
    {
        for (std::int32_t i = 0; i < this->count(); ++i)
            get(i)->setUsed(false);
    }

    // Clears out, then appends a copy of the key of every entry not looked up, in map order.
    void unusedKeys(StringList& out) const { collectKeys(out, false); }
    void usedKeys(StringList& out) const { collectKeys(out, true); }

    // Deletes the first entry with an equal key (and its object when owned), then appends the
    // entry, which the map takes over; a replaced key thus moves to the end. Returns the entry.
    Entry* put(std::unique_ptr<Entry> entry)
    {
        Entry* existing = findUnmarked(entry->key());
        return this->replaceWith(existing, std::move(entry));
    }

    // Stores object (which the map takes over, also when the put fails) under a copy of key;
    // returns object.
    T* put(const UString& key, T* object) { return adopt(key, std::unique_ptr<T>(object)); }
    T* put(const char* key, T* object) { return adopt(UString(key), std::unique_ptr<T>(object)); }
    T* adopt(const UString& key, std::unique_ptr<T> object)
    {
        std::unique_ptr<Entry> entry = std::make_unique<OwnKeyObject<T>>(key, object.get(), true);
        static_cast<void>(object.release()); // the entry owns it now
        return put(std::move(entry))->object();
    }

    // The first entry whose key equals key exactly, marked used; null when none.
    Entry* findEntry(const UString& key) const
    {
        Entry* entry = findUnmarked(key);
        if (entry != nullptr)
            entry->setUsed(true);
        return entry;
    }

    // The object stored under key (null when none or stored as null); the map keeps owning it.
    T* get(const UString& key) const
    {
        const Entry* entry = findEntry(key);
        return entry == nullptr ? nullptr : entry->object();
    }
    T* get(const char* key) const { return get(UString(key)); }

private:
    Entry* findUnmarked(const UString& key) const
    {
        for (std::int32_t i = 0; i < this->count(); ++i) {
            Entry* entry = get(i);
            if (entry->key().equals(key))
                return entry;
        }
        return nullptr;
    }

    void collectKeys(StringList& out, bool used) const
    {
        out.clear();
        for (std::int32_t i = 0; i < this->count(); ++i) {
            if (get(i)->used() == used)
                out.append(get(i)->key());
        }
    }
};

} // namespace pelrano
