#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/inflater.h"
#include "core/text/app_exception.h"
#include "server/wire/envelope_core.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/peer_flags.h"

// The state of a compressed frame being inflated, shared by the reader's two ways of inflating
// it: on the loop a slice per pass, or on a worker a round at a time. Private to the reader.
namespace pelrano {

struct EnvelopeManager::Inflation {
    Inflation(std::int64_t maxOutput, std::int64_t xmlLength, std::int64_t maxBody, std::int64_t bodyMemory)
        : inflater(true, maxOutput), xmlLength(xmlLength), maxBody(maxBody), bodyMemory(bodyMemory)
    {
    }

    std::int64_t length() { return xml.length() + body->length(); }

    // What keepSlice did with the slice's bytes not kept yet.
    enum class Keep {
        // All kept.
        kept,
        // The body's share waits: in memory it would pass bodyMemory (the caller reserves more
        // or moves the body to a file, then keeps it).
        room,
        // The body would pass its bound.
        tooLarge,
    };
    // Inflates the next slice of at most `sliceBytes` from `compressed` (the frame's bytes, the
    // stream from `start` to `end`); `ended` is set once the stream is all inflated.
    void inflateSlice(DataSource& compressed, std::int64_t start, std::int64_t end, std::int64_t sliceBytes);
    // Shares the slice's bytes not kept yet out to the XML part (up to xmlLength) and the body.
    Keep keepSlice();
    // The slice's bytes that wait for the body (after keepSlice answered room).
    std::int64_t waitingBytes() { return slice.length() - sliceKept; }
    // The body moves to `file` (opened on the caller's thread); it grows there from now on.
    void moveBodyTo(std::unique_ptr<DataFileSource> file);

    Inflater inflater;
    const std::int64_t xmlLength;
    const std::int64_t maxBody;
    // The body bytes it may keep in memory before it needs a file (or more memory reserved).
    std::int64_t bodyMemory;
    bool ended = false;
    // One slice's output and how much of it was shared out.
    DataBuffer slice;
    std::int64_t sliceKept = 0;
    DataBuffer xml;
    // In memory while it fits the receive cache, then in a temporary file of its own, which a
    // handler that keeps the body can take over by rename.
    std::unique_ptr<DataSource> body = std::make_unique<DataBuffer>();
    DataFileSource* bodyFile = nullptr;
};

// A frame's XML part read on a worker: what the worker makes, which the loop thread looks at
// only once the worker is done.
struct EnvelopeManager::OffLoopRead {
    std::shared_ptr<UnpackedFrame> frame = std::make_shared<UnpackedFrame>();
    std::unique_ptr<EnvelopeCore> envelope;
    std::optional<AppException> error;
    // The peer's flags as the loop had them when the work was posted: reading sets its feature
    // letters here, taken over once the part is read.
    PeerFlags peer;
};

// A compressed frame inflated on a worker, a round at a time, and read there once inflated.
// The loop counts each round's bytes as the frame's own before it posts it (grant), and decides
// when a round ends whether the frame goes on. The worker touches nothing but this job; the
// loop touches it only between rounds, apart from `cancelled`.
struct EnvelopeManager::InflateJob {
    enum class Outcome {
        // The round used its grant, or the body needs more memory or a file.
        room,
        tooLarge,
        failed,
        // Inflated and read (read.error when reading failed).
        read,
        cancelled,
    };

    // The frame's bytes, its own copy or a view of its file (offsets as in the receive buffer).
    std::shared_ptr<DataSource> compressed;
    FrameHeader header;
    FrameMarks marks;
    std::int64_t xmlLength = 0;
    // The memory reserved to read the frame, before any body kept in memory.
    std::int64_t reading = 0;
    // The pass phrase of an enciphered XML part, copied on the loop; the body's bound.
    std::string cipherKey;
    std::int64_t maxBodyBytes = 0;
    std::unique_ptr<Inflation> inflation;
    // What inflation->length() may reach in this round.
    std::int64_t grant = 0;
    // Set on the loop when the conversation ends or drops the frame: the worker stops at its
    // next slice.
    std::atomic<bool> cancelled{false};
    std::uint64_t generation = 0;
    Outcome outcome = Outcome::room;
    // Why it failed: the inflater's error, or no memory (the loop words that).
    std::optional<AppException> error;
    bool outOfMemory = false;
    OffLoopRead read;
};

} // namespace pelrano
