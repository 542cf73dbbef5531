// Queue files: one file per queued document in the queue folder, the document's print request
// envelope in the frame the wire uses. The folder is the truth about the queue: a document is
// queued once its file is on disk, and start-up restores every file it finds
// (queue_files_restore.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/released_files.h"
#include "core/bytes/unique_fd.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/system_result.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/system/log_text.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "printing/conditional_logger.h"
#include "printing/printer_list.h"
#include "printing/queue_clock.h"
#include "printing/queue_file_trailer.h"
#include "printing/queue_files.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/frame_format.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The cipher self-test's text and key: any fixed seven letters and four digits.
constexpr char kSelfTestText[] = "Pelrano";
constexpr char kSelfTestKey[] = "4711";

constexpr int kQueueFileMode = 0600;
constexpr int kQueueFolderMode = 0700;
using queuefile::kFrameHeaderBytes;
using queuefile::kStartAheadMark;
using queuefile::kStartsTrailerBytes;
using queuefile::readWhole;
// A large print body is received into a file of the queue folder behind this much room, which
// later takes the queue file's head (padded to fill it), so the file becomes the queue file by
// a rename and the body is written once. The room is whole cipher blocks after the two words
// and the cipher mark, so an enciphered head can fill it exactly; a head that does not fit
// makes the queue file a copy instead. The room is left a hole until the head is written.
constexpr std::int64_t kBodyHeadRoom = 16 * 1024 + kFrameHeaderBytes + 1;
static_assert((kBodyHeadRoom - kFrameHeaderBytes - 1) % kCipherBlockBytes == 0);
// Such a file's name until it is renamed: a left-over temporary name, removed at start.
constexpr const char* kBodyFilePrefix = ".body.q.tmp-";
// A body received so is written to disk while it arrives, a part of this size at a time, so that
// queueing it waits for its last part only: a phone's photo of a few megabytes is mostly on
// disk by the time its sync comes.
constexpr std::int64_t kWriteBehindBytes = 1 << 20;

// The parser of a queue file's XML part: the envelope parser over a factory that knows only
// the queued document.
class QueueDocParser : public EnvelopeParser {
public:
    explicit QueueDocParser(PeerFlags* peer) : EnvelopeParser(factory(), peer) {}

private:
    static const EnvelopeFactory& factory()
    {
        static const EnvelopeFactory made = [] {
            EnvelopeFactory f;
            f.registerType("print", [] { return std::make_unique<QueueDocument>(); });
            return f;
        }();
        return made;
    }
};

// The print starts a queue file's trailer records: the count (one written ahead of the
// document's turn is no hand-over yet) and the job its last start created.
void takeStartsFrom(QueueDocument& document, const queuefile::StartsTrailer& trailer)
{
    // A record that does not read may have held any start: the document counts as started with
    // no job recorded, as after a stop between the creation of its job and the id's write.
    if (!trailer.damage.isEmpty()) {
        document.printStarts = std::max(document.printStarts, 1);
        document.printJobId = 0;
        return;
    }
    const std::int32_t starts = trailer.starts;
    if (starts >= 0 && (starts & kStartAheadMark) != 0) {
        document.printStarts = std::max((starts & ~kStartAheadMark) - 1, 0);
        document.startReadAhead = true;
    } else if (starts >= 0) {
        document.printStarts = starts;
    }
    document.printJobId = trailer.jobId;
}

} // namespace

QueueFiles::QueueFiles(const PrinterManagerContext& context, PrinterList& printers)
    : m_context(context), m_printers(printers)
{
    runCipherSelfTest();
}

void QueueFiles::runCipherSelfTest()
{
    // Only whether both steps run matters: a cipher that raises (no provider) switches
    // enciphered envelopes and queue files off for the run.
    try {
        DataBuffer enciphered;
        DataBuffer deciphered;
        auto encipher = m_context.encipher ? m_context.encipher : aesEncryptSource;
        auto decipher = m_context.decipher ? m_context.decipher : aesDecryptSource;
        encipher(enciphered, kSelfTestText, sizeof kSelfTestText - 1, kSelfTestKey);
        decipher(deciphered, enciphered.data(), enciphered.length(), kSelfTestKey);
    } catch (const CException&) {
        encryptionAvailable = 0;
    }
}

