#include "printing/cups/cups_spooler.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/text/text_conversion.h"
#include "printing/cups/cups_connection.h"

namespace pelrano {

namespace {

// The connection to the server that the calls of this thread share, kept from call to call (the
// guarded spooler's workers make many) and opened again when the server has closed it or another
// server is named. Null when the server cannot be connected to: libcups's default connection,
// which fails as the server does.
struct ThreadConnection {
    http_t* http = nullptr;
    std::string server;
    int port = 0;
    ThreadConnection() = default;
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;
    ~ThreadConnection() { drop(); }
    void drop()
    {
        if (http != nullptr)
            httpClose(http);
        http = nullptr;
    }
    // Whether the kept connection still stands: nothing to read on it, and no end; and it goes
    // as nobody in particular. A connection that authenticated (libcups answers a 401 with the
    // process's own credentials, and keeps them on it) would make every later job of the thread
    // its user's, whatever requesting-user-name says.
    bool alive() const
    {
        const char* authorization = httpGetAuthString(http);
        if (authorization != nullptr && *authorization != '\0')
            return false;
        char c = 0;
        const ssize_t n = ::recv(httpGetFd(http), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
};

ThreadConnection& threadConnection()
{
    thread_local ThreadConnection kept;
    return kept;
}

// How long one wait on the kept connection lasts before it is looked at again, and how long it
// may go without a byte moving before the call ends.
constexpr double kWaitSliceSeconds = 1.0;
constexpr auto kMostSilence = std::chrono::seconds(60);

// What the waits of this thread's calls watch: the job being sent (whose caller may give up) and
// when bytes last moved (or the call began).
struct WaitWatch {
    const SpoolJob* job = nullptr;
    std::chrono::steady_clock::time_point progress = std::chrono::steady_clock::now();
};

WaitWatch& waitWatch()
{
    thread_local WaitWatch watch;
    return watch;
}

void markProgress()
{
    WaitWatch& watch = waitWatch();
    watch.progress = std::chrono::steady_clock::now();
    if (watch.job != nullptr && watch.job->progress)
        watch.job->progress->fetch_add(1);
}

// Whether a wait on the connection goes on: not once the job's caller has given up, nor after
// kMostSilence without a byte moving (a connection that stopped answering).
bool keepWaiting()
{
    const WaitWatch& watch = waitWatch();
    if (watch.job != nullptr && watch.job->givenUp && watch.job->givenUp->load())
        return false;
    return std::chrono::steady_clock::now() - watch.progress < kMostSilence;
}

int keepWaitingOn(http_t*, void*)
{
    return keepWaiting() ? 1 : 0;
}

// The same for a connection of its own, which serves no job's send: only silence ends its waits.
int keepWaitingUnlessSilent(http_t*, void*)
{
    return std::chrono::steady_clock::now() - waitWatch().progress < kMostSilence ? 1 : 0;
}

// The job whose sending this thread's waits watch, for the time of its call.
struct WatchJob {
    explicit WatchJob(const SpoolJob& job)
    {
        waitWatch().job = &job;
        markProgress();
    }
    ~WatchJob() { waitWatch().job = nullptr; }
    WatchJob(const WatchJob&) = delete;
    WatchJob& operator=(const WatchJob&) = delete;
};

http_t* connection()
{
    ThreadConnection& kept = threadConnection();
    const std::string server = cupsServer();
    const int port = ippPort();
    if (kept.http != nullptr && (kept.server != server || kept.port != port || !kept.alive()))
        kept.drop();
    if (kept.http == nullptr) {
        kept.http =
            httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        kept.server = server;
        kept.port = port;
        // Every read and write on it waits a slice at a time (the socket's own send and receive
        // time-outs too), so a connection that stops answering ends the call instead of holding
        // its thread for good.
        if (kept.http != nullptr)
            httpSetTimeout(kept.http, kWaitSliceSeconds, keepWaitingOn, nullptr);
    }
    markProgress();
    return kept.http;
}

// Owners of what libcups hands out.
struct DestList {
    cups_dest_t* dests = nullptr;
    int count = 0;
    DestList() { count = cupsGetDests2(connection(), &dests); }
    ~DestList() { cupsFreeDests(count, dests); }
    DestList(const DestList&) = delete;
    DestList& operator=(const DestList&) = delete;
};

} // namespace

http_t* cupsThreadConnection()
{
    return connection();
}

http_t* cupsOwnConnection(int millis)
{
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, millis, nullptr);
    if (http != nullptr)
        httpSetTimeout(http, kWaitSliceSeconds, keepWaitingUnlessSilent, nullptr);
    markProgress();
    return http;
}

// Outside the anonymous namespace: a kept destination of the class's own holds one.
struct NamedDest {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    explicit NamedDest(const std::string& name)
    {
        dest = cupsGetNamedDest(connection(), name.c_str(), nullptr);
        if (dest != nullptr)
            info = cupsCopyDestInfo(connection(), dest);
    }
    ~NamedDest()
    {
        cupsFreeDestInfo(info);
        if (dest != nullptr)
            cupsFreeDests(1, dest);
    }
    NamedDest(const NamedDest&) = delete;
    NamedDest& operator=(const NamedDest&) = delete;
    bool valid() const { return dest != nullptr && info != nullptr; }
};

namespace {

struct Options {
    cups_option_t* options = nullptr;
    int count = 0;
    ~Options() { cupsFreeOptions(count, options); }
    void add(const char* name, const QString& value)
    {
        if (!value.isEmpty())
            count = cupsAddOption(name, value.toUtf8().constData(), count, &options);
    }
};

// The job's attributes: its copies, sides, sheet, tray, pages and scaling, the hand-over's mark,
// and held until its turn comes (HeldLine), so that the server prints the printer's jobs in the
// order they were created, whichever document arrives whole first.
void addJobOptions(Options& options, const SpoolJob& job)
{
    options.add(CUPS_COPIES, QString::number(job.copies < 1 ? 1 : job.copies));
    options.add(CUPS_SIDES, job.sides);
    options.add(CUPS_MEDIA, job.media);
    options.add(CUPS_MEDIA_SOURCE, job.mediaSource);
    options.add("page-ranges", job.pageRanges);
    options.add("print-scaling", job.printScaling);
    if (!job.documentName.isEmpty())
        options.add(kHandOverAttribute, qstringOf(job.documentName));
    options.add("job-hold-until", QStringLiteral("indefinite"));
}

// The job's owner as this thread's user while it lives: libcups sends it as requesting-user-name.
class AsOwner {
public:
    explicit AsOwner(const UString& owner) : m_previous(cupsUser()), m_owner(utf8Of(owner))
    {
        if (!m_owner.empty())
            cupsSetUser(m_owner.c_str());
    }
    ~AsOwner()
    {
        if (!m_owner.empty())
            cupsSetUser(m_previous.c_str());
    }
    AsOwner(const AsOwner&) = delete;
    AsOwner& operator=(const AsOwner&) = delete;

private:
    std::string m_previous;
    std::string m_owner;
};

std::int32_t lastCupsError()
{
    const std::int32_t status = cupsLastError();
    return status != 0 ? status : IPP_STATUS_ERROR_NOT_FOUND;
}

PrinterMedia mediaOf(const cups_size_t& size)
{
    // cups_size_t counts hundredths of millimetres.
    PrinterMedia media;
    media.name = QString::fromUtf8(size.media);
    media.widthMm = size.width / 100.0;
    media.lengthMm = size.length / 100.0;
    media.leftMm = size.left / 100.0;
    media.topMm = size.top / 100.0;
    media.rightMm = size.right / 100.0;
    media.bottomMm = size.bottom / 100.0;
    return media;
}

// Whether the caller has stopped waiting for the job.
bool jobGivenUp(const SpoolJob& job)
{
    return job.givenUp && job.givenUp->load();
}

// The most bytes sent between two looks at whether the caller has given up.
constexpr std::int64_t kSendPiece = 1 << 20;

// How sending a document ended: whole, the connection failed (its errno), or the file could not
// be read as announced.
struct SendOutcome {
    enum class Kind { sent, connectionLost, fileShort };
    Kind kind = Kind::sent;
    int error = 0;
};

SendOutcome connectionLost(int error)
{
    return SendOutcome{SendOutcome::Kind::connectionLost, error};
}

// Writes the bytes; a write that times out (the socket's send time-out) is tried again while
// keepWaiting says so. The errno of the failure, 0 once all went.
int writeAll(int socket, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!keepWaiting())
                return ETIMEDOUT;
            continue;
        }
        if (n <= 0)
            return n < 0 ? errno : EPIPE;
        markProgress();
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Sends the document's `size` bytes from `file` as the request's body, which libcups has begun
// (chunked). On a plain connection the file's pages go into the socket by sendfile, one chunk
// of each piece with its framing written around it, so the bytes are copied once on their way;
// an encrypted one gets them through libcups. A connection that takes no byte for kMostSilence,
// or a caller that gives up, ends the send as a lost connection.
SendOutcome sendDocument(http_t* http, int file, std::int64_t size, const SpoolJob& job)
{
    if (http == nullptr || httpIsEncrypted(http) || httpFlushWrite(http) < 0) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(file, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SendOutcome{SendOutcome::Kind::fileShort, errno};
            if (n == 0)
                return SendOutcome{};
            if (jobGivenUp(job))
                return connectionLost(ETIMEDOUT);
            if (cupsWriteRequestData(http, buffer, static_cast<std::size_t>(n)) != HTTP_STATUS_CONTINUE)
                return connectionLost(http != nullptr && httpError(http) != 0 ? httpError(http) : EPIPE);
            markProgress();
        }
    }
    const int socket = httpGetFd(http);
    off_t offset = 0;
    while (offset < size) {
        if (jobGivenUp(job))
            return connectionLost(ETIMEDOUT);
        const std::int64_t piece = std::min<std::int64_t>(kSendPiece, size - offset);
        char head[24];
        const int headLength =
            std::snprintf(head, sizeof head, "%llx\r\n", static_cast<unsigned long long>(piece));
        if (const int error = writeAll(socket, head, static_cast<std::size_t>(headLength)))
            return connectionLost(error);
        const off_t end = offset + piece;
        while (offset < end) {
            const ssize_t n = ::sendfile(socket, file, &offset, static_cast<std::size_t>(end - offset));
            if (n < 0 && errno == EINTR)
                continue;
            // The socket's send time-out: the connection took nothing for a slice.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!keepWaiting())
                    return connectionLost(ETIMEDOUT);
                continue;
            }
            if (n < 0)
                return connectionLost(errno);
            // A file that got shorter meanwhile cannot be the document announced.
            if (n == 0)
                return SendOutcome{SendOutcome::Kind::fileShort, 0};
            markProgress();
        }
        if (const int error = writeAll(socket, "\r\n", 2))
            return connectionLost(error);
    }
    return SendOutcome{};
}

