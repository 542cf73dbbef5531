#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/errors/system_result.h"
#include "core/streams/streamable_object.h"
#include "core/system/version.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "core/threads/mev_callback.h"
#include "settings/accounts/check_gate.h"
#include "settings/admin/server_limits.h"
#include "settings/authorisation_manager.h"
#include "settings/email_account_info.h"
#include "settings/format_attributes.h"
#include "settings/helper_app.h"
#include "settings/network_server.h"
#include "settings/printer_settings.h"
#include "settings/program_folders.h"
#include "settings/relay_invite.h"
#include "settings/stored_relay_invites.h"
#include "settings/temp_files.h"
#include "settings/user_access.h"

namespace pelrano {

class AccountChecker;
class AppLanguage;
class DataFileSource;
class DataStream;
class MevCallback;

// The bits of the settings' flag word, named by the keys of the log dump. "Inverted" bits are
// printed with YES when clear: a set bit switches the feature off.
struct PreferencesFlag {
    static constexpr std::uint32_t printPreview = 0x1;
    static constexpr std::uint32_t compatibilityPrinting = 0x2;
    static constexpr std::uint32_t savePassword = 0x4; // inverted: set = the apps may NOT keep it
    static constexpr std::uint32_t imagePortrait = 0x8;
    static constexpr std::uint32_t autoStart = 0x10;
    static constexpr std::uint32_t printManually = 0x20;
    static constexpr std::uint32_t keepManualAfterPrint = 0x40;
    static constexpr std::uint32_t runHidden = 0x80;
    static constexpr std::uint32_t defaultPortrait = 0x100;
    static constexpr std::uint32_t printExtManual = 0x200;
    static constexpr std::uint32_t proxyEmail = 0x400;
    static constexpr std::uint32_t autoUpdate = 0x800;
    static constexpr std::uint32_t autoDownloadUpdate = 0x1000;
    static constexpr std::uint32_t proxyCloud = 0x2000;
    static constexpr std::uint32_t fileSharingCanDelete = 0x4000; // inverted
    static constexpr std::uint32_t showTwitterNews = 0x10000;     // inverted
    static constexpr std::uint32_t contactPrintNote = 0x20000;    // inverted
    static constexpr std::uint32_t imageFillPageUsesMargins = 0x40000;
    static constexpr std::uint32_t allowClipReceive = 0x80000;
    static constexpr std::uint32_t allowFileSharing = 0x100000; // inverted: set = file sharing is off
    static constexpr std::uint32_t knownClientAppSeen = 0x200000;
    static constexpr std::uint32_t upgraded = 0x400000;
    static constexpr std::uint32_t askedUserForCompatMode = 0x1000000;
    static constexpr std::uint32_t dontOpenReceivedClips = 0x40000000;
};

// What the settings need of the program around them. Start-up fills it with the real services;
// tests hand fakes. Every member may be left empty: an empty hook answers "no" / does nothing.
struct PreferencesContext {
    // The main logger: one call per log line. Empty: the core log hook.
    std::function<void(const UString& line)> log;
    // The program runs as the system service.
    bool serviceMode = false;
    // Whether the system service of the program is installed, and whether it runs.
    std::function<bool()> hasService;
    std::function<bool()> serviceIsRunning;
    // The service's data folder (the service instance's settings live there); empty when there
    // is none.
    std::function<UString()> serviceDataFolder;
    // Present while the printer manager exists: fills the list with the file names of all
    // queued documents.
    std::function<void(StringList& names)> queuedFileNames;
    // Present while the printer manager exists: its feature bits (0x2 print-accounting software
    // found, 0x1 the second feature letter).
    std::function<std::uint32_t()> printerFeatures;
    // What start-up recorded that the program's folders depend on (its data folder, the
    // program's folder, service mode). Left empty, the desktop's XDG folders serve.
    FolderEnvironment folders;
    // The wall clock for stored times, as absolute time (seconds since 2001-01-01). Empty: the
    // system's clock (nowAbsoluteTime).
    std::function<double()> absoluteTime;
    // The program the log-on start entry starts. Empty (the service, tests): the entry is neither
    // written nor removed.
    UString startupEntryProgram;
    // A program run from its build tree (a developer's run): a new install writes no entry on
    // its own; only the user's choice (the first-run dialog's OK, a saved settings dialog) does.
    bool startupEntryOnRequest = false;
    // Present while the printer manager exists: the printers of its list, in list order, with
    // what the format catalogue reads of them.
    std::function<void(std::vector<PrinterFacts>& printers)> printerFacts;
    // The account services of printer authorisation. Empty: the system's (PAM and LDAP).
    std::shared_ptr<AccountChecker> accountChecker;
    // The monotonic clock of the authorisation checks' pace per source and per account. Empty:
    // the real one.
    CheckGate::Clock checkClock;
    // The IPv6 networks this machine is on, by which the checks tell a LAN device's failures from
    // its neighbours'. Empty: the machine's interfaces.
    LinkNetworks checkLinkNetworks;
    // Asks for one call of Preferences::runWaitingChecks after `wait` (a later ask replaces an
    // earlier one), while authorisation checks wait for their turn (start-up gives a timer of the
    // loop). Empty: the checks in line move on only as others come or end.
    std::function<void(std::chrono::milliseconds wait)> checkWake;
    // Posts a task to the loop thread, from any thread (start-up gives the loop's poster): the
    // answer of a system or directory check is posted with it as soon as the check ends, so it
    // frees its place in the line of checks even while the loop is too busy for idle passes.
    // Empty: the answer comes with the idle pass's callbacks (runPendingCallbacks) only.
    std::function<void(std::function<void()> task)> checkAnswerPost;
};

// The language-setup hook of the translation service: adds the modules "common", "print",
// "email" and "pelrano", in this order, then sets the language of the settings object
// ("en-us" while none exists). Start-up installs it with AppLanguage::setSetupHook.
void initTranslations(AppLanguage& language);

// The program-wide settings object. One instance per run, made by start-up right after the
// main logger and registered as `Preferences::shared`; used only on the thread of the
// application loop (no lock). Members are public data that every subsystem reads; texts and
// lists are owned by the object.
//
// The file form of the members (read and write) and load/save/reload live in
// preferences_file.cpp, the log dump in preferences_log.cpp.
class Preferences : public StreamableObject {
public:
    // The object version of the settings file this program writes, and the program version
    // text it records in it.
    static constexpr std::int16_t kObjectVersion = 27;
    static constexpr const char* kProgramVersion = ::pelrano::kProgramVersion;
    static constexpr std::uint32_t kDefaultFlags = 0x00180910;
    static constexpr std::uint16_t kDefaultPort = 8080;
    static constexpr double kDefaultImageSizeMM = 152.4;
    static constexpr double kDefaultMarginMM = 25.4;

