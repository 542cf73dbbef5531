/*
 * Turns the machine's sizes and the administrator's text into the figures of a ServerLimits
 * object. A table ties each settings name to a member and its largest value; apply reads the text
 * line by line, looks up the name and stores the number through the table's member pointer.
 * applyFile loads a file and hands its bytes to apply. The set functions overwrite members
 * whatever they hold, so they must run before apply, or they would undo the administrator's
 * figures.
 */
#include "settings/admin/server_limits.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/system/file_tests.h"
#include "core/text/code_page.h"

namespace pelrano {

namespace {

// A value above its row's maximum is a mistake (a digit too many, a unit taken for another), not a
// wish: it is skipped like a value of 0.
constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
// The frame format's long form carries at most eight parts of 2 GiB.
constexpr std::int64_t kMaxFrameBytes = std::int64_t{16} << 30;
// Longer than an hour, a call or a cut is hung, not slow.
constexpr std::int64_t kMaxWaitSeconds = 3600;

// One setting the text may give. Exactly one of wide and narrow is set; apply tests wide and
// otherwise takes narrow, so a row with neither would write through a null member pointer.
struct LimitRow {
    const char* name;
    std::int64_t ServerLimits::*wide;
    std::int32_t ServerLimits::*narrow;
    // The largest value accepted, itself included. In a narrow row it must not pass 2147483647, as
    // apply casts to 32 bits without another test.
    std::int64_t maximum;
};

// Rows may stand in any order, but a name must appear once, as the last match wins. A maximum
// bounds its own row only, not a share against its total.
constexpr LimitRow kLimitRows[] = {
    {"frame-xml-bytes", &ServerLimits::frameXmlBytes, nullptr, kMaxFrameBytes},
    {"inflated-bytes", &ServerLimits::inflatedBytes, nullptr, kMaxFrameBytes},
    {"body-bytes", &ServerLimits::bodyBytes, nullptr, kMaxFrameBytes},
    {"connections", nullptr, &ServerLimits::connections, kMaxInt32},
    {"connections-per-peer", nullptr, &ServerLimits::connectionsPerPeer, kMaxInt32},
    {"connections-per-network", nullptr, &ServerLimits::connectionsPerNetwork, kMaxInt32},
    {"frame-seconds", nullptr, &ServerLimits::frameSeconds, kMaxInt32},
    {"awaiting-documents", nullptr, &ServerLimits::awaitingDocuments, kMaxInt32},
    {"awaiting-bytes", &ServerLimits::awaitingBytes, nullptr, kMaxFrameBytes},
    {"awaiting-authorisation-bytes", &ServerLimits::awaitingAuthorisationBytes, nullptr,
     std::int64_t{1} << 40},
    {"awaiting-authorisation-bytes-per-network", &ServerLimits::awaitingAuthorisationBytesPerNetwork, nullptr,
     std::int64_t{1} << 40},
    {"arriving-bytes", &ServerLimits::arrivingBytes, nullptr, std::int64_t{1} << 40},
    {"arriving-bytes-per-peer", &ServerLimits::arrivingBytesPerPeer, nullptr, std::int64_t{1} << 40},
    {"arriving-bytes-per-network", &ServerLimits::arrivingBytesPerNetwork, nullptr, std::int64_t{1} << 40},
    {"frame-memory-bytes", &ServerLimits::frameMemoryBytes, nullptr, std::int64_t{1} << 40},
    {"frame-memory-bytes-per-peer", &ServerLimits::frameMemoryBytesPerPeer, nullptr, std::int64_t{1} << 40},
    {"frame-memory-bytes-per-network", &ServerLimits::frameMemoryBytesPerNetwork, nullptr,
     std::int64_t{1} << 40},
    {"answer-memory-bytes-per-network", &ServerLimits::answerMemoryBytesPerNetwork, nullptr,
     std::int64_t{1} << 40},
    {"slow-body-bytes-per-second", nullptr, &ServerLimits::slowBodyBytesPerSecond, kMaxInt32},
    {"slow-body-seconds", nullptr, &ServerLimits::slowBodySeconds, kMaxWaitSeconds},
    {"conversation-idle-seconds", nullptr, &ServerLimits::conversationIdleSeconds, kMaxWaitSeconds},
    {"authorisation-checks-per-second", nullptr, &ServerLimits::authorisationChecksPerSecond, 1000},
    {"print-invitations", nullptr, &ServerLimits::printInvitations, 1'000'000},
    {"print-invitations-per-peer", nullptr, &ServerLimits::printInvitationsPerPeer, 1'000'000},
    {"print-invitations-per-network", nullptr, &ServerLimits::printInvitationsPerNetwork, 1'000'000},
    {"print-invitations-unauthenticated", nullptr, &ServerLimits::printInvitationsUnauthenticated, 1'000'000},
    // CUPS takes at most 9999 copies unless its administrator allows more (MaxCopies).
    {"copies", nullptr, &ServerLimits::copies, 9999},
    {"log-bytes", &ServerLimits::logBytes, nullptr, std::int64_t{16} << 30},
    {"print-system-seconds", nullptr, &ServerLimits::printSystemSeconds, kMaxWaitSeconds},
    {"account-check-seconds", nullptr, &ServerLimits::accountCheckSeconds, kMaxWaitSeconds},
    {"account-service-checks-per-second", nullptr, &ServerLimits::accountServiceChecksPerSecond, 1000},
    {"account-service-checks-at-once", nullptr, &ServerLimits::accountServiceChecksAtOnce, 1000},
    // Ten years.
    {"error-document-days", nullptr, &ServerLimits::errorDocumentDays, 3650},
    {"error-document-bytes", &ServerLimits::errorDocumentBytes, nullptr, std::int64_t{1} << 40},
    {"error-document-bytes-per-peer", &ServerLimits::errorDocumentBytesPerPeer, nullptr,
     std::int64_t{1} << 40},
    {"queue-bytes", &ServerLimits::queueBytes, nullptr, std::int64_t{1} << 40},
    {"queue-bytes-per-peer", &ServerLimits::queueBytesPerPeer, nullptr, std::int64_t{1} << 40},
    {"queue-bytes-per-network", &ServerLimits::queueBytesPerNetwork, nullptr, std::int64_t{1} << 40},
    {"print-copy-bytes", &ServerLimits::printCopyBytes, nullptr, std::int64_t{1} << 40},
    {"pdf-cut-seconds", nullptr, &ServerLimits::pdfCutSeconds, kMaxWaitSeconds},
    {"pdf-cut-bytes", &ServerLimits::pdfCutBytes, nullptr, std::int64_t{16} << 30},
    // A picture of a thousand million pixels takes 4 GB once decoded.
    {"picture-pixels", &ServerLimits::picturePixels, nullptr, 1'000'000'000},
    {"heic-decode-seconds", nullptr, &ServerLimits::heicDecodeSeconds, kMaxWaitSeconds},
    {"heic-decode-bytes", &ServerLimits::heicDecodeBytes, nullptr, std::int64_t{64} << 30},
    {"picture-decode-bytes", &ServerLimits::pictureDecodeBytes, nullptr, std::int64_t{64} << 30},
    {"banner-download-bytes", &ServerLimits::bannerDownloadBytes, nullptr, std::int64_t{1} << 30},
    {"banner-unpacked-bytes", &ServerLimits::bannerUnpackedBytes, nullptr, std::int64_t{4} << 30},
    // The zip format's own count of entries ends at 65535.
    {"banner-entries", nullptr, &ServerLimits::bannerEntries, 65535},
    {"html-render-seconds", nullptr, &ServerLimits::htmlRenderSeconds, kMaxWaitSeconds},
    {"download-bytes", &ServerLimits::downloadBytes, nullptr, std::int64_t{16} << 30},
    {"html-render-bytes", &ServerLimits::htmlRenderBytes, nullptr, std::int64_t{64} << 30},
    {"office-convert-bytes", &ServerLimits::officeConvertBytes, nullptr, std::int64_t{64} << 30},
    {"html-render-pdf-bytes", &ServerLimits::htmlRenderPdfBytes, nullptr, std::int64_t{16} << 30},
    {"update-list-bytes", &ServerLimits::updateListBytes, nullptr, std::int64_t{64} << 20},
    {"update-package-bytes", &ServerLimits::updatePackageBytes, nullptr, std::int64_t{16} << 30},
    {"news-bytes", &ServerLimits::newsBytes, nullptr, std::int64_t{64} << 20},
    {"cloud-listing-bytes", &ServerLimits::cloudListingBytes, nullptr, std::int64_t{1} << 30},
    // The service's listings give a file's size in 32 bits.
    {"cloud-file-bytes", &ServerLimits::cloudFileBytes, nullptr, std::int64_t{4} << 30},
    {"cloud-inflated-bytes", &ServerLimits::cloudInflatedBytes, nullptr, kMaxFrameBytes},
    {"cloud-requests-per-file", nullptr, &ServerLimits::cloudRequestsPerFile, kMaxInt32},
    {"folder-listing-bytes", &ServerLimits::folderListingBytes, nullptr, std::int64_t{1} << 30},
    {"file-download-bytes", &ServerLimits::fileDownloadBytes, nullptr, kMaxFrameBytes},
    {"mail-reply-bytes", &ServerLimits::mailReplyBytes, nullptr, kMaxFrameBytes},
    {"seen-app-characters", nullptr, &ServerLimits::seenAppCharacters, 4096},
    {"seen-app-entries", nullptr, &ServerLimits::seenAppEntries, 100000},
};

// The totals whose peer's share start-up sizes along with them.
constexpr std::pair<std::int64_t ServerLimits::*, std::int64_t ServerLimits::*> kSharesOfTotals[] = {
    {&ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer},
    {&ServerLimits::arrivingBytes, &ServerLimits::arrivingBytesPerPeer},
};
// A peer's share of a total the administrator gave alone is at most this part of it, as the
// sized defaults are.
constexpr std::int64_t kPeerSharesOfATotal = 4;

// Narrows the view without copying, so the result points into the caller's text. Taking '\r' as
// blank lets files with CRLF line ends work.
std::string_view trimmedLimitText(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Each value is stored as its line is read, so a name given twice with good values keeps the later
// one and counts twice. A skipped line leaves its member alone: "print-invitations-per-peer 0"
// does not bring back the derived default. log must hold a function, as an empty std::function
// throws when called.
int ServerLimits::apply(std::string_view text, const LineLog& log)
{
    int set = 0;
    // The rows this text set.
    std::vector<const LimitRow*> given;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmedLimitText(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank and comment lines count too, so the number logged is the one an editor shows.
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t gap = line.find_first_of(" \t");
        const std::string_view name = line.substr(0, gap);
        const std::string_view value =
            gap == std::string_view::npos ? std::string_view() : trimmedLimitText(line.substr(gap));
        std::int64_t number = 0;
        // from_chars skips no white space and stops at the first character that is no digit.
        // "copies 5 # note" gives 5 with rest before the end of the value, so the line is skipped.
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        const LimitRow* row = nullptr;
        for (const LimitRow& candidate : kLimitRows) {
            if (name == candidate.name)
                row = &candidate;
        }
        // The null test must come first, as the last one reads row->maximum. A number too long for
        // 64 bits sets error.
        if (row == nullptr || value.empty() || error != std::errc() || rest != value.data() + value.size() ||
            number <= 0 || number > row->maximum) {
            UString skipped("Server limits: line ");
            skipped += lineNumber;
            skipped += " skipped";
            log(skipped);
            continue;
        }
        if (row->wide != nullptr)
            this->*(row->wide) = number;
        else
            this->*(row->narrow) = static_cast<std::int32_t>(number);
        given.push_back(row);
        ++set;
    }
    // A total given without its peer's share sizes the share: the one sized for the machine or
    // the disk could pass the new total, and a peer holding anything would find the pool full.
    const auto named = [&given](std::int64_t ServerLimits::*value) {
        return std::any_of(given.begin(), given.end(),
                           [value](const LimitRow* row) { return row->wide == value; });
    };
    // Waits until all lines are read, so total and share may come in either order. With
    // "arriving-bytes 1073741824" alone, a share of 4 GiB falls to 268435456; a smaller share
    // stays. The floor of 1 keeps a total below 4 from giving a share of 0.
    for (const auto& [whole, share] : kSharesOfTotals) {
        if (named(whole) && !named(share))
            this->*share =
                std::min(this->*share, std::max<std::int64_t>(this->*whole / kPeerSharesOfATotal, 1));
    }
    return set;
}

// 1024 descriptors give (1024 - 256) / 2 = 384 conversations; 100 give a negative room, so the
// lower bound of 16 serves. Clamping before the cast keeps a huge count from being cut to a wrong
// 32-bit number.
std::int32_t ServerLimits::connectionsFor(std::int64_t descriptors)
{
    const std::int64_t room = (descriptors - kDescriptorsKept) / 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(room, kFewestConnections, kMostConnections));
}

// 8 GiB of memory gives 512 MiB in all and 128 MiB for a peer. 1 GiB gives 64 MiB, raised to 96,
// and the share follows the raised figure: 24 MiB.
void ServerLimits::setFrameMemoryFor(std::int64_t physicalBytes)
{
    frameMemoryBytes =
        std::clamp<std::int64_t>(physicalBytes / 16, kFewestFrameMemoryBytes, kMostFrameMemoryBytes);
    frameMemoryBytesPerPeer = frameMemoryBytes / 4;
}

void ServerLimits::setDiskBoundsFor(std::int64_t fileSystemBytes)
{
    // A fresh object holds the header's defaults, so the ceilings do not shrink when this is
    // called again on an object already sized.
    const ServerLimits ceilings;
    // A negative size counts as 0 and ends at kFewestDiskBytes. The max around the ceiling keeps
    // it from falling below the lower bound, where std::clamp is undefined.
    const auto share = [fileSystemBytes](std::int64_t part, std::int64_t ceiling) {
        return std::clamp<std::int64_t>(std::max<std::int64_t>(fileSystemBytes, 0) / part, kFewestDiskBytes,
                                        std::max(ceiling, kFewestDiskBytes));
    };
    queueBytes = share(4, ceilings.queueBytes);
    arrivingBytes = share(4, ceilings.arrivingBytes);
    arrivingBytesPerPeer = share(16, ceilings.arrivingBytesPerPeer);
    printCopyBytes = share(8, ceilings.printCopyBytes);
}

// With 100 GiB in size and 8 GiB free, the bounds are worked out for 8 GiB, so queueBytes is 2
// GiB.
void ServerLimits::setDiskBoundsFor(const DiskRoom& room)
{
    setDiskBoundsFor(std::min(room.size, room.free));
}

// room is written only on success; after false it holds what it held before, so the answer must be
// looked at first.
bool ServerLimits::readDiskRoom(const std::string& folder, DiskRoom& room)
{
    struct statvfs fileSystem {};
    if (::statvfs(folder.c_str(), &fileSystem) != 0 || fileSystem.f_frsize == 0)
        return false;
    // f_blocks and f_bavail count in units of f_frsize, not f_bsize. f_bavail leaves out blocks
    // reserved for privileged processes.
    const auto unit = static_cast<std::int64_t>(fileSystem.f_frsize);
    room.size = static_cast<std::int64_t>(fileSystem.f_blocks) * unit;
    room.free = static_cast<std::int64_t>(fileSystem.f_bavail) * unit;
    return true;
}

// Reports the members as they stand, so it must run after the sizing and apply to tell the final
// figures. The names repeat those of kLimitRows and must change with them.
UString ServerLimits::boundsInUse() const
{
    UString line("Server limits in use:");
    const std::pair<const char*, std::int64_t> figures[] = {
        {"frame-memory-bytes", frameMemoryBytes},
        {"frame-memory-bytes-per-peer", frameMemoryBytesPerPeer},
        {"answer-memory-bytes-per-network", answerMemoryBytesPerNetwork},
        {"arriving-bytes", arrivingBytes},
        {"arriving-bytes-per-peer", arrivingBytesPerPeer},
        {"queue-bytes", queueBytes},
        {"print-copy-bytes", printCopyBytes},
        {"connections", connections},
    };
    for (const auto& [name, value] : figures) {
        line += " ";
        line += name;
        line += " ";
        line.appendLongLong(value);
    }
    return line;
}

// An answer of 0 has three causes: no file, a file that cannot be loaded, or no line that set a
// value. Only the first logs nothing.
int ServerLimits::applyFile(const UString& path, const LineLog& log)
{
    if (!fileExists(path.toMultiByte(kCodePageUTF8)))
        return 0;
    DataBuffer bytes;
    if (!bytes.loadFromFile(path)) {
        log(UString("Server limits: the file cannot be read"));
        return 0;
    }
    const int set = apply(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.length())),
                          log);
    UString line("Server limits: ");
    line += set;
    line += " values from ";
    line += path;
    log(line);
    return set;
}

} // namespace pelrano