// The resource a destination's requests are posted to ("/printers/NAME" on the local server).
std::string destinationResource(const cups_dest_t& dest)
{
    const char* uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
    char scheme[32];
    char userpass[256];
    char host[256];
    char resource[1024];
    int port = 0;
    if (uri != nullptr &&
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK)
        return resource;
    return std::string("/printers/") + dest.name;
}

} // namespace

bool CupsSpooler::listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error)
{
    out.clear();
    DestList list;
    for (int i = 0; i < list.count; ++i) {
        const cups_dest_t& dest = list.dests[i];
        if (dest.instance != nullptr)
            continue;
        SpoolerPrinter printer;
        printer.name = ustringOfUtf8(dest.name);
        printer.portName = ustringOfUtf8(cupsGetOption("device-uri", dest.num_options, dest.options));
        out.push_back(printer);
    }
    if (out.empty()) {
        error = noteFailure() == Failure::notRunning ? kNotRunningStatus : lastCupsError();
        return false;
    }
    error = 0;
    return true;
}

UString CupsSpooler::defaultPrinterName()
{
    DestList list;
    const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, list.count, list.dests);
    return dest != nullptr ? ustringOfUtf8(dest->name) : UString();
}

bool CupsSpooler::describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error)
{
    NamedDest dest(utf8Of(name));
    if (!dest.valid()) {
        // libcups reports a server it could not connect to as service-unavailable, and a
        // printer it did not find as not-found.
        error = noteFailure() == Failure::notRunning ? kNotRunningStatus : lastCupsError();
        return false;
    }
    out = PrinterDescription();
    out.portName = ustringOfUtf8(cupsGetOption("device-uri", dest.dest->num_options, dest.dest->options));
    out.driverName =
        ustringOfUtf8(cupsGetOption("printer-make-and-model", dest.dest->num_options, dest.dest->options));
    out.duplex =
        cupsCheckDestSupported(connection(), dest.dest, dest.info, CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT)
            ? 1
            : 0;
    if (ipp_attribute_t* sources =
            cupsFindDestSupported(connection(), dest.dest, dest.info, "media-source")) {
        for (int i = 0; i < ippGetCount(sources); ++i)
            out.trays.push_back(ustringOfUtf8(ippGetString(sources, i, nullptr)));
    }
    // cupsGetDestMediaDefault answers from the destination's own "media" option, not from the
    // printer's media-default, so the default is looked up by its name.
    cups_size_t size{};
    bool haveMedia = false;
    if (ipp_attribute_t* media = cupsFindDestDefault(connection(), dest.dest, dest.info, CUPS_MEDIA)) {
        const char* mediaName = ippGetString(media, 0, nullptr);
        haveMedia =
            mediaName != nullptr && cupsGetDestMediaByName(connection(), dest.dest, dest.info, mediaName,
                                                           CUPS_MEDIA_FLAGS_DEFAULT, &size);
        out.hasDefaults = true;
    }
    if (!haveMedia)
        haveMedia =
            cupsGetDestMediaDefault(connection(), dest.dest, dest.info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
    if (haveMedia)
        out.media = mediaOf(size);
    if (ipp_attribute_t* resolution =
            cupsFindDestDefault(connection(), dest.dest, dest.info, "printer-resolution")) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int xres = ippGetResolution(resolution, 0, &yres, &units);
        if (xres > 0)
            out.resolution = units == IPP_RES_PER_CM ? static_cast<std::int32_t>(xres * 2.54 + 0.5) : xres;
    }
    error = 0;
    return true;
}

