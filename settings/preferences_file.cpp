// The settings file: the members' stream form, reading of older object versions, and load,
// save, keep-aside and reload of the file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_dir.h"
#include "core/errors/c_exception.h"
#include "core/errors/system_result.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "settings/preferences.h"
#include "settings/preferences_stream.h"

namespace pelrano {

namespace {

// The desktop writes the service's copy as its own user into the service's folder, whose group
// (passed on to new files) the service runs in: the group may read the copy, nobody else.
constexpr int kServiceCopyMode = 0640;

// The four margins go out as doubles in array order with no count in front, so readMargins must
// take exactly four back in the same order.
void writeMargins(DataStream& stream, const double (&margins)[4])
{
    for (const double margin : margins)
        stream.writeDouble(margin);
}

void readMargins(DataStream& stream, double (&margins)[4])
{
    for (double& margin : margins)
        stream.readDouble(&margin);
}

// One bad margin is enough for true; read() then replaces all four of the set, not just the bad
// one.
bool anyMarginInvalid(const double (&margins)[4])
{
    for (const double margin : margins)
        if (Preferences::isValidMargin(margin) == 0)
            return true;
    return false;
}

void setAllMargins(double (&margins)[4], double value)
{
    for (double& margin : margins)
        margin = value;
}

// Reads and drops bytes so that the next field starts in the right place. read() uses it for
// one-byte fields that only older layouts hold: versions 1 and 2 before the flags, and version 8
// where later files have relaySenderNumber. A count of zero or less reads nothing.
void skipBytes(DataStream& stream, std::int32_t n)
{
    std::uint8_t ignored = 0;
    for (std::int32_t i = 0; i < n; ++i)
        stream.readUInt8(&ignored);
}

// A member with an object version of its own: the version, then its fields.
void writeVersioned(DataStream& stream, const StreamableObject& member, std::int16_t version)
{
    stream.writeObjectVersion(version);
    member.write(stream);
}

// The member's version is current only between the two version calls, so its read() sees its own
// number and the fields after it see the file's again. If a read throws, the pop is skipped; the
// stream is then given up by readSettingsFile, so nothing more is read from it.
void readVersioned(DataStream& stream, StreamableObject& member, std::int16_t highest)
{
    stream.readObjectVersion(highest);
    member.read(stream);
    stream.popObjectVersion();
}

// The name a settings file that cannot be used is kept under, beside it: one not yet taken, so
// an earlier kept file is never replaced.
UString keptAsidePath(const UString& path)
{
    SystemTime now = currentLocalTime();
    char stamp[32];
    // Eight digits, a dash and six digits make 15 characters plus the terminator, well within the
    // 32 bytes; snprintf would cut a longer result short, not overrun.
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    UString aside(path);
    aside += ".unreadable-";
    aside += stamp;
    UString candidate(aside);
    // The plain stamped name is tried first, then the same name with -1, -2 and so on, each built
    // again from aside so that suffixes do not pile up. After -999 the search stops and that name
    // is returned even if taken; the move itself then has to refuse it.
    for (std::int32_t n = 1; fileio::pathExists(fileio::filePathOf(candidate)) && n < 1000; ++n) {
        candidate = aside;
        candidate += "-";
        candidate += n;
    }
    return candidate;
}

// Moves a settings file that cannot be used to a name of its own beside it (aside: that name),
// never over another file.
SystemResult moveAside(const UString& path, UString& aside)
{
    // Filled in before the move, so aside holds a name even when the move fails; callers must look
    // at the result before reporting the file as kept there.
    aside = keptAsidePath(path);
    return fileio::moveNoReplace(fileio::filePathOf(path), fileio::filePathOf(aside));
}

// A failure in one line of the log: a program error's code and message (line breaks turned
// into spaces), a framework failure's error number.
UString failureText(const CException& failure)
{
    // The pointer form of dynamic_cast gives null for a failure that is not an AppException, where
    // the reference form would throw.
    const auto* app = dynamic_cast<const AppException*>(&failure);
    UString text;
    if (app == nullptr) {
        text = "error ";
        text += failure.code;
        return text;
    }
    text = app->codeText;
    if (!app->message.isEmpty()) {
        text += " ";
        text += app->message;
    }
    // The pair goes first: "a\r\nb" becomes "a b", whereas replacing the single characters first
    // would leave two spaces.
    text.replaceAll("\r\n", " ", false);
    text.replaceAll("\n", " ", false);
    text.replaceAll("\r", " ", false);
    return text;
}

// Why a settings file cannot be used: empty when it can.
UString integrityProblem(SettingsFileCheck check)
{
    // Verified and NoDigest both leave the switch and reach the empty text, which the callers take
    // as "usable". DigestMissing is a separate result and counts as a problem.
    switch (check) {
    case SettingsFileCheck::Unreadable:
        return UString("the file cannot be read");
    case SettingsFileCheck::DigestMismatch:
        return UString("digest check failed");
    case SettingsFileCheck::HeaderMismatch:
        return UString("header check failed");
    case SettingsFileCheck::DigestMissing:
        return UString("digest missing");
    case SettingsFileCheck::Verified:
    case SettingsFileCheck::NoDigest:
        break;
    }
    return UString();
}

} // namespace

UString Preferences::settingsFolder() const
{
    return m_folders.getSettingsDirectory();
}

// Adds the slash only when the folder lacks one, so "/a/b" and "/a/b/" both give
// "/a/b/Preferences". The result is 1 in every case.
int Preferences::getFilePath(UString& path) const
{
    path = settingsFolder();
    if (path.lastChar() != u'/')
        path += "/";
    path += "Preferences";
    return 1;
}

// The order and width of these calls are the file format: read() takes the fields back in the same
// sequence. Only the newest layout is written, whatever version was loaded. A new field needs a
// higher kObjectVersion and a matching version test at the same place in read(), or every field
// after it shifts. The file's own object version is not written here; read() gets it from the
// stream.
void Preferences::write(DataStream& stream) const
{
    stream.writeUInt32(flags);
    stream.writeUInt16(serverPort);
    stream.writeDouble(imageSizeMM);
    stream.writeUInt8(static_cast<std::uint8_t>(printingPaused));
    writeMargins(stream, defaultMarginsMM);
    stream.writeProtectedString(password);
    stream.writeString(sharedFolder);
    stream.writeInt16(textFontSize);
    stream.writeInt16(contactFontSize);
    stream.writeObjectList(printerSettingsList);
    writeVersioned(stream, relayMailAccount, EmailAccountInfo::kVersion);
    stream.writeInt16(proxyCheckMins);
    stream.writeInt32(relaySenderNumber);
    stream.writeStringList(queuedFileNames);
    relayInvites.write(stream);
    stream.writeDouble(lastUpdateCheckTime);
    // The running program's version is written, not storedVersion, which keeps what the loaded
    // file said.
    stream.writeString(UString(kProgramVersion));
    stream.writeString(serverName);
    stream.writeObjectList(helperApps);
    stream.writeString(language);
    writeMargins(stream, imageMarginsMM);
    writeVersioned(stream, cloudRelayServer, NetworkServer::kVersion);
    stream.writeDouble(imageScalePercent);
    stream.writeString(clipIdentityCode);
    stream.writeDouble(installTime);
    stream.writeString(manualClipAddress);
    stream.writeString(clientAppVersionList);
    stream.writeInt32(clipboardSequence);
    stream.writeInt32(reservedCount);
    stream.writeStringList(clientAppCodes);
    stream.writeStringList(clientPlatforms);
    stream.writeDouble(nextInfoDownloadTime);
    stream.writeString(reservedText);
    stream.writeObjectList(userList);
    stream.writeInt16(authorisationType);
    writeVersioned(stream, ldapServer, NetworkServer::kVersion);
    // Same layout as writeVersioned: the version first, then the fields, matched by the read and
    // pop in read().
    stream.writeObjectVersion(AuthorisationManager::kStoredVersion);
    authorisationManager.write(stream);
    stream.writeStringList(hiddenWarnings);
    stream.writeUInt16(secondaryPort);
    stream.writeDouble(lastKnownAppHelloTime);
    stream.writeProtectedString(relayIdentifier);
    stream.writeProtectedString(relayPassPhrase);
    stream.writeDouble(reservedDouble);
}

// Takes the fields in the order write() puts them, skipping those the file's version did not have
// yet. A skipped field keeps the value it had before the call. The tests follow file position, not
// age: helperApps came with version 18 but sits between fields of versions 8 and 9. A CException
// does not leave the read block; it is recorded in m_readFailed and m_readFailure, which the
// caller must check. The corrections at the end run either way.
void Preferences::read(DataStream& stream)
{
    m_readFailed = false;
    m_readFailure.clear();
    std::int16_t v = 0;
    try {
        // Taken once at the start, because reading a versioned member changes the stream's current
        // version for a while.
        v = stream.currentVersion();
        // The flag word grew over time: one byte in versions 1 to 4, 16 bits in 5 to 10, 32 bits
        // from 11. The one-byte form has defaultPortrait added, so a stored 3 becomes 3 +
        // defaultPortrait.
        if (v >= 11) {
            stream.readUInt32(&flags);
        } else if (v >= 5) {
            std::uint16_t word = 0;
            stream.readUInt16(&word);
            flags = word;
        } else if (v >= 1) {
            if (v <= 2)
                skipBytes(stream, 1);
            std::uint8_t byte = 0;
            stream.readUInt8(&byte);
            flags = byte + PreferencesFlag::defaultPortrait;
        }
        // Must follow the reading of flags, which assigns the whole word and would wipe this bit.
        if (v < kObjectVersion)
            setFlag(PreferencesFlag::upgraded, 1);

        if (v >= 1) {
            stream.readUInt16(&serverPort);
            stream.readDouble(&imageSizeMM);
            std::uint8_t paused = 0;
            stream.readUInt8(&paused);
            printingPaused = paused;
            readMargins(stream, defaultMarginsMM);
        }
        if (v >= 2) {
            stream.readProtectedString(&password);
            stream.readString(&sharedFolder);
        }
        if (v >= 4) {
            stream.readInt16(&textFontSize);
            stream.readInt16(&contactFontSize);
        }
        if (v >= 6)
            stream.readObjectList(printerSettingsList);
        if (v >= 7) {
            readVersioned(stream, relayMailAccount, EmailAccountInfo::kVersion);
            stream.readInt16(&proxyCheckMins);
        }
        // Three cases: four bytes from version 9 on, a single byte to pass over in version 8, and
        // nothing at all in version 7 and below.
        if (v >= 9)
            stream.readInt32(&relaySenderNumber);
        else if (v == 8)
            skipBytes(stream, 1);
        if (v >= 7) {
            stream.readStringList(queuedFileNames);
            relayInvites.read(stream);
            stream.readDouble(&lastUpdateCheckTime);
            stream.readString(&storedVersion);
        }
        if (v >= 8)
            stream.readString(&serverName);
        if (v >= 18)
            stream.readObjectList(helperApps);
        if (v >= 9) {
            stream.readString(&language);
            readMargins(stream, imageMarginsMM);
        } else {
            // Files before version 9 had one set of margins, so images take over the default ones,
            // which were read above.
            for (int i = 0; i < 4; ++i)
                imageMarginsMM[i] = defaultMarginsMM[i];
        }
        // Without a stored cloud server the flag is cleared, since there is no server entry in the
        // file to go with it.
        if (v >= 10)
            readVersioned(stream, cloudRelayServer, NetworkServer::kVersion);
        else
            setFlag(PreferencesFlag::proxyCloud, 0);
        if (v >= 12)
            stream.readDouble(&imageScalePercent);
        if (v >= 13)
            stream.readString(&clipIdentityCode);
        if (v >= 14)
            stream.readDouble(&installTime);
        if (v >= 15)
            stream.readString(&manualClipAddress);
        if (v >= 16)
            stream.readString(&clientAppVersionList);
        if (v >= 17) {
            stream.readInt32(&clipboardSequence);
            stream.readInt32(&reservedCount);
        }
        if (v >= 19) {
            stream.readStringList(clientAppCodes);
            stream.readStringList(clientPlatforms);
            stream.readDouble(&nextInfoDownloadTime);
        }
        if (v >= 22) {
            stream.readString(&reservedText);
            stream.readObjectList(userList);
            stream.readInt16(&authorisationType);
            // Version 22 stored the directory's fields without a version of their own; they
            // read under the file's version.
            if (v == 22)
                ldapServer.read(stream);
            else
                readVersioned(stream, ldapServer, NetworkServer::kVersion);
        }
        if (v >= 23) {
            stream.readObjectVersion(AuthorisationManager::kStoredVersion);
            authorisationManager.read(stream);
            stream.popObjectVersion();
        }
        if (v >= 24)
            stream.readStringList(hiddenWarnings);
        if (v >= 25)
            stream.readUInt16(&secondaryPort);
        if (v >= 26)
            stream.readDouble(&lastKnownAppHelloTime);
        if (v >= 27) {
            stream.readProtectedString(&relayIdentifier);
            stream.readProtectedString(&relayPassPhrase);
            stream.readDouble(&reservedDouble);
        }
    } catch (const CException& failure) {
        m_readFailed = true;
        m_readFailure = failureText(failure);
        // Fields read before the failure are replaced by defaults here, and the checks below then
        // work on those defaults.
        applyDefaults();
    }

    // In service mode these four flags are cleared on every read, whatever the file says.
    if (m_context.serviceMode) {
        setFlag(PreferencesFlag::printManually, 0);
        setFlag(PreferencesFlag::printPreview, 0);
        setFlag(PreferencesFlag::printExtManual, 0);
        setFlag(PreferencesFlag::keepManualAfterPrint, 0);
    }
    if (versionChanged() != 0) {
        lastKnownAppHelloTime = 0;
        setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    }
    // The interface follows the stored language; one stored before version 20 is not applied.
    if (!language.isEmpty() && v >= 20)
        AppLanguage::shared().setLanguage(languageCode().c_str());
    if (isValidPort(serverPort) == 0)
        serverPort = kDefaultPort;
    // Both ends are allowed: 10 and 10000 are kept, while 9.9 or 10001 gives the default size.
    if (imageSizeMM < 10 || imageSizeMM > 10000)
        imageSizeMM = kDefaultImageSizeMM;
    // The two sets are checked separately, so a bad image margin leaves good default margins
    // alone. In a file before version 9 the image set is a copy, so a bad value resets both.
    if (anyMarginInvalid(defaultMarginsMM))
        setAllMargins(defaultMarginsMM, kDefaultMarginMM);
    if (anyMarginInvalid(imageMarginsMM))
        setAllMargins(imageMarginsMM, kDefaultMarginMM);
}

// Empties the lists and records a partly read file may have filled. readSettingsFile calls it
// after applyDefaults() whenever a file turns out to be unusable.
void Preferences::clearStoredRecords()
{
    printerSettingsList.clear();
    helperApps.clear();
    userList.clear();
    queuedFileNames.clear();
    clientAppCodes.clear();
    clientPlatforms.clear();
    hiddenWarnings.clear();
    relayMailAccount.clear();
    relayInvites.invitations().clear();
    authorisationManager.holders().clear();
    // Copying from a newly built server of the same kind resets the entry while its kind stays as
    // it was.
    cloudRelayServer.copyFrom(NetworkServer(cloudRelayServer.getKind()));
    ldapServer.copyFrom(NetworkServer(ldapServer.getKind()));
    serverName.clear();
    manualClipAddress.clear();
    reservedText.clear();
    relayIdentifier.clear();
    relayPassPhrase.clear();
}

// An empty result means the settings in memory come from this file. Any other result is the reason
// for the log, and memory then holds defaults. Failure can show up in three ways: the check made
// by loadFile, m_readFailed after read(), or an exception from the stream. load() uses this for
// the settings file and loadBackup() for the previous good one.
UString Preferences::readSettingsFile(const UString& path)
{
    UString problem;
    try {
        PreferencesStream stream;
        problem = integrityProblem(stream.loadFile(path));
        if (problem.isEmpty()) {
            read(stream);
            // read() catches its own failures, so this flag is the only sign that the fields could
            // not be read.
            if (m_readFailed) {
                problem = "reading failed: ";
                problem += m_readFailure;
            }
        }
    } catch (const CException& failure) {
        // The stream's header versions fail as program errors, the cipher as a framework
        // failure.
        problem = dynamic_cast<const AppException*>(&failure) != nullptr ? "header check failed: "
                                                                         : "body cannot be deciphered: ";
        problem += failureText(failure);
    }
    if (!problem.isEmpty()) {
        // Nothing read before the failure outlives it.
        applyDefaults();
        clearStoredRecords();
    }
    return problem;
}

int Preferences::getBackupPath(UString& path) const
{
    getFilePath(path);
    path += kBackupSuffix;
    return 1;
}

// Returns 1 when the settings came from the settings file or its backup, and 0 for a new install
// or when both were unusable. A missing file is treated as a new install and the backup is not
// tried; the backup is used only when the file exists but cannot be read.
int Preferences::load()
{
    UString path;
    getFilePath(path);
    UString line("Preferences file: ");
    line += path;
    log(line);
    removeStaleSaveFiles();
    m_settingsLost = false;
    m_unreadableInPlace = false;

    int result = 0;
    bool damaged = false;
    if (fileio::pathExists(fileio::filePathOf(path))) {
        const UString problem = readSettingsFile(path);
        if (problem.isEmpty()) {
            // Time and size are recorded so that reloadIfChanged() can tell a later change from
            // the file just read.
            fileTime = fileModificationTime(path, &fileSize);
            result = 1;
        } else {
            // Whatever the user set stays on disk under another name before anything is saved
            // over the settings file; while it cannot be moved, no save replaces it.
            damaged = true;
            UString aside;
            const SystemResult kept = moveAside(path, aside);
            UString message("Preferences file unreadable (");
            message += problem;
            if (kept.ok()) {
                message += "), kept as ";
                message += aside;
            } else {
                // Makes save() try the move again first, and give up on writing the settings file
                // if it still fails.
                m_unreadableInPlace = true;
                message += ") and could not be kept aside: ";
                message += logErrorText(kept.error()).c_str();
            }
            log(message);
            result = loadBackup() ? 1 : 0;
        }
    }
    // Damaged settings without a usable backup are not a new install: loadBackup() has already
    // left defaults with printing paused, and startNewInstall() must not run over them.
    if (result == 0 && !damaged) {
        log("Preferences newInstall");
        startNewInstall();
    }
    // A damaged file kept aside is replaced at once by what stands in for it (the previous good
    // file, or the defaults with printing paused), so the next start reads a whole file; one still
    // in its place is left alone (save refuses).
    if (result == 0 || damaged) {
        try {
            // save() logs why it failed; the settings in memory serve this run either way.
            static_cast<void>(save());
        } catch (const CException&) {
        }
    }
    logFlagWord();
    return result;
}

bool Preferences::loadBackup()
{
    UString backup;
    getBackupPath(backup);
    // Stands as the reason when there is no backup file; otherwise readSettingsFile's answer takes
    // its place, empty on success.
    UString problem("missing");
    if (fileio::pathExists(fileio::filePathOf(backup)))
        problem = readSettingsFile(backup);
    if (problem.isEmpty()) {
        UString line("Preferences read from the previous good file ");
        line += backup;
        log(line);
        return true;
    }
    // Without the settings the password and the printer authorisation are unknown: nothing
    // prints until somebody has looked at them.
    m_settingsLost = true;
    // Set after readSettingsFile, which resets the settings when it fails. load() saves
    // afterwards, so the pause is also written to the file if that save succeeds.
    printingPaused = 1;
    UString line("Printing paused: the settings file and its previous good copy ");
    line += backup;
    line += " cannot be read (";
    line += problem;
    line += "); the password and printer authorisation must be set again";
    log(line);
    return false;
}

// Clears temporary files left beside the settings file and its backup by saves that never
// finished. Returns how many were removed; if an exception ends the work early, it is the number
// so far, and loading goes on regardless.
int Preferences::removeStaleSaveFiles()
{
    int removed = 0;
    try {
        UString folder = settingsFolder();
        if (folder.lastChar() != u'/')
            folder += "/";
        const std::string where = fileio::filePathOf(folder);
        for (const std::string& name :
             {std::string("Preferences"), std::string("Preferences") + kBackupSuffix}) {
            fileio::removeReplaceLeftovers(
                where + name,
                [this](const std::string& path) {
                    // Only files older than the limit go, because a younger one may belong to a
                    // save another process is still making. A file exactly at the limit stays.
                    return now() - fileModificationTime(UString(path.c_str())) > kStaleSaveSeconds;
                },
                [this, &removed](const std::string& path) {
                    ++removed;
                    UString line("Removed the temporary file of an interrupted settings save: ");
                    line += UString(path.c_str());
                    log(line);
                });
        }
    } catch (const CException&) {
    }
    return removed;
}

// Builds the file's bytes once, moves an unreadable file out of the way, keeps the previous good
// file, then replaces the settings file, and last writes the service's copy. A copy that
// saveToFileSafely cannot write is logged without changing the return value.
bool Preferences::save()
{
    // The list is refreshed from the context just before writing; with no callback set, the names
    // already held are written.
    if (m_context.queuedFileNames) {
        queuedFileNames.clear();
        m_context.queuedFileNames(queuedFileNames);
    }
    UString path;
    getFilePath(path);
    bool saved = false;
    m_lastSaveResult = SystemResult::success();
    try {
        const UString folder = settingsFolder();
        if (!fileio::pathExists(fileio::filePathOf(folder))) {
            // The failed mkdir's errno is what a raise here says.
            errno = 0;
            try {
                createDirectoryPath(folder);
            } catch (const CException&) {
                // Taken at once, before another system call can change errno. The outer handler
                // keeps this result because it is already a failure.
                m_lastSaveResult = SystemResult::lastError();
                throw;
            }
        }
        DataBuffer file;
        bool made = false;
        {
            PreferencesStream stream;
            write(stream);
            // An empty result counts as a failure, so the existing settings file is never replaced
            // by an empty one.
            made = stream.makeFileBytes(file) && file.length() > 0;
        }
        // This must come before the replacement, or the user's unreadable file would be
        // overwritten. Once it has been moved there is nothing at path, and keepPreviousGoodFile
        // returns without touching the older backup.
        const SystemResult keptAside = keepUnreadableFileAside(path);
        keepPreviousGoodFile(path);
        if (!keptAside.ok()) {
            m_lastSaveResult = keptAside;
            logSaveFailure(
                "Preferences not saved", path,
                ("the unreadable file could not be kept aside: " + logErrorText(keptAside.error())).c_str());
        } else if (!made) {
            m_lastSaveResult = SystemResult::failure(EIO);
            logSaveFailure("Preferences not saved", path, "the settings came out empty");
        } else {
            m_lastSaveResult = fileio::replaceFileAtomically(
                fileio::filePathOf(path), [&file](int fd) { return file.writeContentTo(fd); });
            saved = m_lastSaveResult.ok();
            if (!saved)
                logSaveFailure("Preferences not saved", path, logErrorText(m_lastSaveResult.error()).c_str());
        }
        // Recorded after a refused or failed write too. A process that saves does not take its own
        // file for a change, and an unreadable file left in place is not loaded again until it
        // changes.
        fileTime = fileModificationTime(path, &fileSize);

        if (!m_context.serviceMode && m_context.hasService && m_context.hasService() &&
            m_context.serviceDataFolder) {
            UString copy = m_context.serviceDataFolder();
            // A service folder that does not exist is not created; the copy is then left out
            // without a log line.
            if (!copy.isEmpty() && fileio::pathExists(fileio::filePathOf(copy))) {
                if (copy.lastChar() != u'/')
                    copy += "/";
                copy += "Preferences";
                // The service's copy gets a previous good file of its own beside it, with the same
                // mode so that the service's group can read it.
                keepPreviousGoodFile(copy, kServiceCopyMode);
                if (!file.saveToFileSafely(copy, true, kServiceCopyMode))
                    logSaveFailure("Service copy of the preferences not saved", copy,
                                   logErrorText(errno).c_str());
            }
        }
    } catch (const CException& e) {
        // A more exact error set earlier is kept; EIO stands in only when the exception came while
        // the result still said success.
        if (m_lastSaveResult.ok())
            m_lastSaveResult = SystemResult::failure(EIO);
        logSaveFailure("Preferences not saved", path, ("failure " + std::to_string(e.code)).c_str());
        saved = false;
    }
    return saved;
}

// Does nothing unless load() left an unreadable file in place. Each save tries the move again, so
// a passing obstacle, such as a full or read-only disk, holds up saving only while it lasts.
SystemResult Preferences::keepUnreadableFileAside(const UString& path)
{
    if (!m_unreadableInPlace)
        return SystemResult::success();
    UString aside;
    const SystemResult moved = moveAside(path, aside);
    // A file gone meanwhile leaves nothing to keep.
    if (!moved.ok() && moved.error() != ENOENT)
        return moved;
    // Cleared only once the file has been moved or is gone; from then on saves may write to path
    // again.
    m_unreadableInPlace = false;
    if (moved.ok()) {
        UString line("Preferences file unreadable, kept as ");
        line += aside;
        log(line);
    }
    return SystemResult::success();
}

void Preferences::logSaveFailure(const char* what, const UString& path, const char* reason) const
{
    UString line(what);
    line += ": ";
    line += path;
    line += ": ";
    line += reason;
    log(line);
}

// Copies the file instead of renaming it, so the settings file stays at its path until it is
// replaced. A file that is missing, empty or fails its checks is not copied, which leaves the
// earlier backup as it was.
void Preferences::keepPreviousGoodFile(const UString& path, int mode) const
{
    if (!fileio::pathExists(fileio::filePathOf(path)))
        return;
    try {
        DataBuffer bytes;
        if (!bytes.loadFromFile(path) || bytes.length() == 0)
            return;
        PreferencesStream check;
        if (!integrityProblem(check.loadFile(path)).isEmpty())
            return;
        UString backup(path);
        backup += kBackupSuffix;
        if (!bytes.saveToFileSafely(backup, true, mode))
            logSaveFailure("Previous good preferences not kept", backup, logErrorText(errno).c_str());
    } catch (const CException&) {
        // A file that does not pass its checks is not a good file to keep.
    }
}

// Lets the service pick up settings another process has saved; outside service mode it does
// nothing.
void Preferences::reloadIfChanged()
{
    if (!m_context.serviceMode)
        return;
    UString path;
    getFilePath(path);
    std::int64_t size = 0;
    const double time = fileModificationTime(path, &size);
    // Both must match to skip the reload: with an equal time, a size of 820 against a recorded 812
    // still reloads. load() records new values, directly or through save(), so an unchanged file
    // is not read again on the next call.
    if (time == fileTime && size == fileSize)
        return;
    log("Auto loading preferences");
    load();
    logSettings();
}

} // namespace pelrano
