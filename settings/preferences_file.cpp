// The settings file: the members' stream form, reading of older object versions, and load,
// save, keep-aside and reload of the file.

#include <cstdint>
#include <cstdio>

#include "core/app_exception.h"
#include "core/app_language.h"
#include "core/c_exception.h"
#include "core/data_file_io.h"
#include "core/date_time.h"
#include "core/file_utils.h"
#include "settings/preferences.h"
#include "settings/preferences_stream.h"
#include "settings/settings_record_factory.h"

namespace pelrano {

namespace {

// The desktop writes the service's copy as its own user into the service's folder, whose group
// (passed on to new files) the service runs in: the group may read the copy, nobody else.
constexpr int kServiceCopyMode = 0640;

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
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    UString aside(path);
    aside += ".unreadable-";
    aside += stamp;
    UString candidate(aside);
    for (std::int32_t n = 1; fileio::pathExists(fileio::filePathOf(candidate)) && n < 1000; ++n) {
        candidate = aside;
        candidate += "-";
        candidate += n;
    }
    return candidate;
}

} // namespace

std::unique_ptr<StreamableObject> PreferencesStream::createObject(std::uint16_t classCode)
{
    if (std::unique_ptr<StreamableObject> record = createSettingsRecord(classCode))
        return record;
    return DataStream::createObject(classCode);
}

UString Preferences::settingsFolder() const
{
    return m_folders.getSettingsDirectory();
}

int Preferences::getFilePath(UString& path) const
{
    path = settingsFolder();
    if (path.lastChar() != u'/')
        path += "/";
    path += "Preferences";
    return 1;
}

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
    relayManager.write(stream);
    stream.writeDouble(lastUpdateCheckTime);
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
    stream.writeObjectVersion(AuthorisationManager::kStoredVersion);
    authorisationManager.write(stream);
    stream.writeStringList(hiddenWarnings);
    stream.writeUInt16(secondaryPort);
    stream.writeDouble(lastKnownAppHelloTime);
    stream.writeProtectedString(relayIdentifier);
    stream.writeProtectedString(relayPassPhrase);
    stream.writeDouble(reservedDouble);
}

void Preferences::read(DataStream& stream)
{
    m_readFailed = false;
    std::int16_t v = 0;
    try {
        v = stream.currentVersion();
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
        if (v >= 9)
            stream.readInt32(&relaySenderNumber);
        else if (v == 8)
            skipBytes(stream, 1);
        if (v >= 7) {
            stream.readStringList(queuedFileNames);
            relayManager.read(stream);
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
            for (int i = 0; i < 4; ++i)
                imageMarginsMM[i] = defaultMarginsMM[i];
        }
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
    } catch (const CException&) {
        m_readFailed = true;
        applyDefaults();
    }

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
    if (imageSizeMM < 10 || imageSizeMM > 10000)
        imageSizeMM = kDefaultImageSizeMM;
    if (anyMarginInvalid(defaultMarginsMM))
        setAllMargins(defaultMarginsMM, kDefaultMarginMM);
    if (anyMarginInvalid(imageMarginsMM))
        setAllMargins(imageMarginsMM, kDefaultMarginMM);
}

int Preferences::load()
{
    UString path;
    getFilePath(path);
    UString line("Preferences file: ");
    line += path;
    log(line);

    int result = 0;
    if (fileio::pathExists(fileio::filePathOf(path))) {
        bool usable = false;
        try {
            PreferencesStream stream;
            if (stream.loadFromFile(path)) {
                read(stream);
                usable = !m_readFailed;
            }
        } catch (const CException&) {
            usable = false;
        }
        if (usable) {
            fileTime = fileModificationTime(path, &fileSize);
            result = 1;
        } else {
            // Whatever the user set stays on disk under another name before the defaults are
            // saved over the settings file.
            const UString aside = keptAsidePath(path);
            UString message("Preferences file unreadable, kept as ");
            if (fileio::moveNoReplace(fileio::filePathOf(path), fileio::filePathOf(aside)))
                message += aside;
            else
                message = "Preferences file unreadable and could not be kept aside";
            log(message);
            applyDefaults();
        }
    }
    if (result == 0) {
        log("Preferences newInstall");
        startNewInstall();
        try {
            save();
        } catch (const CException&) {
        }
    }
    logFlagWord();
    return result;
}

int Preferences::save()
{
    if (m_context.queuedFileNames) {
        queuedFileNames.clear();
        m_context.queuedFileNames(queuedFileNames);
    }
    UString path;
    getFilePath(path);
    int result = 0;
    try {
        const UString folder = settingsFolder();
        if (!fileio::pathExists(fileio::filePathOf(folder)))
            createDirectoryPath(folder);
        {
            PreferencesStream stream;
            write(stream);
            result = stream.saveToFile(path) ? 1 : 0;
            fileTime = fileModificationTime(path, &fileSize);

            if (!m_context.serviceMode && m_context.hasService && m_context.hasService() &&
                m_context.serviceDataFolder) {
                UString folder = m_context.serviceDataFolder();
                if (!folder.isEmpty() && fileio::pathExists(fileio::filePathOf(folder))) {
                    if (folder.lastChar() != u'/')
                        folder += "/";
                    folder += "Preferences";
                    stream.saveToFile(folder, kServiceCopyMode);
                }
            }
        }
    } catch (const CException&) {
        result = 0;
    }
    return result;
}

void Preferences::reloadIfChanged()
{
    if (!m_context.serviceMode)
        return;
    UString path;
    getFilePath(path);
    std::int64_t size = 0;
    const double time = fileModificationTime(path, &size);
    if (time == fileTime && size == fileSize)
        return;
    log("Auto loading preferences");
    load();
    logSettings();
}

} // namespace pelrano