bool CupsSpooler::findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out)
{
    NamedDest dest(utf8Of(printer));
    if (!dest.valid()) {
        noteFailure();
        return false;
    }
    cups_size_t size{};
    if (!cupsGetDestMediaBySize(connection(), dest.dest, dest.info, static_cast<int>(widthMm * 100 + 0.5),
                                static_cast<int>(lengthMm * 100 + 0.5), CUPS_MEDIA_FLAGS_DEFAULT, &size))
        return false;
    out = mediaOf(size);
    return true;
}

// A destination as jobs are sent to it; libcups only reads it while it sends, so the jobs of
// several threads may share one.
struct KeptDestination {
    explicit KeptDestination(const std::string& name) : named(name) {}
    NamedDest named;
};

std::shared_ptr<const KeptDestination> CupsSpooler::jobDestination(const std::string& printer)
{
    {
        std::lock_guard lock(m_mutex);
        const auto kept = m_destinations.find(printer);
        if (kept != m_destinations.end())
            return kept->second;
    }
    auto found = std::make_shared<const KeptDestination>(printer);
    if (found->named.valid()) {
        std::lock_guard lock(m_mutex);
        m_destinations[printer] = found;
    }
    return found;
}

void CupsSpooler::forgetDestination(const std::string& printer)
{
    std::lock_guard lock(m_mutex);
    m_destinations.erase(printer);
}

