#pragma once

#include <cstdint>

#include "core/bytes/data_collection.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"
#include "server/wire/frame_format.h"

namespace pelrano {

struct PeerFlags;

// What writing a frame needs of the conversation: the peer it goes to (text forms and whether
// it takes compression) and where temporary files come from.
struct FrameWriteContext {
    const PeerFlags& peer;
    const TempFileOpener& openTempFile;
};

// The root of every message of the envelope protocol: its type text, its envelope version
// and its body (the bytes after the XML part). Subclasses add their elements through the
// write and read hooks, and turn into one frame with `write` (layout in frame_format.h).
//
// The XML part: "<header>", "type" (UTF-8), "version" 1, "envVersion" 2, the subclass
// elements, "</header>"; no declaration, no white space between elements.
//
// An envelope belongs to one thread at a time. Bodies may be large files: they stay in
// file-backed parts and join an output by reference.
class EnvelopeCore : public CoreClass {
public:
    explicit EnvelopeCore(const char* type);
    ~EnvelopeCore() override = default;
    EnvelopeCore(const EnvelopeCore&) = delete;
    EnvelopeCore& operator=(const EnvelopeCore&) = delete;

    // Copies the version, then replaces the body by the other's parts (file parts shared).
    // The type and subclass fields stay.
    virtual void copyFrom(EnvelopeCore& other);
    // Empties the body, then appends the source (a file-backed source joins by reference).
    virtual void setBodyData(DataSource& source);
    DataCollection& getBodyData() { return m_body; }
    // Writes the body into a file at path and answers whether it did. A body that is one whole
    // temporary file (as the frame reader keeps a large body that arrived in pieces) is handed
    // over by renaming that file, which then stays when the envelope goes and the body reads it
    // at path; where the rename fails (another file system, or path already taken) the body is
    // copied as DataSource::saveToFile does, replacing what is at path.
    [[nodiscard]] bool saveBodyToFile(const UString& path);
    // True here; subclasses narrow it. The parser refuses an envelope for which it is false.
    virtual bool isValid() const { return true; }
    std::int32_t getVersion() const { return m_version; }
    void setVersion(std::int32_t version) { m_version = version; }
    void setType(const char* type) { m_type = type; }
    const UString& getType() const { return m_type; }

    // One element: start tag, the escaped text, end tag; the text in UTF-8 while the peer uses
    // UTF-8, else one byte per character. An empty text gives an empty element.
    static void writeString(DataSource& out, const char* name, const UString& text, const PeerFlags& peer);

    // Serialises the envelope as one frame into `out`, which is emptied first. Compresses only
    // when `compress` is set, the peer accepts compression, the body is below 30,000,000 bytes
    // and is no zip archive, and the frame fits the short form. With `encipher` the XML part is
    // enciphered; a cipher failure raises (nothing is written plain for a peer that asked for
    // the cipher). Failures of temporary files or of compression raise too; `out` then holds a
    // partial frame, which the caller discards.
    virtual void write(DataSource& out, bool compress, bool encipher, const FrameWriteContext& context);
    // The head of the frame `write` makes for this envelope and its body when it does not
    // compress (length words, XML length, cipher mark, XML part), padded to exactly `headBytes`
    // bytes, so that the body can lie at that offset of a file written before the head: spaces
    // after the XML part's root element fill the room (before enciphering; the enciphered room
    // must then be whole cipher blocks). False, with `out` emptied, when `write` would compress,
    // the frame needs the long form or the XML part does not fit; a cipher failure raises.
    [[nodiscard]] bool writePaddedHead(DataSource& out, bool compress, bool encipher, const PeerFlags& peer,
                                       std::int64_t headBytes);
    // The XML part alone.
    void writeHeader(DataSource& out, const PeerFlags& peer);
    // Hook for the subclass elements; nothing here.
    virtual void writeElements(DataSource& out, const PeerFlags& peer);
    // Takes "version" and "envVersion" (the version becomes the larger of its value and the
    // text's leading number) and answers true; false for every other name.
    virtual bool readElement(const UString& name, const UString& text);
    // Hooks called at each start and end tag; nothing here.
    virtual void startElement(const UString& name, const UString& tag);
    virtual void endElement(const UString& name);

    // The conversation whose flags the reader updates (feature letters); set by the parser
    // for the time of a parse, null otherwise.
    void setReadingPeer(PeerFlags* peer) { m_readingPeer = peer; }
    PeerFlags* readingPeer() const { return m_readingPeer; }

private:
    // Whether `write` compresses a frame of `total` bytes (the short form) with this body.
    bool compresses(bool compress, const PeerFlags& peer, std::int64_t total);

    DataCollection m_body;
    std::int32_t m_version = 0;
    UString m_type;
    PeerFlags* m_readingPeer = nullptr;
};

} // namespace pelrano