UString newHandOverName()
{
    unsigned char bytes[8];
    fillRandomBytes(bytes, sizeof bytes);
    std::string name = "pelrano-";
    static const char kHex[] = "0123456789abcdef";
    for (const unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 0xf];
    }
    return UString(name.c_str());
}

QueueDocument* QueueFiles::queuePrintRequest(Printer& printer, PrintRequest& request, std::int32_t batch,
                                             bool authorised, const UString& userName, bool* written,
                                             FolderSync sync)
{
    checkQueueRoom(request.getBodyData().length());
    auto document = std::make_unique<QueueDocument>();
    document->queuedTime = clock().nowAbsoluteTime();
    document->copyFrom(request);
    document->batch = batch;
    document->handOverName = newHandOverName();
    if (authorised) {
        document->setCredentials(userName, UString());
    } else {
        m_printers.setDocumentState(*document, QueueStatus::authorising);
        document->setCredentials(UString(), UString());
    }
    // A restored file may hold the largest number there is: the count stays there instead of
    // wrapping round, and documents of equal number keep their order by file name.
    document->arrival =
        m_lastArrival < std::numeric_limits<std::int32_t>::max() ? m_lastArrival + 1 : m_lastArrival;
    const bool onDisk = saveDocFile(document.get(), sync);
    m_lastArrival = document->arrival;
    if (written != nullptr)
        *written = onDisk;
    printer.addDocument(document.get());
    return document.release();
}

void QueueFiles::checkQueueRoom(std::int64_t adding)
{
    const std::int64_t limit =
        m_context.preferences != nullptr ? m_context.preferences->serverLimits.queueBytes : 0;
    if (limit <= 0)
        return;
    const std::int64_t queued = queuedBytes();
    if (queued + adding <= limit)
        return;
    constexpr std::int64_t kMiB = 1024 * 1024;
    // Failed documents never print: the text does not ask to wait for them.
    if (const std::int64_t failed = failedBytes(); failed > 0) {
        UString text = AppLanguage::lookup("ERR_QUEUE_FULL_FAILED");
        text.replaceAll("^0", UString(static_cast<std::int32_t>((queued - failed) / kMiB)), false);
        text.replaceAll("^1", UString(static_cast<std::int32_t>(failed / kMiB)), false);
        text.replaceAll("^2", UString(static_cast<std::int32_t>(limit / kMiB)), false);
        throwAppException(AppException(kErrFileSave, text));
    }
    UString message("The print queue is full: the documents waiting to print take ");
    message += static_cast<std::int32_t>(queued / kMiB);
    message += " MiB of the ";
    message += static_cast<std::int32_t>(limit / kMiB);
    message += " MiB it may hold. Try again once they have printed.";
    throwAppException(AppException(kErrFileSave, message));
}

bool QueueFiles::getQueueFolder(UString& folder)
{
    folder = m_context.queueFolder;
    const bool configured = !folder.isEmpty();
    try {
        if (!configured) {
            if (m_context.preferences == nullptr)
                raiseTranslated(kErrCantCreateDirectory, "ERR_CANT_CREATE_DIRECTORY");
            folder = m_context.preferences->programFolders().getQueueDirectory();
        }
    } catch (const CException& failure) {
        m_context.logger->logException("Error making the queue folder", AppException(failure));
        return false;
    }
    // The folder that queue files are being written in was made and closed to others before.
    if (m_queueFolderFd.valid() && fileio::filePathOf(folder) == m_queueFolderPath)
        return true;
    // A failure to make it shows in the first write into it, which fails with the system's error.
    if (configured)
        tryCreateDirectory(folder);
    // The queued jobs are the users' documents: nobody else may list or read them.
    ::chmod(fileio::filePathOf(folder).c_str(), kQueueFolderMode);
    return true;
}

int QueueFiles::queueFolderFd(const std::string& folder)
{
    if (m_queueFolderFd.valid() && folder == m_queueFolderPath)
        return m_queueFolderFd.get();
    // What was written into the folder used so far keeps its promise; a failure is kept for the
    // next syncQueueFolder, which answers it to the writes that waited.
    if (!syncQueueFolder())
        m_waitingSyncFailed = true;
    m_queueFolderFd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_queueFolderPath = folder;
    return m_queueFolderFd.get();
}