    // Builds every member, registers this object as the shared instance and applies the
    // defaults. Never fails but for memory.
    explicit Preferences(PreferencesContext context = {});
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    // Unregisters the shared instance when it is this one.
    ~Preferences() override;

    // The registered instance, null when none exists.
    static Preferences* shared();

    // --- Object -------------------------------------------------------------------------------
    void applyDefaults();
    // Empties what a read fills besides the values applyDefaults sets: the lists, the records
    // (accounts, servers, invitations, authorisation holders) and the texts without a default.
    void clearStoredRecords();
    // 1 when any bit of the mask is set.
    int testFlag(std::uint32_t mask) const { return (flags & mask) != 0 ? 1 : 0; }
    // Non-zero on sets the mask's bits, zero clears exactly them.
    void setFlag(std::uint32_t mask, int on);
    // The 8-bit form of `language`, as the translation service takes it.
    std::string languageCode() const;
    // 1 when a version text was read from the file and differs from kProgramVersion.
    int versionChanged() const;
    // Whole days since installTime, truncated toward zero.
    std::int32_t daysSinceInstall() const;
    // serverName, filled with the host name first while it is empty.
    const UString& getServerName();
    // 1 for 1..65535: every TCP port but 0.
    static int isValidPort(int port);
    // 1 for -100 <= margin < 1000.
    static int isValidMargin(double margin);
    void resetWarnings() { hiddenWarnings.clear(); }
    // Makes relayIdentifier (32 lowercase hex digits) and relayPassPhrase (32 random
    // characters) where they are empty; nothing is saved.
    void ensureRelayIdentity();
    // Empties both relay texts and clears proxyEmail and proxyCloud.
    void resetRelayIdentity();
    // Removes the autostart entry and writes a new one when autoStart is set; nothing when the
    // context names no startup-entry program. Never raises: a failure is logged and answered
    // (updateStartupEntry's), so that the user who asked for the entry can be told.
    [[nodiscard]] SystemResult updateStartupShortcut();
    // After a failed updateStartupShortcut: true only the first time since the program started or
    // the entry was last written well, so that the user is told once while the autostart folder
    // stays unwritable, not at every save.
    bool startupEntryFailureIsNews();
    // Logs "New install", renews the autostart entry (unless startupEntryOnRequest) and sets
    // newInstall.
    void startNewInstall();
    // Writes "Attrs=" and the flag word as eight lowercase hex digits.
    void logFlagWord() const;
    // One line through the main logger.
    void log(const UString& line) const;
    const PreferencesContext& context() const { return m_context; }
    // Replaces the context's printerFacts: the printer manager puts its own in while it exists
    // and takes it out (empty) when it goes.
    void setPrinterFacts(std::function<void(std::vector<PrinterFacts>& printers)> facts)
    {
        m_context.printerFacts = std::move(facts);
    }
    // Absolute time now, by the context's clock.
    double now() const;

