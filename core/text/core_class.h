#pragma once

namespace pelrano {

class StringList;
class UString;

// Common root of the core library's classes and of most protocol, settings and model
// classes: deletable through a pointer to the root, able to describe its content as lines
// of text, and to turn that description into one text and an MD5 fingerprint. Lists
// describe themselves through their items, so a whole object tree fingerprints in one call.
class CoreClass {
public:
    CoreClass() = default;
    CoreClass(const CoreClass&) = default;
    CoreClass& operator=(const CoreClass&) = default;
    virtual ~CoreClass() = default;

    // Appends lines describing the object; the root appends nothing.
    virtual void describe(StringList& lines) const;

    // Puts the description into `out` as one text (lines in order, nothing between them;
    // sorted ascending in locale order, case significant, when `sorted`). Returns out.
    virtual UString& toString(UString& out, bool sorted) const;

    // Puts the lowercase hexadecimal MD5 of toString's text (its 8-bit form) into out.
    virtual UString& toMD5Hex(UString& out, bool sorted) const;
};

} // namespace pelrano