SystemResult QueueFiles::writeInQueueFolder(const std::string& folder, const std::string& name,
                                            const fileio::FileFill& fill, FolderSync sync)
{
    const auto write = [&](int folderFd) {
        return sync == FolderSync::later ? writeUnnamed(folderFd, folder, name, fill)
                                         : fileio::replaceFileInFolder(folderFd, name, fill, kQueueFileMode);
    };
    const int fd = queueFolderFd(folder);
    if (fd >= 0) {
        const SystemResult written = write(fd);
        if (written.error() != ENOENT)
            return written;
    }
    // The folder was removed while the program ran: made again and opened anew. The files that
    // waited for its sync went with it, and the next syncQueueFolder says so.
    if (m_queueFolderUnsynced) {
        m_queueFolderUnsynced = false;
        m_waitingSyncFailed = true;
        logSyncError(ENOENT);
    }
    nameSyncedFiles();
    m_queueFolderFd = UniqueFd();
    UString remade;
    if (!getQueueFolder(remade))
        return SystemResult::failure(ENOENT);
    const int again = queueFolderFd(folder);
    if (again < 0)
        return SystemResult::lastError();
    return write(again);
}

UString QueueFiles::nextQueueFilePath(const UString& folder)
{
    // Names count on and are never given twice in a run, so neither the queue nor the folder
    // needs a walk; a file already there (left by another run, or a folder) is passed over. The
    // names are looked up in the open folder, without walking its path each time.
    const int fd = queueFolderFd(fileio::filePathOf(folder));
    for (;;) {
        const std::int64_t n = m_nextQueueNumber++;
        const std::string name = n == 0 ? std::string("print.q") : "print-" + std::to_string(n) + ".q";
        UString path(folder);
        path += "/";
        path += UString(name.c_str());
        struct stat info {};
        const bool taken = fd >= 0 ? ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                   : fileio::pathExists(fileio::filePathOf(path));
        if (!taken)
            return path;
    }
}

QueueFileEntry QueueFiles::queueFileEntry(const UString& path)
{
    const std::string full = fileio::filePathOf(path);
    const auto slash = full.find_last_of('/');
    QueueFileEntry entry;
    entry.folder = slash == std::string::npos ? "." : full.substr(0, std::max<std::size_t>(slash, 1));
    entry.name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (m_queueFolderFd.valid() && entry.folder == m_queueFolderPath)
        entry.folderFd = m_queueFolderFd.get();
    return entry;
}

SystemResult QueueFiles::removeQueueFile(const UString& path)
{
    const std::string full = fileio::filePathOf(path);
    // A name the group sync under way may still give comes first, so that it is removed too.
    if (inGroupSync(full))
        settleGroupSync();
    const QueueFileEntry entry = queueFileEntry(path);
    // Content still waiting for its name goes unnamed (a received body goes with its document).
    for (auto unnamed = m_unnamed.begin(); unnamed != m_unnamed.end();) {
        if (unnamed->path != full) {
            ++unnamed;
            continue;
        }
        if (entry.folderFd >= 0)
            ::unlinkat(entry.folderFd, unnamed->temp.c_str(), 0);
        unnamed = m_unnamed.erase(unnamed);
    }
    // Queue files are synced when written: their clean pages are dropped off the loop.
    return entry.folderFd >= 0 ? removeAndRelease(entry.folderFd, entry.name, RemovedData::Synced)
                               : removeAndRelease(AT_FDCWD, fileio::filePathOf(path), RemovedData::Synced);
}

PeerFlags QueueFiles::queueWriteFlags() const
{
    PeerFlags flags = queueFileFlags;
    if (m_context.preferences == nullptr)
        flags.peerAcceptsCompressed = false;
    return flags;
}

template <typename Write> auto QueueFiles::withCipherFallback(Write write)
{
    try {
        return write(encryptionAvailable != 0);
    } catch (const CException& failure) {
        if (encryptionAvailable == 0)
            throw;
        const AppException error(failure);
        UString line("Error saving print job file, switching to nonE :");
        line += error.codeText;
        m_context.logger->log(line);
        encryptionAvailable = 0;
        return write(false);
    }
}

