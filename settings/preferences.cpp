#include <utility>

#include "settings/preferences.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/builtin_secrets.h"
#include "core/crypto/digest.h"
#include "core/errors/c_exception.h"
#include "core/system/file_utils.h"
#include "core/system/system_utils.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/embedded_resource.h"
#include "core/text/system_error_text.h"
#include "core/time/date_time.h"
#include "settings/program_folders.h"

namespace pelrano {

namespace {

Preferences* g_shared = nullptr;

constexpr std::string_view kVersionListResource = "text/client_app_versions.txt";

// Random numbers come from the system's secure source; the C library's rand is never seeded
// and would give every installation the same values.
std::uint32_t randomNumber()
{
    std::uint32_t value = 0;
    try {
        fillRandomBytes(&value, sizeof value);
    } catch (const CException&) {
        // No random source: the clock still tells installations apart.
        return static_cast<std::uint32_t>(nowMillis());
    }
    return value;
}

// The built-in list of client-app versions; the text keeps its value when the resource is
// missing.
void loadBuiltinVersionList(UString& text)
{
    if (const std::optional<std::string_view> bytes = findEmbeddedResource(kVersionListResource))
        text.assignBytes(bytes->data(), static_cast<std::int64_t>(bytes->size()), kCodePageUTF8);
}

} // namespace

void initTranslations(AppLanguage& language)
{
    for (const char* module : {"common", "print", "email", "pelrano"})
        language.addModule(module);
    const Preferences* settings = Preferences::shared();
    const std::string code = settings != nullptr ? settings->languageCode() : std::string();
    language.setLanguage(code.empty() ? "en-us" : code.c_str());
}

UString makeRandomCode()
{
    for (;;) {
        UString code;
        code.assignLong(static_cast<std::int32_t>(randomNumber() % 10000));
        while (code.length() < 4)
            code.insert("0", 0);
        if (code.indexOf("69") < 0 && code.indexOf("666") < 0 && code.indexOf("13") < 0)
            return code;
    }
}

Preferences::Preferences(PreferencesContext context)
    : m_context(std::move(context)), m_folders(m_context.folders)
{
    g_shared = this;
    UString invitationKey = builtinSecret(BuiltinSecret::InvitationKeyText);
    publishInvitationPassPhrase(completeInvitationKeyText(invitationKey));
    applyDefaults();
}

Preferences::~Preferences()
{
    m_answerSink->owner = nullptr;
    if (g_shared == this)
        g_shared = nullptr;
}

Preferences* Preferences::shared()
{
    return g_shared;
}

void Preferences::applyDefaults()
{
    newInstall = 0;
    flags = 0;
    clipboardSequence = 0;
    reservedCount = 100;
    proxyCheckMins = 15;
    lastUpdateCheckTime = 0;
    imageScalePercent = 100;
    nextInfoDownloadTime = 0;
    reservedDouble = 0;
    const std::int64_t sender = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMillis())) +
                                static_cast<std::int64_t>(randomNumber() & 0x7fffffff);
    relaySenderNumber = static_cast<std::int32_t>((sender < 0 ? -sender : sender) & 0x7fffffff);
    // A new install speaks the language of the user's locale; the settings keep it from then on.
    AppLanguage::shared().getDefaultLanguage(language);
    AppLanguage::shared().ensureLoaded();
    tempFileCounter = 0;
    installTime = now();
    clipIdentityCode = makeRandomCode();
    lastKnownAppHelloTime = 0;
    serverPort = kDefaultPort;
    secondaryPort = 6310;
    imageSizeMM = kDefaultImageSizeMM;
    printingPaused = 0;
    setFlag(PreferencesFlag::autoStart, 1);
    setFlag(PreferencesFlag::defaultPortrait, 1);
    setFlag(PreferencesFlag::allowFileSharing, 1);
    setFlag(PreferencesFlag::allowClipReceive, 1);
    setFlag(PreferencesFlag::autoUpdate, 1);
    textFontSize = 12;
    contactFontSize = 12;
    storedVersion.clear();
    fileTime = 0;
    loadBuiltinVersionList(clientAppVersionList);
    for (double& margin : defaultMarginsMM)
        margin = kDefaultMarginMM;
    for (double& margin : imageMarginsMM)
        margin = 0;
    password.clear();
    sharedFolder.clear();
    authorisationType = 0;
}

