#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataSource;
class HashTable;

// Reads the first JSON object of a text into a HashTable: the small reader for the replies of
// OAuth token endpoints and of mail servers that report failures as JSON. It validates
// nothing; characters that fit none of its rules are skipped.
//
// Members are stored under their decoded names (a later member replaces an earlier one of the
// same name):
// - a string: a UString of its decoded text (every JSON escape, \u escapes and surrogate pairs
//   included; characters outside ASCII as they came). An unknown escape or a raw control
//   character ends the text there (what came before is kept);
// - a bare token (numbers, true, false, null): a UString of the run of letters, digits and
//   "+", "-", "." starting at a letter, digit or "-", so "-1.5e+3" is kept whole;
// - an object: a nested HashTable;
// - an array: a List<CoreClass> owning its items, UStrings for strings and tokens and
//   HashTables for objects. An array inside an array is not kept: the inner array replaces the
//   outer one, and what follows it up to the end of the member is skipped.
// Objects may nest kMaxDepth deep (arrays holding objects count as one level per object); a
// deeper one raises AppException kErrUnexpected "JSON nesting too deep" and leaves the table
// holding what was read before. The work is linear in the text.
//
// A buffer's bytes are read as they are, without a decoded copy of the whole text, with the
// same results as reading the text its bytes decode to (UString's detection: a byte-order mark
// or UTF-8, else one character per byte; a 0 byte ends the text).
//
// The members of the object read get their names at once; their values are walked past (the
// nesting checked) and made whole when an entry's object is first asked for (a getter,
// get(i)->object(), describe), from the reader's copy of the text, which the table keeps until
// then. The value is the same, and stays the same object, whenever it is made. A caller that
// reads every value asks for kDuringRead instead: every value is made in the one pass over the
// text, and no copy of the text is kept; the values, the failures and what the table holds after
// one are the same. A text member read whole (every one during the read; in a value made when
// asked for, when it is made) keeps its text in its entry until the text's object is asked for:
// getText copies it, and getInt and getDouble read its number, without making the object. Every
// entry of a read tells what its value is (KeyObject::kind), so a reader of every value need not
// look at each value's class. The entries of one read under the same name share one key (a
// UString that never changes, whose 8-bit forms are fixed when it is made): a pointer from a
// key's toMultiByte stays valid and the same while its entries live.
//
// Threads, in both modes: any number of threads may read the tables and lists of one read at
// once without a lock, every value of every depth, through the getters by key, get(i), the
// entries' key, getText, object and describe, and the lists' items. Such reads change nothing a
// reader can see: a lookup sets its entry's used flag (atomically, once), and a value made when
// first asked for is made by the threads that ask before it is kept and published once
// (KeyObject), so every thread is handed the same object. A text value's own 8-bit form is made
// inside it (UString), so threads that convert one text object themselves need a lock, or a copy
// each (getText gives one). Changing a table, a list or a value a getter handed out is a write:
// it needs the caller's lock against every reader, as any table does. The tables, lists, entries and
// texts a read makes come from the blocks of a JSONArena: they are deleted as any others, and a value kept
// after the rest is deleted keeps its block (at most 120 KiB) allocated. A parser holds no state; any thread,
// one call at a time per table.
class JSONParser : public CoreClass {
public:
    static constexpr std::int32_t kMaxDepth = 64;

    // When the values of the members of the object read are made.
    enum class Values {
        kWhenAskedFor, // the members' values when their entry's object is first asked for
        kDuringRead,   // every value during the read
    };

    // Runs parseObject from just after the first "{" of the text; false (table unchanged) when
    // there is none. True when the table holds anything afterwards (it is not emptied first).
    bool parse(HashTable& out, const UString& text, Values values = Values::kWhenAskedFor) const;
    // The source's whole content, read with byte-order-mark and UTF-8 detection, as above.
    bool parse(HashTable& out, DataSource& source, Values values = Values::kWhenAskedFor) const;
    // Reads the members of one object from `pos` (just after its "{") up to its "}" or the end
    // of the text, leaving `pos` just after that "}" (or at the end).
    void parseObject(HashTable& out, const UString& text, std::int64_t& pos,
                     Values values = Values::kWhenAskedFor) const;
};

} // namespace pelrano
