#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// One printer of a remote server as the client side knows it: the name the server lists
// (matched exactly, case-sensitively), when it was last used (absolute time, seconds since
// 2001), its flag word and the credentials that print requests to it carry.
//
// Flags: 0x2 the printer needs authentication, 0x4 the client may save the password for it,
// 0x1 a mark of the owner.
//
// Stream form (class code 101): the name, then the last-used time. Credentials are never
// stored; a copy does not carry them either. A plain value; main thread.
class PrinterInfo : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 101;
    static constexpr std::int16_t kMarkFlag = 0x1;
    static constexpr std::int16_t kNeedsAuthFlag = 0x2;
    static constexpr std::int16_t kCanSavePasswordFlag = 0x4;

    PrinterInfo() = default;
    explicit PrinterInfo(const UString& printerName) : name(printerName) {}
    // Name, last-used time and flags; the copy's credentials are empty.
    PrinterInfo(const PrinterInfo& other);
    PrinterInfo& operator=(const PrinterInfo&) = delete;
    ~PrinterInfo() override = default;

    bool hasFlag(std::int16_t mask) const { return (flags & mask) != 0; }
    void setFlag(std::int16_t bit, bool on);
    // The part of the name before its first "~"; the whole name when it holds none or that part
    // is empty. Writes it into out and returns out.
    UString& getDisplayName(UString& out) const;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    // The last-used time becomes now.
    void touch();
    void setLastUsed(double time) { lastUsed = time; }
    double getLastUsed() const { return lastUsed; }

    UString name;
    double lastUsed = 0;
    std::int16_t flags = 0;
    UString userName;
    UString password;
};

} // namespace pelrano
