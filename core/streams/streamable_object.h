#pragma once

#include <cstdint>

#include "core/text/core_class.h"

namespace pelrano {

class DataStream;

// A record that stores itself in a DataStream: `write` puts its fields in a fixed order and
// `read` takes them back in the same order, asking DataStream::currentVersion which fields the
// writer of the stream wrote. `classCode` names the record's class in object lists; each
// subclass has its own code, and the stream's createObject turns the code back into an object.
class StreamableObject : public CoreClass {
public:
    StreamableObject() = default;
    StreamableObject(const StreamableObject&) = default;
    StreamableObject& operator=(const StreamableObject&) = default;
    ~StreamableObject() override = default;

    virtual void write(DataStream& stream) const = 0;
    virtual void read(DataStream& stream) = 0;
    virtual std::uint16_t classCode() const = 0;
};

} // namespace pelrano