void QueueFiles::writeQueueEnvelope(QueueDocument& document, DataCollection& out)
{
    const TempFileOpener opener = [this](DataFileSource& source) {
        if (m_context.preferences == nullptr)
            raiseTranslated(kErrCantCreateDirectory, "ERR_CANT_CREATE_DIRECTORY");
        m_context.preferences->openTempFile(source, "txt");
    };
    const FrameWriteContext context{queueWriteFlags(), opener};
    withCipherFallback([&](bool encipher) {
        out.clear();
        document.write(out, true, encipher, context);
    });
}

bool QueueFiles::openQueueBody(DataFileSource& body)
{
    // The queue's reading at start removes the body files it finds: none is made before.
    if (m_printers.printersLoading())
        return false;
    UString queueFolder;
    if (!getQueueFolder(queueFolder))
        return false;
    const std::string folder = fileio::filePathOf(queueFolder);
    const int folderFd = queueFolderFd(folder);
    if (folderFd < 0)
        return false;
    std::string name;
    {
        const SystemValue<UniqueFd> made = fileio::createTempFile(folderFd, kBodyFilePrefix, name);
        if (!made.ok())
            return false;
        if (::ftruncate(made.value().get(), kBodyHeadRoom) != 0) {
            ::unlinkat(folderFd, name.c_str(), 0);
            return false;
        }
    }
    try {
        body.open(UString((folder + "/" + name).c_str()), 2, true, true);
    } catch (const CException&) {
        ::unlinkat(folderFd, name.c_str(), 0);
        return false;
    }
    body.setStartOffset(kBodyHeadRoom);
    body.getFile().setWriteBehind(kWriteBehindBytes);
    return true;
}

bool QueueFiles::saveAroundBody(QueueDocument& document, FolderSync sync)
{
    DataFileSource* body = document.getBodyData().getFileSource();
    if (body == nullptr || !body->hasFile() || body->getStartOffset() != kBodyHeadRoom ||
        !body->getFile().deleteOnClose())
        return false;
    UString bodyPath;
    body->getPath(bodyPath);
    const QueueFileEntry from = queueFileEntry(bodyPath);
    const QueueFileEntry to = queueFileEntry(document.queueFilePath);
    if (from.folderFd < 0 || from.folderFd != to.folderFd || from.name.rfind(kBodyFilePrefix, 0) != 0)
        return false;
    const std::int64_t bodyLength = body->length();
    int fd = -1;
    std::int64_t at = 0;
    struct stat info {};
    if (body->fileExtent(0, bodyLength, fd, at) != bodyLength || at != kBodyHeadRoom ||
        ::fstat(fd, &info) != 0 || info.st_size != kBodyHeadRoom + bodyLength)
        return false;
    DataBuffer head;
    const PeerFlags flags = queueWriteFlags();
    const bool fits = withCipherFallback(
        [&](bool encipher) { return document.writePaddedHead(head, true, encipher, flags, kBodyHeadRoom); });
    if (!fits || head.length() != kBodyHeadRoom)
        return false;
    std::uint8_t trailer[kStartsTrailerBytes];
    queuefile::fillStartsTrailer(trailer, document);
    // The body is the received file's from its start offset: the head fills the room before it,
    // the count goes behind it, and only then does the file take the queue file's name. The
    // rename syncs the whole file first, once: the data are on disk before the name is. Waiting
    // for the group sync, it is synced there with the others and named then.
    if (!fileio::writeAt(fd, head.data(), head.length(), 0).ok() ||
        !fileio::writeAt(fd, trailer, kStartsTrailerBytes, kBodyHeadRoom + bodyLength).ok())
        return false;
    if (sync == FolderSync::later) {
        UniqueFd data(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!data.valid())
            return false;
        // The waiting file is the queue's from now on, under the body's temporary name: the body
        // and its holders may go before the group sync names it, and must not take it with them.
        body->setDeleteOnClose(false);
        m_unnamed.push_back(
            {fileio::filePathOf(document.queueFilePath), std::move(data), from.name, to.name});
        return true;
    }
    try {
        body->renameFile(document.queueFilePath);
    } catch (const CException&) {
        return false;
    }
    body->setDeleteOnClose(false);
    return true;
}

