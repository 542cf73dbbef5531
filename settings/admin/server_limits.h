#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

// What the print server lets one peer, or all of them, make it hold, and the bounds that keep it
// serving through failures and hostile documents. Each value has a default
// and may be set by the administrator in the text file kFileName of the settings folder: one
// "name value" pair per line (white space between), "#" starting a comment line. A value of 0
// or less, one above its maximum, an unknown name or a line without a number is skipped with
// a log line naming the line; the rest of the file still applies.
struct ServerLimits {
    static constexpr const char* kFileName = "server-limits.txt";

    // The XML part of a frame as carried ("frame-xml-bytes").
    std::int64_t frameXmlBytes = std::int64_t{16} << 20;
    // What a compressed frame may inflate to ("inflated-bytes").
    std::int64_t inflatedBytes = std::int64_t{64} << 20;
    // The body of a frame ("body-bytes").
    std::int64_t bodyBytes = std::int64_t{4} << 30;
    // Conversations served at once ("connections"). Start-up sets the default from the
    // descriptors the process may open (connectionsFor); 256 where nobody did.
    std::int32_t connections = 256;
    // Conversations served at once from one peer address ("connections-per-peer").
    std::int32_t connectionsPerPeer = 16;
    // Of those, what the addresses of one network (an IPv6 /64, an IPv4 address by itself) may
    // hold together ("connections-per-network"; 0, the default: half of connections, never less
    // than one peer's share), so that other networks always have room: a newcomer of a network
    // that holds it takes the slot of its own network's conversation that moved least.
    std::int32_t connectionsPerNetwork = 0;
    std::int32_t connectionsNetworkShare() const
    {
        return connectionsPerNetwork > 0 ? connectionsPerNetwork
                                         : std::max(connections / 2, connectionsPerPeer);
    }
    // Seconds a frame may take from its first byte to its last, per started MiB it announces
    // ("frame-seconds").
    std::int32_t frameSeconds = 120;
    // Documents waiting for their printer authorisation, per peer address, and their bytes
    // ("awaiting-documents", "awaiting-bytes").
    std::int32_t awaitingDocuments = 50;
    std::int64_t awaitingBytes = std::int64_t{512} << 20;
    // The bytes of the documents waiting for their printer authorisation from all peers together
    // ("awaiting-authorisation-bytes"); 0, the default: a quarter of queueBytes, so that the rest
    // of the queue stays for prints that need no authorisation.
    std::int64_t awaitingAuthorisationBytes = 0;
    std::int64_t awaitingAuthorisationTotal() const
    {
        return awaitingAuthorisationBytes > 0 ? awaitingAuthorisationBytes : queueBytes / 4;
    }
    // Of that total, what the addresses of one network (an IPv6 /64, an IPv4 address by itself)
    // may hold together ("awaiting-authorisation-bytes-per-network"; 0, the default: half of it),
    // so that a device with many addresses of its LAN leaves room to the other networks.
    std::int64_t awaitingAuthorisationBytesPerNetwork = 0;
    std::int64_t awaitingAuthorisationNetworkShare() const
    {
        return awaitingAuthorisationBytesPerNetwork > 0 ? awaitingAuthorisationBytesPerNetwork
                                                        : awaitingAuthorisationTotal() / 2;
    }
    // One address's share of that total: its awaitingBytes, at most a quarter of the total, which
    // is also what the holders leave to the addresses that hold nothing.
    std::int64_t awaitingAuthorisationPeerShare() const
    {
        return std::min(awaitingBytes, awaitingAuthorisationTotal() / 4);
    }
    // The bytes the frames under way hold, counted as they arrive and as a compressed frame
    // inflates, until they are answered (bodies arriving, and bodies held behind an answer still
    // to come), from all peers together and from one peer ("arriving-bytes",
    // "arriving-bytes-per-peer"). A frame that could never fit either (its body counted up to
    // bodyBytes) is refused "ERR_FRAME_TOO_LARGE" by its length words; one that finds them taken
    // is refused "SERVER_BUSY" when its bytes pass them, and the rest of it is dropped. The last
    // arrivingBytesPerPeer of the whole are kept for frames of peers that held nothing yet.
    // Start-up sets the defaults of these and of queueBytes and printCopyBytes from the state
    // folder's file system (setDiskBoundsFor); these figures where nobody did, and as ceilings.
    std::int64_t arrivingBytes = std::int64_t{16} << 30;
    std::int64_t arrivingBytesPerPeer = std::int64_t{4} << 30;
    // Of the whole, what the peers of one network (an IPv6 /64, an IPv4 address by itself) may
    // hold together ("arriving-bytes-per-network"; 0, the default: half of arrivingBytes, never
    // less than one peer's share), so that one device with many addresses of its LAN leaves room
    // to the other networks; a peer that held nothing when its frame began may take its own
    // share past it.
    std::int64_t arrivingBytesPerNetwork = 0;
    std::int64_t arrivingNetworkShare() const
    {
        return arrivingBytesPerNetwork > 0 ? arrivingBytesPerNetwork
                                           : std::max(arrivingBytes / 2, arrivingBytesPerPeer);
    }
    // The memory the frames under way hold, counted as for arrivingBytes but only for the bytes
    // kept in memory (the receive buffer's cache, an XML part plain or inflated and what reading
    // it keeps, a body inflated into memory), from all peers together and from one peer
    // ("frame-memory-bytes", "frame-memory-bytes-per-peer"). A frame that finds no room is
    // refused "SERVER_BUSY" and the rest of it is dropped; the last per-peer share is kept for
    // peers that held nothing. Start-up sets the defaults from the machine's memory
    // (setFrameMemoryFor); these where nobody did.
    std::int64_t frameMemoryBytes = std::int64_t{512} << 20;
    std::int64_t frameMemoryBytesPerPeer = std::int64_t{128} << 20;
    // The same per network ("frame-memory-bytes-per-network"; 0, the default: half of
    // frameMemoryBytes, never less than one peer's share).
    std::int64_t frameMemoryBytesPerNetwork = 0;
    std::int64_t frameMemoryNetworkShare() const
    {
        return frameMemoryBytesPerNetwork > 0 ? frameMemoryBytesPerNetwork
                                              : std::max(frameMemoryBytes / 2, frameMemoryBytesPerPeer);
    }
    // The memory of the answers that the conversations of one network (an IPv6 /64, an IPv4
    // address by itself) have made and that wait for the network to take them
    // ("answer-memory-bytes-per-network"): past it the network's conversations that already hold
    // answers answer and read nothing more until their apps take some; one that holds none is
    // still answered, a request at a time, so that a new app of the network is served.
    std::int64_t answerMemoryBytesPerNetwork = std::int64_t{32} << 20;
    // A frame arriving slower than this many bytes a second, averaged over each slowBodySeconds
    // from its first byte, is cut ("slow-body-bytes-per-second", "slow-body-seconds"): no
    // network is that slow, so it is a peer holding the disk by trickling.
    std::int32_t slowBodyBytesPerSecond = 1024;
    std::int32_t slowBodySeconds = 60;
    // Seconds a conversation may go with no byte from its app and no byte of its answers taken by
    // the network before it is closed ("conversation-idle-seconds"), whether or not the app has
    // ended its sending.
    std::int32_t conversationIdleSeconds = 60;
    // Printer-authorisation checks passed on per second from one source, an app's address or a
    // relay's invitation; as many may come at once ("authorisation-checks-per-second").
    std::int32_t authorisationChecksPerSecond = 3;
    // Print invitations stored at once, waiting for their documents ("print-invitations"); a new
    // one beyond it is refused. Of them, one peer address (IPv4 or IPv6) holds at
    // most printInvitationsPerPeer ("print-invitations-per-peer"; 0, the default: a sixteenth,
    // at least 8) and the apps that proved no secret (the server password, a user's credentials)
    // together printInvitationsUnauthenticated ("print-invitations-unauthenticated"; 0, the
    // default: three quarters). The addresses of one network (an IPv6 /64, an IPv4 address by
    // itself) hold at most printInvitationsPerNetwork together ("print-invitations-per-network";
    // 0, the default: half, never less than one peer's share), so that other networks always have
    // room: a newcomer of a network that holds it takes the place of its own network's oldest
    // unused invitation.
    std::int32_t printInvitations = 1000;
    std::int32_t printInvitationsPerPeer = 0;
    std::int32_t printInvitationsPerNetwork = 0;
    std::int32_t printInvitationsUnauthenticated = 0;