    // --- Records (preferences_records.cpp) --------------------------------------------------------
    // A printer record not used for longer than this is purged (10 days).
    static constexpr double kPrinterUnusedSeconds = 864000.0;
    // The first record whose printer name equals the name exactly (case counts), or null. A
    // record returned here and below stays owned by the list: valid until the next purge or
    // change of the list.
    PrinterSettings* findPrinterSettings(const UString& printerName) const;
    // The record of the name; when there is none, a new one (last used now, flags 0) is
    // appended and returned. Nothing is saved.
    PrinterSettings* getPrinterSettings(const UString& printerName);
    // Sets the last-used time of the printer's record to now; a printer without a record gets
    // none. Takes the printer's name: the printers live in a layer above the settings.
    void markPrinterUsed(const UString& printerName);
    // Deletes, from the last record to the first, every record last used more than
    // kPrinterUnusedSeconds ago (the clock read afresh per record), except records that hide
    // their printer or make it ask for authentication: losing those would silently offer or
    // unprotect the printer. The others keep their order. Nothing is saved.
    void purgeUnusedPrinterSettings();
    // Looks the file type up in helperApps, ignoring case (two empty types are equal). Found:
    // answers 1, applicationPath receives the record's path and isDefault 1 when that path is
    // empty (the desktop's application for the type), else 0. Not found: 0, outputs untouched.
    int findHelperApp(UString& applicationPath, int& isDefault, const UString& fileType) const;

    // --- Temporary files (temp_files.h) -----------------------------------------------------------
    // A unique path in "PrintPreferences" inside the temporary folder, named after fileName with
    // the counter tempFileCounter, the file made empty and private; the caller owns it. Raises
    // AppException kErrCantCreateDirectory when "PrintPreferences" cannot be made (out
    // unchanged).
    void makeTempFilePath(UString& out, const UString& fileName);
    // Binds the source to a new temporary file "dfs-<n>.<suffix>", deleted when the last source
    // sharing it closes it. Raises as makeTempFilePath.
    void openTempFile(DataFileSource& source, const char* suffix);