bool QueueFiles::saveDocFile(QueueDocument* document, FolderSync sync)
{
    UString folder;
    if (document->queueFilePath.isEmpty() && getQueueFolder(folder))
        document->queueFilePath = nextQueueFilePath(folder);
    if (document->queueFilePath.isEmpty())
        return failSave(*document);
    m_context.logger->logInternal(document->queueFilePath);
    if (!document->getPassword().isEmpty())
        document->setCredentials(document->getUserName(), UString());
    // The file is written with the count the document holds: no start stays recorded ahead
    // (nor is one marked later by a sync begun before).
    settlePrintStarts();
    document->startRecorded = false;

    // A name still waiting for its data sync is given now: the new content replaces it.
    if (isUnnamed(document->queueFilePath))
        nameSyncedFiles();
    std::int64_t frameLength = 0;
    bool written = false;
    if (saveAroundBody(*document, sync)) {
        frameLength = kBodyHeadRoom + document->getBodyData().length();
        written = true;
    } else {
        DataCollection frame;
        writeQueueEnvelope(*document, frame);
        std::uint8_t trailer[kStartsTrailerBytes];
        queuefile::fillStartsTrailer(trailer, *document);
        frameLength = frame.length();
        const QueueFileEntry entry = queueFileEntry(document->queueFilePath);
        const fileio::FileFill fill = [&](int fd) {
            if (const SystemResult content = frame.writeContentTo(fd); !content.ok())
                return content;
            return fileio::writeAt(fd, trailer, kStartsTrailerBytes, frameLength);
        };
        written = writeInQueueFolder(entry.folder, entry.name, fill, sync).ok();
    }
    if (written) {
        const bool othersWaiting = m_queueFolderUnsynced;
        m_queueFolderUnsynced = true;
        // Its own sync is the folder's one sync, which the writes waiting for the group sync
        // counted on as well: its failure is theirs too, answered by the next syncQueueFolder. A
        // failure kept for them earlier stays theirs.
        if (sync == FolderSync::now) {
            const SystemResult synced = syncOpenFolder();
            written = synced.ok();
            if (!written && othersWaiting)
                m_waitingSyncFailed = true;
        }
    }
    if (written) {
        const std::int64_t size = frameLength + kStartsTrailerBytes;
        m_queuedBytes += size - document->queueFileBytes;
        document->queueFileBytes = size;
        return true;
    }
    m_context.logger->log(document->queueFilePath);
    return failSave(*document);
}

bool QueueFiles::failSave(QueueDocument& document)
{
    const AppException error(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"),
                             "QueueFiles::saveDocFile");
    document.addErrorMessage(error);
    return false;
}

void QueueFiles::decipherQueuedXml(DataBuffer& xml, const UString& key)
{
    DataBuffer plain;
    try {
        decryptDataSource(plain, xml, key.text8());
    } catch (const CException& failure) {
        if (encryptionAvailable != 0) {
            const AppException error(failure);
            UString line("Error loading print job file, switching to nonE :");
            line += error.codeText;
            m_context.logger->log(line);
            encryptionAvailable = 0;
        }
        throw;
    }
    xml.takeFrom(plain);
}

std::unique_ptr<QueueDocument> QueueFiles::loadQueueFile(const UString& path)
{
    UString trailerDamage;
    return readQueueFile(path, trailerDamage);
}

