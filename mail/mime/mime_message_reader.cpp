#include "mail/mime/mime_message_reader.h"

#include <algorithm>
#include <cstring>

#include "core/text/code_page.h"
#include "mail/mime/mime_message.h"
#include "mail/mime/mime_part_cutter.h"

namespace pelrano {
namespace {

bool startsWithUtf8Mark(const std::string& text)
{
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

} // namespace

MimeMessageReader::MimeMessageReader(CMIMEMessage& message) : m_message(message)
{
}

MimeMessageReader::~MimeMessageReader() = default;

void MimeMessageReader::append(const char* bytes, std::int64_t length)
{
    if (m_stage == Stage::Done || length <= 0)
        return;
    const std::int64_t before = static_cast<std::int64_t>(m_text.size());
    m_text.append(bytes, static_cast<std::size_t>(length));
    if (m_stage == Stage::Parts && m_nul < 0) {
        if (const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(length)))
            m_nul = before + (static_cast<const char*>(nul) - bytes);
    }
    step(false);
}

void MimeMessageReader::finish()
{
    step(true);
}

void MimeMessageReader::step(bool complete)
{
    if (m_stage == Stage::Start) {
        if (!complete && m_text.size() < 4)
            return;
        int bomLength = 0;
        int codePage = 0;
        const auto marked = std::min<std::int64_t>(static_cast<std::int64_t>(m_text.size()), 4);
        if (marked > 0 && detectTextEncoding(m_text.data(), marked, &bomLength, &codePage) != 0 &&
            bomLength > 0) {
            if (codePage != kCodePageUTF8) {
                // Text in another encoding is read whole, once it is complete.
                m_stage = Stage::Whole;
            } else {
                m_text.erase(0, static_cast<std::size_t>(bomLength));
                m_stage = Stage::Head;
            }
        } else {
            m_stage = Stage::Head;
        }
    }
    if (m_stage == Stage::Whole) {
        if (complete) {
            m_stage = Stage::Done;
            m_message.parse(m_text.data(), static_cast<std::int64_t>(m_text.size()));
            m_text.clear();
        }
        return;
    }
    if (m_stage == Stage::Head && !readHead(complete))
        return;
    if (m_stage == Stage::Parts) {
        cutParts(complete);
    } else if (m_stage == Stage::Body && complete) {
        m_stage = Stage::Done;
        if (!m_text.empty())
            m_message.finishBody(m_text.data(), static_cast<std::int64_t>(m_text.size()), false);
        m_text.clear();
    }
}

bool MimeMessageReader::readHead(bool complete)
{
    const auto size = static_cast<std::int64_t>(m_text.size());
    if (complete) {
        // The whole text is here: it is read as one.
        m_stage = Stage::Done;
        m_message.parseAt(m_text.data(), size, 0);
        m_text.clear();
        return false;
    }
    // The head ends at a NUL byte or at an empty line: a line end at its start (after the
    // byte-order mark the head reader skips) or right after another line end (CR LF is one).
    if (size < 3)
        return false;
    const char* text = m_text.data();
    const std::int64_t start = startsWithUtf8Mark(m_text) ? 3 : 0;
    std::int64_t at = std::max(m_headScanned, start);
    for (; at < size; ++at) {
        const char c = text[at];
        if (c == 0)
            break;
        if (c != '\r' && c != '\n')
            continue;
        if (at == start)
            break;
        const char before = text[at - 1];
        if ((before == '\r' || before == '\n') && !(before == '\r' && c == '\n'))
            break;
    }
    // An empty line of a CR waits for the byte after it (CR LF or CR alone).
    if (at == size || (text[at] == '\r' && at + 1 == size)) {
        m_headScanned = at;
        return false;
    }
    m_stage = Stage::Done;
    CMIMEHeader& header = m_message.getHeader();
    const std::int64_t bodyStart = header.parseMail(text, size);
    m_text.erase(0, static_cast<std::size_t>(bodyStart));
    if (!header.getBoundary().isEmpty() && header.isMultipart()) {
        m_cutter = std::make_unique<MimePartCutter>(header.getBoundary(), 0);
        if (const void* nul = std::memchr(m_text.data(), 0, m_text.size()))
            m_nul = static_cast<const char*>(nul) - m_text.data();
        m_stage = Stage::Parts;
    } else {
        m_stage = Stage::Body;
    }
    return true;
}

void MimeMessageReader::cutParts(bool complete)
{
    const char* text = m_text.data();
    const auto size = static_cast<std::int64_t>(m_text.size());
    const MimePartCutter::Cut cut = [&](std::int64_t from, std::int64_t to) {
        auto part = std::make_unique<CMIMEMessage>();
        part->parseAt(text + from, to - from, 1);
        m_message.m_parts.push_back(std::move(part));
    };
    // A NUL byte ends the walk over the lines, as in a whole text.
    if (complete) {
        m_stage = Stage::Done;
        m_cutter->finish(text, m_nul >= 0 ? m_nul : size, cut);
        if (!m_cutter->opened() && size > 0)
            m_message.finishBody(text, size, true);
        m_text.clear();
        return;
    }
    m_cutter->scan(text, m_nul >= 0 ? m_nul : size, m_nul >= 0, cut);
    if (m_cutter->closed()) {
        // What follows the close delimiter is in no part.
        m_stage = Stage::Done;
        m_text.clear();
        return;
    }
    // Without a delimiter yet the whole body may still become the message's body.
    if (!m_cutter->opened())
        return;
    const std::int64_t keep = m_cutter->keepFrom();
    if (keep > 0 && keep >= size / 2) {
        m_text.erase(0, static_cast<std::size_t>(keep));
        m_cutter->shift(keep);
        if (m_nul >= 0)
            m_nul -= keep;
    }
}

} // namespace pelrano