    // --- File (preferences_file.cpp) ------------------------------------------------------------
    // The folder of the settings file (ProgramFolders::getSettingsDirectory): on the desktop
    // $XDG_CONFIG_HOME/pelrano, in service mode the data folder. May raise what making the
    // documents folder raises.
    UString settingsFolder() const;
    // The program's folders, worked out from the context's folder environment.
    ProgramFolders& programFolders() const { return m_folders; }
    // The settings file's path: the settings folder and "Preferences".
    int getFilePath(UString& path) const;
    static constexpr const char* kBackupSuffix = ".bak";
    // The previous good settings file: the settings file's path and kBackupSuffix.
    int getBackupPath(UString& path) const;
    // Removes stale save files, then reads the settings file (its digest checked when it has
    // one, see PreferencesStream). 1 when an existing file was read. 0 when there was no file (a
    // new install is started). A file that cannot be used is kept aside under a new name and
    // logged with the check that failed; the previous good file (getBackupPath) is read in its
    // place (1, logged) and, when that cannot be read either, the defaults with printing paused
    // (0, logged, settingsLost). Either is saved as the settings file at once, without the
    // new-install steps. A file that cannot be moved aside (logged with the reason) stays in its
    // place: every save then tries the move again first and, while it fails, writes nothing over
    // the file and fails with the move's error. Raises nothing.
    int load();
    // Whether the last load found neither the settings file nor its previous good copy
    // readable: printing stays paused until the settings are looked at.
    bool settingsLost() const { return m_settingsLost; }
    // Writes the settings file by safe save (the folder is made when missing); true on
    // success, else false after logging the path and the reason. Raises nothing. An unreadable
    // file that load could not move aside is moved aside first, and is never written over (see
    // load). The file it replaces, when it passes its checks, is first kept as the previous good
    // file. Also writes the service's copy when the desktop program runs beside an installed service.
    [[nodiscard]] bool save();
    // What the last save met: success, or the failure of the settings file's write itself (the
    // folder's creation, the write, the sync or the rename: ENOSPC, EDQUOT, EROFS, EIO...), which
    // is what the user is told.
    const SystemResult& lastSaveResult() const { return m_lastSaveResult; }
    // In service mode: loads again and logs the settings when the file's time or size changed
    // since this process last loaded or saved it.
    void reloadIfChanged();
    void write(DataStream& stream) const override;
    // Never passes a reading failure on: the defaults are applied instead (readFailed tells).
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return 0; }
    // Whether the last read stopped at a failure (and fell back to the defaults).
    bool readFailed() const { return m_readFailed; }
    // The message of that failure; empty when the last read succeeded.
    const UString& readFailure() const { return m_readFailure; }
    // Removes the files a save interrupted by a crash left in the settings folder: only the
    // safe save's own temporary files of "Preferences" and of its previous good file
    // (".Preferences.tmp-" or ".Preferences.bak.tmp-", and six characters), regular files of this user, older
    // than kStaleSaveSeconds by the context's clock (a younger one may belong to a save running right now in
    // another process). Answers how many were removed; each is logged. Never raises. load() calls it first.
    int removeStaleSaveFiles();
    static constexpr double kStaleSaveSeconds = 600.0;

    // --- Format catalogue (format_catalogue.cpp) --------------------------------------------------
    // Empties the catalogue and builds it from the printers (context.printerFacts) and the
    // cover page list: the entries "JPEG", "CONT", "TEXT", "PDF", "DOC", "WIMG", then one per
    // printer. Run once by the printer list's build at start-up.
    void buildFormatAttributes();
    // A new entry of the code with the page attributes, appended to the catalogue (which owns
    // it); never looks for an existing entry.
    FormatAttributes& addDocumentFormat(const char* formatCode);
    // Appends the page range, and unless the entry is "PDF", paper size, margins and (when a
    // printer of the last build prints on both sides) duplex.
    void addPageAttributes(FormatAttributes& entry);
    // Adds the option to the entry of the format (exact name, first match): for "JPEG" to the
    // custom-template attribute (named in the current language; made when missing), for "CONT"
    // to the contact layout; any other code or none changes nothing.
    void addFormatOption(const char* formatCode, const UString& option);
    // The catalogue itself; senders copy it. Main thread.
    FormatAttributesList& getFormatAttributesList() { return formatCatalogue; }

    // --- Fax cover pages (cover_pages.cpp) -----------------------------------------------------------
    // Fills coverSheets with the ".txt" files of the cover pages folder (any case, names
    // starting with "." and subfolders left out), in listing order, and logs them. May raise
    // what making the folder raises.
    void readCoverSheets();
    // Appends the template the request's "Cover page" names (a plain name, without "\", "/"
    // or ":") with "<name>", "<fax number>", "<from name>" (the request's fax options) and
    // "<pages>" (pageCount + 1) replaced, ignoring case. Nothing is appended when there is no
    // such option or the template cannot be read.
    void fillCoverPage(UString& text, const PrintOptionSource& request, std::int32_t pageCount);

