#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

class DataBuffer;
class DataSource;

// The first offset of text (its 8-bit bytes; with ignoreCase in either letter case, as
// DataSource::offsetIgnoreCase compares) in data within [from, to), to -1 meaning the end; -1
// when absent. The data is read block by block, so a reply of any length is searched (the
// source's own searches stop at 2 GiB) in time linear in the range.
std::int64_t findInSource(DataSource& data, const char* text, std::int64_t from, std::int64_t to,
                          bool ignoreCase = false);

// Completion checkers decide whether the bytes received so far for one reply form the whole
// reply. Checkers are chained: a chain answers true as soon as one checker, asked from the head
// on, finds its own rule satisfied (so the normal end of a reply can be combined with an error
// reply or a server that is going away).
//
// Every call gets the whole reply so far, from its first byte. A checker remembers how far it
// has looked and only reads the bytes that arrived since (plus a few bytes at the start of the
// last line), so feeding a reply in any number of pieces costs time linear in its size. The
// answer depends only on the bytes so far, never on how they were split into calls. A data
// source that is a different object than in the previous call, or shorter than it was, starts a
// new examination; a chain therefore serves one reply (users build one per command) and the data
// must only grow between calls.
//
// Lines end with CR LF; the CR LF is not part of the line. The last line is the run of bytes
// between the CR LF before the data's final CR LF (or the start) and that final CR LF. A lone LF
// is an ordinary byte for the last-line rules. Patterns are compared byte by byte, case-sensitive,
// on the 8-bit form of the text given to the constructor.
//
// Ownership: a checker owns the rest of its chain (`next`); the head belongs to its user.
// Thread: the thread receiving the reply; no locks.
class DataCompletionChecker {
public:
    DataCompletionChecker() = default;
    DataCompletionChecker(const DataCompletionChecker&) = delete;
    DataCompletionChecker& operator=(const DataCompletionChecker&) = delete;
    virtual ~DataCompletionChecker();

    // Replaces the rest of the chain (the old rest is destroyed); null cuts the chain. Returns
    // the new next checker.
    virtual DataCompletionChecker* setNext(std::unique_ptr<DataCompletionChecker> next);
    // Attaches the checker at the end of the chain.
    virtual void appendChecker(std::unique_ptr<DataCompletionChecker> checker);
    // Base rule: the answer of the rest of the chain; false at its end.
    virtual bool isComplete(DataSource& data);
    // Whether a checker of the chain waits for the connection's end to complete its reply.
    virtual bool isWaitingForClose() const;
    // Tells every checker of the chain that the connection has ended.
    virtual void setConnectionClosed(bool closed);

    // The length of the message found complete by the last isComplete, when the rule knows
    // where it ends before the data's end (bytes after it belong to the next message); -1 when
    // the whole data is the message.
    virtual std::int64_t completedLength() const;

    DataCompletionChecker* getNext() const { return m_next.get(); }

protected:
    bool restOfChainComplete(DataSource& data) { return DataCompletionChecker::isComplete(data); }

private:
    std::unique_ptr<DataCompletionChecker> m_next;
};

// The base of the line checkers: keeps the incremental scan of the reply (count of LF bytes,
// the last two CR LF positions) that the rules below read.
class CRLFTerminatedCompletionChecker : public DataCompletionChecker {
public:
    // The data holds at least 2 bytes and ends with CR LF.
    virtual bool endsWithCRLF(DataSource& data);
    // line := the last line when the data ends with CR LF, holds at least minimumLength + 2
    // bytes and the line is at least minimumLength bytes long (true); else line is empty (false).
    virtual bool getLastLine(DataBuffer& line, DataSource& data, std::int64_t minimumLength);

protected:
    // Brings the scan up to the end of the data (starting over for new data).
    void scan(DataSource& data);
    // Start and length of the last line; false unless the data ends with CR LF.
    bool lastLineRange(DataSource& data, std::int64_t& start, std::int64_t& length);
    // Whether the last line (at least `minimumLength` bytes) starts with the bytes; reads only
    // as many bytes of it as the longest comparison needs.
    std::string lastLineHead(DataSource& data, std::int64_t headLength, std::int64_t& lineLength);
    // Called with every newly scanned run of bytes and its offset (after the base bookkeeping).
    virtual void scanBytes(const char* bytes, std::int64_t count, std::int64_t offset);
    // Called when the scan starts over.
    virtual void resetScan() {}