    // The copies one print may ask for ("copies"); a print asking more is refused as malformed.
    // At most the 9999 the print system takes by default, so that what was accepted is printed.
    std::int32_t copies = 999;

    // What keeps the server running through failures.
    // A log past this many bytes rolls over ("log-bytes").
    std::int64_t logBytes = std::int64_t{64} << 20;
    // How long one call to the print system may take before it counts as unreachable
    // ("print-system-seconds").
    std::int32_t printSystemSeconds = 30;
    // How long the account helper may take to check a system account's password before the
    // check counts as failed ("account-check-seconds"); read when the first check starts.
    std::int32_t accountCheckSeconds = 10;
    // Checks of the whole server that reach an account service (the account helper, the LDAP
    // directory) started per second, and under way at once ("account-service-checks-per-second",
    // "account-service-checks-at-once"); the last of each are kept for sources that have not
    // failed, and a check past them is refused unrun.
    std::int32_t accountServiceChecksPerSecond = 3;
    std::int32_t accountServiceChecksAtOnce = 4;
    // Documents in the error state are removed this many days after they failed
    // ("error-document-days").
    std::int32_t errorDocumentDays = 7;
    // The bytes of the queue files of documents in the error state, which never print, from all
    // peers together ("error-document-bytes"; 0, the default: a quarter of queueBytes) and from
    // one peer address ("error-document-bytes-per-peer"; 0, the default: a quarter of that):
    // past either the oldest of them leave the queue first, so that failures keep the rest of
    // the queue free for prints and the latest ones stay for the user to see.
    std::int64_t errorDocumentBytes = 0;
    std::int64_t errorDocumentBytesPerPeer = 0;
    std::int64_t errorDocumentTotal() const
    {
        return errorDocumentBytes > 0 ? errorDocumentBytes : queueBytes / 4;
    }
    std::int64_t errorDocumentPerPeer() const
    {
        return errorDocumentBytesPerPeer > 0 ? errorDocumentBytesPerPeer : errorDocumentTotal() / 4;
    }
    // The queue files together may take this many bytes; a job beyond it is refused
    // ("queue-bytes").
    std::int64_t queueBytes = std::int64_t{10} << 30;
    // The bytes of the queue that one peer address, and one network (an IPv6 /64, an IPv4
    // address by itself), may hold with documents that cannot print yet: those waiting for their
    // conversation to end, with the frames of that address still arriving ("queue-bytes-per-peer";
    // 0, the default: a quarter of queueBytes; "queue-bytes-per-network"; 0, the default: half).
    // A print past either is refused "SERVER_BUSY", and an address holding such documents leaves
    // the last queueBytesPerPeerShare of the queue to addresses that hold none, so that one open
    // conversation never keeps the others' prints out.
    std::int64_t queueBytesPerPeer = 0;
    std::int64_t queueBytesPerNetwork = 0;
    std::int64_t queueBytesPerPeerShare() const
    {
        return queueBytesPerPeer > 0 ? queueBytesPerPeer : queueBytes / 4;
    }
    std::int64_t queueBytesPerNetworkShare() const
    {
        return queueBytesPerNetwork > 0 ? queueBytesPerNetwork : queueBytes / 2;
    }
    // The copies of printed documents that the temporary folder keeps after their print (for
    // an hour) together ("print-copy-bytes"); past it the oldest go first, and a document whose
    // copy does not fit even alone fails. As large as a frame's body by default, so that any
    // document received can be printed.
    std::int64_t printCopyBytes = std::int64_t{4} << 30;