    // --- Printer authorisation (printer_authorisation.cpp) -------------------------------------------
    static constexpr std::int16_t kAuthoriseUserList = 0;
    static constexpr std::int16_t kAuthoriseLDAP = 2;
    static constexpr std::int16_t kAuthoriseComputerAccount = 3;
    static constexpr std::int16_t kAuthoriseDomainAccount = 4;
    // Checks a print user by authorisationType: 0 the user list (exact names, passwords
    // compared in constant time), 3 and 4 a system account, 2 the LDAP directory, any other
    // value refuses. Empty name or password refuse without a check. 1 accepted, 0 refused.
    // Writes one line "Printer authorisation, type=<t>, result=OK|Failed[ - reason]"; neither
    // name nor password is logged. Types 2, 3 and 4 block until the service answers: the loop
    // thread uses authoriseUserLater.
    int authoriseUser(const UString& userName, const UString& password);
    // How a check from the loop thread ended: `busy` when it was not run (a pace or a full line
    // of checks), which says nothing of the password.
    enum class AuthorisationAnswer { refused, accepted, busy };
    using AuthorisationDone = std::function<void(AuthorisationAnswer answer)>;
    // The same check for the loop thread: the user list and refusals without a check answer at
    // once (done runs before this returns); the system and directory checks run on a worker
    // thread with copies of the inputs (the password copies are wiped after use), and done runs
    // on the main thread from runPendingCallbacks, after the check's log lines. When this
    // object goes first, done never runs. A check with a source (an app's address, or the relay
    // invitation a job came through) passes the CheckGate first: the account's pace of failures
    // (AccountPace, which a device that passed at the account before, named by the source and
    // the request's run id `runId`, does not wait for), then its turn in the line of checks,
    // which it leaves once its source's pace (serverLimits.authorisationChecksPerSecond, as
    // many at once) and, for the checks that reach an account service (types 2, 3 and 4), the
    // whole server's ServiceBound (serverLimits.accountServiceChecksPerSecond and
    // accountServiceChecksAtOnce) let it start. A check the gate does not run is answered
    // `busy`, with a line "Printer authorisation, type=<t>, result=Busy - " and the reason
    // (kPacedAccountReason, kWaitingChecksReason or kNotStartedReason followed by the source). An empty
    // source (the settings dialog's own tests) is not paced.
    void authoriseUserLater(const UString& userName, const UString& password, AuthorisationDone done,
                            const std::string& source = {}, const std::string& runId = {});
    // Gives the checks in line whose turn has come their start, and answers `busy` those that
    // waited too long; asks checkWake (or the loop's timer) again while any wait.
    void runWaitingChecks();
    // The longest a check of the current authorisationType may take before it ends refused: the
    // account helper's time limit (serverLimits.accountCheckSeconds) for types 3 and 4, the LDAP
    // client's connection and answer time limits for type 2, none (0) for the user list and any
    // other type, whose checks answer at once.
    std::chrono::milliseconds longestAuthorisationCheck() const;
    static constexpr const char* kPacedAccountReason = "too many failed checks of this account, from ";
    static constexpr const char* kWaitingChecksReason = "too many checks waiting, from ";
    static constexpr const char* kNotStartedReason = "the check could not be started, from ";
    // The account services in use (the context's, else the system's).
    AccountChecker& accountChecker();
    // The same services, shared with a worker thread that may outlive this object.
    std::shared_ptr<AccountChecker> sharedAccountChecker();

    // --- User list import (user_import.cpp) ---------------------------------------------------------
    // Replaces the records of `users` by the lines of the CSV file (user name, password; quoted
    // or plain; CR, LF or CR LF line ends; a NUL byte ends the data; each line decoded by
    // itself). A later line of the same user name replaces the earlier at its own place. False
    // when the file cannot be read or is empty (the list unchanged), else true. Linear in the
    // file's size.
    [[nodiscard]] static bool importUsers(List<UserAccess>& users, const UString& path);