    std::int64_t m_lfCount = 0;
    std::int64_t m_scanned = 0;

private:
    const DataSource* m_source = nullptr;
    char m_lastByte = 0;
    std::int64_t m_lastCRLF = -1;
    std::int64_t m_previousCRLF = -1;
};

// Complete when the last line equals the text ("." ends a POP multi-line reply).
class FindLastLineCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit FindLastLineCompletionChecker(const char* text);
    bool isComplete(DataSource& data) override;
    // The own rule, else the rest of the chain.
    virtual bool lastLineMatches(DataSource& data);

private:
    UString m_text;
    std::string m_textBytes;
    std::int64_t m_textLength;
};

// Complete when the last line starts with the prefix ("* BYE").
class FindLastLineStartsWithCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit FindLastLineStartsWithCompletionChecker(const char* prefix);
    bool isComplete(DataSource& data) override;

private:
    UString m_prefix;
    std::string m_prefixBytes;
    std::int64_t m_prefixLength;
};

// Complete when the last line is at least as long as the longest prefix and starts with none of
// the prefixes: the end of a multi-line reply whose continuation lines carry a prefix ("250-").
class FindDifferentLastLineCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit FindDifferentLastLineCompletionChecker(const char* prefix);
    bool isComplete(DataSource& data) override;
    virtual void addPrefix(const char* prefix);

private:
    std::vector<std::string> m_prefixes;
    std::int64_t m_longestPrefixLength = 0;
};

// Complete when the data ends with CR LF and holds at least `lineCount` LF bytes (every LF
// counts, also one without a CR before it).
class MultiLineCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit MultiLineCompletionChecker(std::int32_t lineCount);
    bool isComplete(DataSource& data) override;

private:
    std::int32_t m_lineCount;
};

// Complete as soon as the data ends with CR LF.
class SingleLineCompletionChecker : public MultiLineCompletionChecker {
public:
    SingleLineCompletionChecker() : MultiLineCompletionChecker(1) {}
};

// Complete when the data ends with CR LF and a line starting with the prefix begins before the
// data's final CR LF ("+" of an IMAP continuation). An empty prefix never matches.
class LineStartsWithCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit LineStartsWithCompletionChecker(const char* prefix);
    bool isComplete(DataSource& data) override;

protected:
    void scanBytes(const char* bytes, std::int64_t count, std::int64_t offset) override;
    void resetScan() override;

private:
    UString m_prefix;
    std::string m_prefixBytes;
    // Line starts whose match of the prefix is still in progress: start offset, bytes matched.
    std::vector<std::pair<std::int64_t, std::size_t>> m_candidates;
    std::int64_t m_firstHit = -1;
    bool m_previousByteWasLF = false;
};

// Complete when the data ends with CR LF, begins with the prefix ("-ERR") and holds more than
// that one CR LF. Once the data ends with CR LF without beginning with the prefix, the checker
// is `rejected` and only passes the question on. An empty prefix never matches.
class FirstLineStartsWithCompletionChecker : public CRLFTerminatedCompletionChecker {
public:
    explicit FirstLineStartsWithCompletionChecker(const char* prefix);
    bool isComplete(DataSource& data) override;
    bool isRejected() const { return m_rejected; }

private:
    UString m_prefix;
    std::string m_prefixBytes;
    bool m_rejected = false;
};

} // namespace pelrano