    // Bounds on reading received documents: the time and the address space the PDF page
    // cutter's process may take ("pdf-cut-seconds", "pdf-cut-bytes"), and the most pixels a
    // picture may have to be decoded ("picture-pixels").
    std::int32_t pdfCutSeconds = 60;
    std::int64_t pdfCutBytes = std::int64_t{1} << 30;
    std::int64_t picturePixels = 200'000'000;
    // The time and the private writable memory the process that decodes a HEIC photo may take
    // ("heic-decode-seconds", "heic-decode-bytes"): enough for a photo of picture-pixels.
    std::int32_t heicDecodeSeconds = 60;
    std::int64_t heicDecodeBytes = std::int64_t{2} << 30;
    // What the HEIC decodings running at once may take together ("picture-decode-bytes"): each
    // takes 4 bytes a pixel of the whole picture and of its output before it starts, and waits
    // while the rest is taken; a picture that needs more than all of it is too large to print.
    std::int64_t pictureDecodeBytes = std::int64_t{1} << 30;
    // How long the browser may take to render one web page or HTML document to PDF
    // ("html-render-seconds"), and the most bytes a PDF named by a web address may bring
    // ("download-bytes").
    std::int32_t htmlRenderSeconds = 60;
    std::int64_t downloadBytes = std::int64_t{256} << 20;
    // The most private writable memory each process of the browser that renders HTML, and of
    // the office program that converts documents, may map ("html-render-bytes",
    // "office-convert-bytes"). The browser does not start below about 512 MiB.
    std::int64_t htmlRenderBytes = std::int64_t{1} << 30;
    std::int64_t officeConvertBytes = std::int64_t{1} << 30;
    // The most bytes the browser's PDF of a page may have in base64, as it comes in pieces, and
    // one message of the browser ("html-render-pdf-bytes"); past it the document fails.
    std::int64_t htmlRenderPdfBytes = std::int64_t{256} << 20;

    // Bounds on a banner archive from the maker's web host: the bytes of its download, the bytes
    // its files unpack to and its entries ("banner-download-bytes", "banner-unpacked-bytes",
    // "banner-entries").
    std::int64_t bannerDownloadBytes = std::int64_t{8} << 20;
    std::int64_t bannerUnpackedBytes = std::int64_t{64} << 20;
    std::int32_t bannerEntries = 1000;