void Preferences::setFlag(std::uint32_t mask, int on)
{
    if (on != 0)
        flags |= mask;
    else
        flags &= ~mask;
}

std::string Preferences::languageCode() const
{
    return std::string(language.toMultiByteSafe(kCodePageOwn));
}

int Preferences::versionChanged() const
{
    return !storedVersion.isEmpty() && !storedVersion.equals(kProgramVersion) ? 1 : 0;
}

std::int32_t Preferences::daysSinceInstall() const
{
    return static_cast<std::int32_t>((now() - installTime) / 86400.0);
}

const UString& Preferences::getServerName()
{
    if (serverName.isEmpty())
        localHostName(serverName);
    return serverName;
}

int Preferences::isValidPort(int port)
{
    return port >= 1 && port <= 65535 ? 1 : 0;
}

int Preferences::isValidMargin(double margin)
{
    return margin >= -100.0 && margin < 1000.0 ? 1 : 0;
}

void Preferences::ensureRelayIdentity()
{
    if (relayIdentifier.isEmpty()) {
        UString seed;
        seed += static_cast<std::int64_t>(randomNumber());
        seed.appendDouble(nowAbsoluteTime(), 5);
        seed += static_cast<std::int64_t>(currentTimeMillis());
        MD5HexOfUString(relayIdentifier, seed);
    }
    if (relayPassPhrase.isEmpty())
        randomText(relayPassPhrase, 32);
}

void Preferences::resetRelayIdentity()
{
    relayIdentifier.clear();
    relayPassPhrase.clear();
    setFlag(PreferencesFlag::proxyEmail, 0);
    setFlag(PreferencesFlag::proxyCloud, 0);
}

SystemResult Preferences::updateStartupShortcut()
{
    if (m_context.startupEntryProgram.isEmpty())
        return SystemResult::success();
    const bool autoStart = testFlag(PreferencesFlag::autoStart) != 0;
    const SystemResult result = updateStartupEntry(autoStart, m_context.startupEntryProgram);
    if (result.ok())
        m_startupEntryFailureTold = false;
    if (!result.ok()) {
        UString line(autoStart ? "Log-on entry not written: " : "Log-on entry not removed: ");
        line += startupEntryPath();
        line += ": ";
        line += logErrorText(result.error()).c_str();
        log(line);
    }
    return result;
}

bool Preferences::startupEntryFailureIsNews()
{
    return !std::exchange(m_startupEntryFailureTold, true);
}

UString startupEntryFailureText(const SystemResult& failure)
{
    UString path = startupEntryPath();
    if (path.isEmpty())
        path = UString("$XDG_CONFIG_HOME/autostart/pelrano.desktop");
    UString text = AppLanguage::lookup("STARTUP_ENTRY_NOT_WRITTEN");
    text.replaceAll("^0", path, false);
    text.replaceAll("^1",
                    failure.error() == EINVAL ? AppLanguage::lookup("STARTUP_ENTRY_BAD_PATH")
                                              : systemErrorText(failure.error()),
                    false);
    return text;
}

void Preferences::startNewInstall()
{
    log("New install");
    // A failure is logged; nobody waits for the entry at a new install's start.
    if (!m_context.startupEntryOnRequest)
        static_cast<void>(updateStartupShortcut());
    newInstall = 1;
}

double Preferences::now() const
{
    return m_context.absoluteTime ? m_context.absoluteTime() : nowAbsoluteTime();
}

void Preferences::log(const UString& line) const
{
    if (m_context.log)
        m_context.log(line);
    else
        logCoreLine(line);
}

void Preferences::logFlagWord() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char hex[9] = {};
    for (int i = 0; i < 8; ++i)
        hex[i] = kDigits[(flags >> (28 - 4 * i)) & 0xf];
    UString line("Attrs=");
    line += hex;
    log(line);
}

} // namespace pelrano