std::unique_ptr<QueueDocument> QueueFiles::readQueueFile(const UString& path, UString& trailerDamage)
{
    const UString& key = buildEnvelopeKey(kEnvelopeCipherKey);
    // The body is left where it lies: the document reads it through the open file, and a
    // rewrite of the queue file copies it from there inside the kernel, so a large photo is
    // never held in memory for the queue's sake. A rewrite renames a new file over the name;
    // the descriptor keeps the content it was opened on.
    if (isUnnamed(path))
        nameSyncedFiles();
    const QueueFileEntry entry = queueFileEntry(path);
    UniqueFd fd(entry.folderFd >= 0 ? ::openat(entry.folderFd, entry.name.c_str(), O_RDONLY | O_CLOEXEC)
                                    : ::open(fileio::filePathOf(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        raiseTranslated(kErrRange, "ERR_UNEXPECTED");
    const queuefile::StartsTrailer trailer = queuefile::readStartsTrailer(fd.get(), info.st_size);
    trailerDamage = trailer.damage;
    const std::int64_t size = trailer.frameEnd;
    if (size <= kFrameHeaderBytes)
        raiseTranslated(kErrRange, "ERR_UNEXPECTED");
    DataBuffer head;
    {
        // The two words, the cipher mark, and the compression mark with the gzip magic.
        std::uint8_t bytes[kFrameHeaderBytes + 4];
        const std::int64_t want = std::min<std::int64_t>(size, sizeof bytes);
        if (!readWhole(fd.get(), bytes, want, 0))
            raiseTranslated(kErrRange, "ERR_UNEXPECTED");
        head.appendBytes(bytes, want);
    }
    std::int32_t xmlLength = 0;
    head.readInt32At(xmlLength, 4);
    if (xmlLength <= 0)
        raiseTranslated(kErrUnexpected, "ERR_UNEXPECTED");

    std::int64_t position = kFrameHeaderBytes;
    const bool enciphered = head.byteAt(position) == kCipherMark;
    if (enciphered)
        ++position;
    // A 'z' is the compression mark only before the gzip magic: an enciphered XML part written
    // without compression may itself begin with that byte.
    const bool compressed = position + 2 < size && head.byteAt(position) == kCompressionMark &&
                            head.byteAt(position + 1) == 0x1F && head.byteAt(position + 2) == 0x8B;
    DataBuffer xml;
    std::unique_ptr<DataSource> body;
    if (compressed) {
        DataBuffer file;
        // loadFromFile logs why it failed.
        const bool loaded = file.loadFromFile(path);
        file.setLength(std::min(file.length(), size));
        if (!loaded || file.length() <= position + 1)
            raiseTranslated(kErrRange, "ERR_UNEXPECTED");
        file.removeFromStart(position + 1);
        auto content = std::make_unique<DataBuffer>();
        content->unzipFrom(file, true, std::numeric_limits<std::int32_t>::max());
        if (xmlLength > content->length())
            raiseTranslated(kErrRange, "ERR_UNEXPECTED");
        xml.appendDLL(*content, 0, xmlLength);
        content->removeFromStart(xmlLength);
        body = std::move(content);
    } else {
        if (xmlLength > size - position)
            raiseTranslated(kErrRange, "ERR_UNEXPECTED");
        xml.ensureCapacity(xmlLength);
        xml.setLength(xmlLength);
        if (!readWhole(fd.get(), xml.data(), xmlLength, position))
            raiseTranslated(kErrRange, "ERR_UNEXPECTED");
        auto view = std::make_unique<DataFdSource>(std::move(fd), size);
        view->removeFromStart(position + xmlLength);
        body = std::move(view);
    }
    if (enciphered)
        decipherQueuedXml(xml, key);

    // The header's feature letters describe the program that wrote the file; they go to a
    // reader-local record and change no conversation.
    PeerFlags writer;
    QueueDocParser parser(&writer);
    std::unique_ptr<EnvelopeCore> envelope = parser.parseEnvelope(xml.data(), xml.length());
    std::unique_ptr<QueueDocument> document(static_cast<QueueDocument*>(envelope.release()));
    const std::int32_t version = document->getVersion();
    if (version < 1 || version > 2)
        raiseTranslated(kErrInvalidVersion, "ERR_INVALID_VERSION");
    document->setBodyData(*body);
    takeStartsFrom(*document, trailer);
    document->queueFilePath = path;
    document->queueFileBytes = info.st_size;
    document->queuedTime = clock().nowAbsoluteTime();
    return document;
}

void QueueFiles::loadDocumentData(QueueDocument* document)
{
    const std::unique_ptr<QueueDocument> stored = loadQueueFile(document->queueFilePath);
    DataCollection& body = document->getBodyData();
    body.clear();
    body.appendSource(stored->getBodyData());
}

void QueueFiles::saveDocStatus(QueueDocument* document)
{
    if (document->queueFilePath.isEmpty())
        return;
    try {
        const bool hadData = document->getBodyData().length() > 0;
        if (!hadData)
            loadDocumentData(document);
        // A disk failure is recorded in the document's status message.
        static_cast<void>(saveDocFile(document));
        if (!hadData)
            document->getBodyData().clear();
    } catch (const CException& failure) {
        m_context.logger->logException("Error saving queue document state", AppException(failure));
    }
}

} // namespace pelrano