    // What the program fetches from its maker may be no larger: the update list, a release
    // package and the news document ("update-list-bytes", "update-package-bytes", "news-bytes").
    std::int64_t updateListBytes = std::int64_t{256} << 10;
    std::int64_t updatePackageBytes = std::int64_t{512} << 20;
    std::int64_t newsBytes = std::int64_t{1} << 20;

    // Bounds on the cloud relay: a folder listing and a fetched file the relay service sends
    // (checked before memory is reserved), what a job file may inflate to, and the print requests
    // one job file may hold ("cloud-listing-bytes", "cloud-file-bytes", "cloud-inflated-bytes",
    // "cloud-requests-per-file").
    std::int64_t cloudListingBytes = std::int64_t{64} << 20;
    std::int64_t cloudFileBytes = std::int64_t{256} << 20;
    std::int64_t cloudInflatedBytes = std::int64_t{1} << 30;
    std::int32_t cloudRequestsPerFile = 1000;
    // The reply to a folder listing (or any other request but a file's download) of a WebDAV or
    // web page account ("folder-listing-bytes").
    std::int64_t folderListingBytes = std::int64_t{8} << 20;
    // A file's download from a WebDAV or web page account ("file-download-bytes"): what it
    // brings is printed, so it may be as large as the body of a print frame.
    std::int64_t fileDownloadBytes = std::int64_t{4} << 30;

    // One reply of an IMAP or POP server, a message fetched whole included ("mail-reply-bytes"):
    // past it the request fails and the connection closes, so a broken server cannot fill the disk.
    std::int64_t mailReplyBytes = std::int64_t{256} << 20;

    // What the server remembers of the apps that talk to it, kept in the settings file: the
    // characters of one app code or platform text ("seen-app-characters", longer texts are cut)
    // and the texts each list keeps, the oldest going first ("seen-app-entries").
    std::int32_t seenAppCharacters = 64;
    std::int32_t seenAppEntries = 256;

    // The "connections" default for a process that may hold `descriptors` open descriptors:
    // two for each conversation (its socket, and a file while a large body arrives) beside
    // kDescriptorsKept for the rest of the program, from kFewestConnections to kMostConnections.
    static constexpr std::int64_t kDescriptorsKept = 256;
    static constexpr std::int32_t kFewestConnections = 16;
    static constexpr std::int32_t kMostConnections = 4096;
    static std::int32_t connectionsFor(std::int64_t descriptors);

    // The frameMemoryBytes default for a machine of `physicalBytes`: a sixteenth of it, from
    // kFewestFrameMemoryBytes to kMostFrameMemoryBytes; a peer's share is a quarter of that.
    static constexpr std::int64_t kFewestFrameMemoryBytes = std::int64_t{96} << 20;
    static constexpr std::int64_t kMostFrameMemoryBytes = std::int64_t{4} << 30;
    void setFrameMemoryFor(std::int64_t physicalBytes);

    // The defaults of the bounds that hold the state folder's disk, for `fileSystemBytes` of
    // room: queueBytes a quarter of it, arrivingBytes a quarter and arrivingBytesPerPeer a
    // sixteenth, printCopyBytes an eighth (the temporary folder is in the state folder), each at
    // most the figure above and at least kFewestDiskBytes, so that what a default install lets
    // peers hold leaves most of that room free. Start-up applies it before the administrator's
    // file, whose figures stand as given.
    static constexpr std::int64_t kFewestDiskBytes = std::int64_t{1} << 20;
    void setDiskBoundsFor(std::int64_t fileSystemBytes);
    // The size of the state folder's file system and its free room (what the program may still
    // write there), read at start.
    struct DiskRoom {
        std::int64_t size = 0;
        std::int64_t free = 0;
    };
    // The bounds for the smaller of the two: a disk already well used keeps its room.
    void setDiskBoundsFor(const DiskRoom& room);
    // The file system holding `folder`; false when it cannot be read.
    [[nodiscard]] static bool readDiskRoom(const std::string& folder, DiskRoom& room);
    // The figures the pools in use were given (the sized defaults and the administrator's), as
    // the log line start-up writes.
    UString boundsInUse() const;

    using LineLog = std::function<void(const UString& line)>;
    // Applies the lines of the text; `log` gets one line per skipped line. Answers how many
    // values were set. A total set without its peer's share ("frame-memory-bytes",
    // "arriving-bytes") lowers the share to a quarter of it where it was larger.
    int apply(std::string_view text, const LineLog& log);
    // Applies the file when it exists: the name is logged with the count of values it set. 0
    // when there is no such file.
    int applyFile(const UString& path, const LineLog& log);
};

} // namespace pelrano