    // --- System proxy (system_proxy.cpp) -------------------------------------------------------------
    // The desktop's HTTP proxy: http_proxy, else HTTP_PROXY, parsed by parseProxySetting. 0
    // (outputs untouched) when neither is set.
    static int getSystemProxy(UString& host, int& port);

    // --- Log dump (preferences_log.cpp) -----------------------------------------------------------
    void logSettings() const;

    // --- Members ----------------------------------------------------------------------------------
    std::int32_t newInstall = 0;
    std::uint32_t flags = kDefaultFlags;
    std::uint16_t serverPort = kDefaultPort;
    std::uint16_t secondaryPort = 6310;
    double imageSizeMM = kDefaultImageSizeMM;
    std::int32_t printingPaused = 0;
    double defaultMarginsMM[4] = {kDefaultMarginMM, kDefaultMarginMM, kDefaultMarginMM, kDefaultMarginMM};
    double imageMarginsMM[4] = {0, 0, 0, 0};
    double imageScalePercent = 100;
    // The server password: stored as a protected text, never logged.
    UString password;
    UString sharedFolder;
    std::int16_t textFontSize = 12;
    std::int16_t contactFontSize = 12;
    UString serverName;
    UString storedVersion;
    double lastUpdateCheckTime = 0;
    double installTime = 0;
    UString language;
    StringList clientAppCodes;
    StringList clientPlatforms;
    double nextInfoDownloadTime = 0;
    double lastKnownAppHelloTime = 0;
    UString reservedText;
    StringList coverSheets;
    StringList queuedFileNames;
    std::int16_t proxyCheckMins = 15;
    std::int32_t relaySenderNumber = 0;
    // The cloud relay identity: stored as protected texts, never logged.
    UString relayIdentifier;
    UString relayPassPhrase;
    double reservedDouble = 0;
    UString clipIdentityCode;
    UString manualClipAddress;
    std::int32_t clipboardSequence = 0;
    std::int32_t reservedCount = 100;
    UString clientAppVersionList;
    List<PrinterSettings> printerSettingsList{true, 10};
    EmailAccountInfo relayMailAccount;
    // The relay manager's published invitations, kept in the settings file.
    StoredRelayInvites relayInvites;
    NetworkServer cloudRelayServer{0};
    List<HelperApp> helperApps{true, 10};
    List<UserAccess> userList{true, 10};
    std::int16_t authorisationType = 0;
    NetworkServer ldapServer{0};
    AuthorisationManager authorisationManager;
    StringList hiddenWarnings;
    // The print server's limits; not in the settings file: the administrator's file of them
    // (ServerLimits::kFileName in the settings folder) is applied at start-up. Neither the
    // defaults nor a reload change them.
    ServerLimits serverLimits;
    // The print format catalogue; memory only.
    FormatAttributesList formatCatalogue;
    // Shared by all temporary names of the run; the defaults set it to 0. Never stored.
    std::int32_t tempFileCounter = 0;
    // The PDF page cutter program, memory only; empty: "pelrano-pdf-cut" in the running program's
    // folder.
    std::string pdfCutterPath;
    // The HEIC decoder program, memory only; empty: "pelrano-heic-decode" in the running
    // program's folder.
    std::string heicDecoderPath;
    double fileTime = 0;
    // Size of the settings file after the last load or save (with fileTime, the reload check).
    std::int64_t fileSize = -1;

private:
    // updateStartupShortcut failed since it last succeeded, and the user has been told.
    bool m_startupEntryFailureTold = false;
    PreferencesContext m_context;
    CheckGate m_checkGate{m_context.checkClock, m_context.checkLinkNetworks};
    // Caches paths only, so the const getters may fill it.
    mutable ProgramFolders m_folders;
    // Names temporary files with tempFileCounter.
    TempFiles m_tempFiles{m_folders, tempFileCounter};
    bool m_readFailed = false;
    UString m_readFailure;
    bool m_settingsLost = false;
    // The settings file failed its checks at load and could not be moved aside: it is still in
    // its place, and no save may write over it before it is moved.
    bool m_unreadableInPlace = false;
    SystemResult m_lastSaveResult;
    bool m_anyDuplexPrinter = false;
    std::shared_ptr<AccountChecker> m_accountChecker;
    std::int32_t m_authorisationSequence = 0;
    std::map<std::int32_t, AuthorisationDone> m_pendingAuthorisations;
    // What a posted answer finds of this object: cleared when it goes (both on the loop thread).
    struct AnswerSink {
        Preferences* owner = nullptr;
    };
    std::shared_ptr<AnswerSink> m_answerSink = std::make_shared<AnswerSink>(AnswerSink{this});
    // Gives the answer of check `id` (its log lines first) when it is still awaited.
    void answerAuthorisation(std::int32_t id, std::int16_t type, int result, const UString& reason,
                             const std::vector<UString>& lines);
    // The checks in line for their turn at the gate, by ticket.
    struct WaitingCheck {
        WaitingCheck() = default;
        WaitingCheck(WaitingCheck&&) = default;
        WaitingCheck& operator=(WaitingCheck&&) = default;
        // Wipes the password.
        ~WaitingCheck();
        UString userName;
        UString password;
        std::int16_t type = 0;
        std::string source;
        AuthorisationDone done;
    };
    std::map<CheckGate::Ticket, WaitingCheck> m_waitingChecks;
    // Runs the check now, unpaced: at once for the user list and empty credentials, else on a
    // worker. Raises what starting the worker raises (done then never runs).
    void startAuthorisation(const UString& userName, const UString& password, AuthorisationDone done);
    // Starts a check whose turn at the gate has come; its end frees its place.
    void startWaitingCheck(CheckGate::Ticket ticket, WaitingCheck& check);
    void answerBusy(std::int16_t type, const char* why, const std::string& source,
                    const AuthorisationDone& done);
    void askCheckWake();
    CheckGate::Ticket m_nextTicket = 0;
    // Set while runWaitingChecks runs: a call from inside an answer it gave runs again after it.
    bool m_runningWaitingChecks = false;
    bool m_runWaitingAgain = false;
    // Declared last: withdraws the authorisation answers still to come before the rest goes.
    MevCallbackOwnerGuard m_callbackGuard{this};

