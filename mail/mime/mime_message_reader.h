#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pelrano {

class CMIMEMessage;
class MimePartCutter;

// Fills a CMIMEMessage from MIME text that arrives in pieces (from a socket, a file read in
// blocks): whatever the pieces, the message ends as CMIMEMessage::parse makes it of the whole
// text. The header is read as soon as its empty line has come; a top-level part is parsed as
// soon as the delimiter line after it has come, and the bytes before it are let go, so a
// multipart message never needs to be held whole. Text in UTF-16 or UTF-32 (a byte-order mark)
// is held whole and read at finish.
//
// Errors: append and finish raise what CMIMEMessage::parse raises (the head limits as
// AppException kErrInvalidHeader); the message then holds what was read before. One thread at a
// time; the message outlives the reader and is not touched by others meanwhile.
class MimeMessageReader {
public:
    // message: empty (newly made).
    explicit MimeMessageReader(CMIMEMessage& message);
    ~MimeMessageReader();
    MimeMessageReader(const MimeMessageReader&) = delete;
    MimeMessageReader& operator=(const MimeMessageReader&) = delete;

    void append(const char* bytes, std::int64_t length);
    // The text is complete: the rest is read. Appending afterwards is ignored.
    void finish();

    // The bytes of text the reader holds (not yet let go).
    std::int64_t heldBytes() const { return static_cast<std::int64_t>(m_text.size()); }
    // Whether the message's header is read (its fields can be looked at).
    bool headerRead() const
    {
        return m_stage != Stage::Start && m_stage != Stage::Head && m_stage != Stage::Whole;
    }

private:
    enum class Stage { Start, Head, Whole, Body, Parts, Done };

    void step(bool complete);
    bool readHead(bool complete);
    void cutParts(bool complete);

    CMIMEMessage& m_message;
    Stage m_stage = Stage::Start;
    // The text not yet let go (from the start of the head, or of the part in progress).
    std::string m_text;
    // Head: how far the search for its end has gone.
    std::int64_t m_headScanned = 0;
    // Parts: the first NUL byte, where the walk over the lines ends (-1: none yet).
    std::int64_t m_nul = -1;
    std::unique_ptr<MimePartCutter> m_cutter;
};

} // namespace pelrano