void CupsSpooler::beginQueuePass()
{
    std::lock_guard lock(m_mutex);
    m_destinations.clear();
}

std::int32_t CupsSpooler::submitDocument(const SpoolJob& job)
{
    // The document is opened before its job exists: one that cannot be read makes no job, and
    // the open file stays readable whatever happens to its name meanwhile.
    const UniqueFd file(::open(job.pdfPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        throwAppException(AppException(kErrFileOpen, "Print document cannot be read", "CupsSpooler"));
    if (job.onOpened)
        job.onOpened();
    if (job.finishDocument)
        job.finishDocument();
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throwAppException(AppException(kErrFileOpen, "Print document cannot be read", "CupsSpooler"));
    const std::string printer = utf8Of(job.printer);
    const std::shared_ptr<const KeptDestination> kept = jobDestination(printer);
    try {
        return submitTo(*kept, job, file.get(), static_cast<std::int64_t>(status.st_size));
    } catch (...) {
        // A refused job may mean a changed printer: the next job asks again. The connection may
        // be in the middle of the failed request: the next call opens another.
        forgetDestination(printer);
        threadConnection().drop();
        throw;
    }
}

void CupsSpooler::raiseNoPrinter(const SpoolJob& job)
{
    // A printer the server answers it does not have was deleted: said as for the documents that
    // wait for it.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && noteFailure() == Failure::refused) {
        UString gone = AppLanguage::lookup("ERR_PRINTER_GONE");
        gone.replaceAll("^0", job.printer, false);
        throwAppException(AppException(kErrPrinterByName, gone, "CupsSpooler"));
    }
    raiseSpoolError("No printer");
}

// What one job's steps after its creation share: the connection, the destination, the job.
struct CupsSpooler::JobSend {
    http_t* http;
    const NamedDest& dest;
    const SpoolJob& job;
    int jobId;
    // The name the document goes under (its document-name).
    std::string documentName;
};

std::int32_t CupsSpooler::submitTo(const KeptDestination& kept, const SpoolJob& job, int file,
                                   std::int64_t size)
{
    const NamedDest& dest = kept.named;
    if (!dest.valid())
        raiseNoPrinter(job);
    // Its turn among the jobs being created (the caller may keep them in an order).
    if (job.onCreating)
        job.onCreating();
    // A caller that gave up tries again later: a job of this call must not print besides that
    // one, so it is cancelled as long as its document is not complete.
    if (jobGivenUp(job))
        raiseGivenUp(dest.dest->name, 0, job.documentName);
    Options options;
    addJobOptions(options, job);
    const AsOwner asOwner(job.owner);
    http_t* http = connection();
    const WatchJob watch(job);
    const std::string title = utf8Of(job.jobName);
    // Whatever the answer, the server may hold a job of the name now that a kept walk of its jobs
    // did not see, and the job changes until the call ends (its document arrives, it is released
    // or cancelled): a walk begun before then does not answer for the name.
    struct NoteChange {
        CupsSpooler& spooler;
        const UString& name;
        ~NoteChange()
        {
            if (!name.isEmpty())
                spooler.noteJobChanged(name);
        }
    } noteChange{*this, job.documentName};
    int jobId = 0;
    const ipp_status_t created =
        cupsCreateDestJob(http, dest.dest, dest.info, &jobId, title.c_str(), options.count, options.options);
    if (!job.documentName.isEmpty())
        noteJobChanged(job.documentName);
    if (created > IPP_STATUS_OK_CONFLICTING) {
        // A request whose answer was lost may have made its job all the same: a named hand-over
        // asks for it before it goes again. A refusal the server answered (a printer that
        // rejects jobs, a busy server) made none.
        if (!job.documentName.isEmpty() && isLostAnswerStatus(cupsLastError()))
            keepUnanswered(job.documentName);
        // The document tries again (the server could not be reached, or its answer was lost): its
        // printer's line keeps its place for that try, ahead of the jobs created after it (each
        // waits for this call's turn, which passes once this raises).
        const ipp_status_t status = cupsLastError();
        if (!job.documentName.isEmpty() && (isUnreachableStatus(status) || isLostAnswerStatus(status)))
            m_line.keepPlace(dest.dest->name, job.documentName);
        raiseSpoolError("Create job");
    }
    // In the printer's line from its creation on; a failure before its release takes it out, so the
    // jobs behind it are not held up.
    struct InLine {
        HeldLine& line;
        std::shared_ptr<HeldLine::Place> held;
        bool arrived = false;
        ~InLine()
        {
            if (arrived)
                return;
            // The kept connection may be in the middle of the failed request (submitDocument drops it
            // too): the releases of the jobs behind go on another.
            threadConnection().drop();
            line.sendFailed(held);
        }
    } inLine{m_line, m_line.join(dest.dest->name, jobId, cupsUser(), job.documentName, job.progress)};
    // From here on the document may reach the printer: a caller that stops waiting must ask
    // before it sends it again. The flag is set before the give-up is looked at, so a caller
    // that finds it clear has given up before this job could take its document.
    if (job.created)
        job.created->store(true);
    if (job.onCreated)
        job.onCreated(jobId);
    if (jobGivenUp(job))
        raiseGivenUp(dest.dest->name, jobId, job.documentName);
    JobSend send{http, dest, job, jobId, job.documentName.isEmpty() ? title : utf8Of(job.documentName)};
    sendWhole(send, file, size);
    inLine.arrived = true;
    awaitReleased(send, inLine.held);
    // The whole document arrived and the job stands: it prints, even when its caller stopped
    // waiting meanwhile (a cancel now would lose it, and a question by its name would find it).
    return jobId;
}

void CupsSpooler::sendWhole(const JobSend& send, int file, std::int64_t size)
{
    const char* printer = send.dest.dest->name;
    const SpoolJob& job = send.job;
    // From here on each step is judged by an answer received for it: a request that could not be
    // written, or whose answer did not come, is the printing system going away (a restart) or no
    // longer answering, never a refusal.
    const http_status_t started =
        cupsStartDestDocument(send.http, send.dest.dest, send.dest.info, send.jobId,
                              send.documentName.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1);
    if (started == HTTP_STATUS_ERROR)
        raiseNoAnswer("Start document", printer, send.jobId, job, httpError(send.http));
    if (started != HTTP_STATUS_CONTINUE)
        raiseSpoolError("Start document", printer, send.jobId, job.documentName);
    const SendOutcome sent = sendDocument(send.http, file, size, job);
    if (jobGivenUp(job))
        raiseGivenUp(printer, send.jobId, job.documentName);
    if (sent.kind == SendOutcome::Kind::connectionLost) {
        // The server may have answered before it closed: a refusal it gave is no lost answer.
        const CupsRefusal refusal =
            sent.error != ETIMEDOUT ? cupsAnswerLeftOnFailure(send.http) : CupsRefusal();
        if (refusal.refused)
            raiseRefused("Send document", printer, send.jobId, job, refusal.reason, refusal.unreachable);
        raiseNoAnswer("Send document", printer, send.jobId, job, sent.error);
    }
    if (sent.kind == SendOutcome::Kind::fileShort) {
        cancelLeftJob(printer, send.jobId, job.documentName);
        throwAppException(AppException(
            kErrFileOpen, "Send document: the print document could not be read whole", "CupsSpooler"));
    }
    // libcups's own finish hands back the last status it kept when it cannot write the closing
    // chunk (that of the job's creation): the answer itself is what tells.
    ipp_t* response = cupsGetResponse(send.http, destinationResource(*send.dest.dest).c_str());
    if (response == nullptr)
        raiseNoAnswer("Finish document", printer, send.jobId, job, httpError(send.http));
    const ipp_status_t finished = ippGetStatusCode(response);
    ippDelete(response);
    if (job.onAnswered)
        job.onAnswered();
    if (finished > IPP_STATUS_OK_CONFLICTING)
        raiseSpoolError("Finish document", printer, send.jobId, job.documentName);
}

void CupsSpooler::awaitReleased(const JobSend& send, const std::shared_ptr<HeldLine::Place>& held)
{
    UString reason;
    const HeldLine::Outcome released = m_line.awaitRelease(held, send.job, reason);
    if (released == HeldLine::Outcome::released)
        return;
    // Whole in the server and held: no answer (or a caller that stopped waiting) leaves it in its
    // place, to the question by its name, which releases it in its turn; a refusal cancels it.
    if (released == HeldLine::Outcome::refused)
        raiseRefused("Release job", send.dest.dest->name, send.jobId, send.job, reason, false);
    raiseNoAnswer("Release job", send.dest.dest->name, send.jobId, send.job, EIO);
}

} // namespace pelrano