    int checkUserList(const UString& userName, const UString& password) const;
    // Reads the file into the members; the failure's description, empty when it was read. A
    // failure leaves the defaults and no stored records.
    UString readSettingsFile(const UString& path);
    // Reads the previous good file after the settings file failed (see load); true when it was read.
    [[nodiscard]] bool loadBackup();
    // Copies the file at path, when it passes its checks, to the previous good file beside it
    // (path and kBackupSuffix), with the mode given (negative: private to the user).
    void keepPreviousGoodFile(const UString& path, int mode = -1) const;
    // Moves the unreadable file that load left in its place aside (logged); success when there
    // is none (left), else the move's failure, and the file stays.
    SystemResult keepUnreadableFileAside(const UString& path);
    // Logs "<what>: <path>: <reason>".
    void logSaveFailure(const char* what, const UString& path, const char* reason) const;
    static void authorisationFinished(void* owner, MevCallback& callback);
};

// The method checks of printer authorisation types 2, 3 and 4 (any other type refuses).
int runAccountCheck(AccountChecker& checker, std::int16_t type, const UString& userName,
                    const UString& password, const NetworkServer& ldapServer, UString& reason,
                    const std::function<void(const UString&)>& log);

// A proxy setting reduced to host and port: a URL's scheme, user info and path are dropped; the
// host is the text before the first ":" (an IPv6 address may stand in brackets), the port the
// decimal number after it (leading blanks and a sign allowed, 0 when no digit). 1, or 0 for an
// empty setting (outputs untouched).
int parseProxySetting(const UString& setting, UString& host, int& port);

// A random text of four digits that holds neither "69", "666" nor "13".
UString makeRandomCode();

// What the user who asked for the log-on start is told when updateStartupShortcut failed: the
// entry's path and the failure's reason, in the program's language.
UString startupEntryFailureText(const SystemResult& failure);

} // namespace pelrano
