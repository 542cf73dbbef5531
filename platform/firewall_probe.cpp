/*
 * Reports whether the machine's firewall lets a port through, and lists the firewall and antivirus
 * programs it finds with their versions. getFirewallStatus asks firewalld over the system D-Bus
 * when that is running, and otherwise reads the ruleset that nft prints. getSecurityProducts asks
 * firewalld for its version and runs the other tools to learn theirs. Each of the two makes one
 * ProbeDeadline and shares it among its bus calls and program runs, so a slow step leaves less
 * time for the later ones.
 */
#include "platform/firewall_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "core/system/run_command.h"

namespace pelrano {

namespace {

// firewalld uses the same string as its bus name and as the name of its main interface, so this
// constant is also passed where an interface is expected.
constexpr const char* kFirewalldName = "org.fedoraproject.FirewallD1";
constexpr const char* kFirewalldPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kFirewalldZones = "org.fedoraproject.FirewallD1.zone";
// The firewalld service that stands for the program.
constexpr const char* kFirewalldService = "pelrano";
constexpr const char* kUfwConfig = "/etc/ufw/ufw.conf";

// A program's full path: the first executable file of that name on PATH, then in the system
// folders that an ordinary user's PATH lacks; empty when there is none.
std::string firewallToolPath(const std::string& name)
{
    std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // An unset PATH gives ":/usr/sbin:/sbin", whose empty first entry is skipped, so an empty
    // entry never means the current folder. For the last folder end is the text's size, and start
    // then becomes size + 1, which ends the loop.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start) {
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The first run of digits and dots at or after `from` (a version number), without a leading "v".
std::string versionIn(const std::string& text, std::size_t from = 0)
{
    std::size_t start = text.find_first_of("0123456789", from);
    if (start == std::string::npos)
        return {};
    // The run stops at the first other character: "tool v1.2.3 (x)" gives "1.2.3", and "1.2.3/456"
    // also gives "1.2.3".
    const std::size_t end = text.find_first_not_of("0123456789.", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The time one probe may take in all: every call and program run waits at most what is left.
class ProbeDeadline {
public:
    // Measured on the steady clock, so setting the system time neither shortens nor extends the
    // probe.
    explicit ProbeDeadline(std::chrono::milliseconds budget)
        : m_end(std::chrono::steady_clock::now() + budget)
    {
    }
    // What is left, 0 once it passed.
    std::chrono::milliseconds left() const
    {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as 0, which call()
        // treats as expired.
        return std::max(rest, std::chrono::milliseconds(0));
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

// The system bus's address, read at each probe (the D-Bus library reads it once per process).
QString systemBusAddress()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? QString::fromUtf8(address)
                                                  : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
}

// A private connection to the system bus, closed with its owner; each call waits at most what
// is left of the probe's time.
class FirewalldBus {
public:
    // The counter gives each object a connection name of its own, because Qt hands back the
    // existing connection when a name is already in use.
    explicit FirewalldBus(const ProbeDeadline& deadline)
        : m_name(QStringLiteral("pelrano-firewall-%1").arg(s_count.fetch_add(1))),
          m_connection(QDBusConnection::connectToBus(systemBusAddress(), m_name)), m_deadline(deadline)
    {
    }
    // This only drops Qt's entry for the name. The connection itself closes when m_connection, the
    // last reference, is destroyed right after this body.
    ~FirewalldBus() { QDBusConnection::disconnectFromBus(m_name); }
    FirewalldBus(const FirewalldBus&) = delete;
    FirewalldBus& operator=(const FirewalldBus&) = delete;

    // Whether firewalld has its name on the bus (false without a bus).
    bool firewalldRuns()
    {
        if (!m_connection.isConnected())
            return false;
        // The question goes to the bus itself, because a call addressed to firewalld could start
        // it by bus activation. A failed call also answers false.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << QString::fromLatin1(kFirewalldName);
        std::optional<QVariant> owned = call(ask);
        return owned && owned->toBool();
    }

    // One call to firewalld; its first answer, or nothing with the failure in error().
    std::optional<QVariant> firewalld(const char* interface, const char* method,
                                      const QVariantList& arguments = {})
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QString::fromLatin1(kFirewalldName), QString::fromLatin1(kFirewalldPath),
            QString::fromLatin1(interface), QString::fromLatin1(method));
        ask.setArguments(arguments);
        return call(ask);
    }

    // A property of firewalld's main interface.
    std::optional<QVariant> property(const char* name)
    {
        std::optional<QVariant> value =
            firewalld("org.freedesktop.DBus.Properties", "Get",
                      {QString::fromLatin1(kFirewalldName), QString::fromLatin1(name)});
        // Properties.Get wraps its answer in a D-Bus variant; unwrapping it here lets callers
        // convert the value directly.
        if (value && value->userType() == qMetaTypeId<QDBusVariant>())
            return value->value<QDBusVariant>().variant();
        return value;
    }

    // The failure of the last failed call.
    SystemResult error() const { return SystemResult::failure(m_error); }

private:
    std::optional<QVariant> call(const QDBusMessage& ask)
    {
        const auto left = m_deadline.left();
        // Once the time is used up, the call fails without sending anything.
        if (left.count() == 0) {
            m_error = ETIMEDOUT;
            return std::nullopt;
        }
        // QDBus::Block waits without running an event loop, so the calling thread does nothing
        // else until the answer or the time-out.
        const QDBusMessage answer = m_connection.call(ask, QDBus::Block, static_cast<int>(left.count()));
        // A reply without arguments counts as a failure too. It has no error name, so it ends as
        // EIO below.
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
            return answer.arguments().first();
        const QString name = answer.errorName();
        // Only the end of the name is compared, because the same kind of error can arrive under
        // different prefixes.
        if (name.endsWith(QLatin1String(".NoReply")) || name.endsWith(QLatin1String(".Timeout")) ||
            name.endsWith(QLatin1String(".TimedOut")))
            m_error = ETIMEDOUT;
        else if (name.endsWith(QLatin1String(".AccessDenied")) ||
                 name.contains(QLatin1String("NotAuthorized")))
            m_error = EACCES;
        else
            m_error = EIO;
        return std::nullopt;
    }

    static inline std::atomic<int> s_count{0};
    // Must stay declared before m_connection, whose initialiser reads it.
    QString m_name;
    QDBusConnection m_connection;
    // Held by reference: the deadline must outlive the bus, so both callers declare it first.
    const ProbeDeadline& m_deadline;
    // Set by a failed call and not cleared by a later success, so it is meaningful only right
    // after an empty answer.
    int m_error = 0;
};

// The firewall as firewalld reports it: success or the errno of the failure.
SystemResult firewalldStatus(FirewalldBus& bus, std::uint16_t port, FirewallStatus& status)
{
    // The caller has already found firewalld on the bus. Fields are filled as the answers arrive,
    // so a failure further down leaves the earlier ones set: if getDefaultZone fails, the panic
    // answer is still in status.
    status.firewallEnabled = 1;
    const std::optional<QVariant> panic = bus.firewalld(kFirewalldName, "queryPanicMode");
    if (!panic)
        return bus.error();
    // In panic mode firewalld drops all traffic, whatever ports and services are open.
    status.exceptionsDisabled = panic->toBool() ? 1 : 0;
    const std::optional<QVariant> zone = bus.firewalld(kFirewalldName, "getDefaultZone");
    if (!zone)
        return bus.error();
    // The port and the service are both looked up in the default zone.
    const std::optional<QVariant> open = bus.firewalld(
        kFirewalldZones, "queryPort", {zone->toString(), QString::number(port), QStringLiteral("tcp")});
    if (!open)
        return bus.error();
    status.portEnabled = open->toBool() ? 1 : 0;
    const std::optional<QVariant> services = bus.firewalld(kFirewalldName, "listServices");
    if (!services)
        return bus.error();
    // Without a service definition there is nothing to ask the zone, and both app fields keep
    // their initial values. A definition alone does not open anything, hence the separate
    // queryService below.
    if (!services->toStringList().contains(QString::fromLatin1(kFirewalldService)))
        return SystemResult::success();
    status.appIsException = 1;
    const std::optional<QVariant> enabled = bus.firewalld(
        kFirewalldZones, "queryService", {zone->toString(), QString::fromLatin1(kFirewalldService)});
    if (!enabled)
        return bus.error();
    status.appExceptionEnabled = enabled->toBool() ? 1 : 0;
    return SystemResult::success();
}

// The firewall as nft lists the ruleset: success or the errno of the failure.
SystemResult nftablesStatus(std::uint16_t port, FirewallStatus& status, const ProbeDeadline& deadline)
{
    const std::string nft = firewallToolPath("nft");
    if (nft.empty())
        return SystemResult::failure(ENOENT);
    CommandOptions options;
    // One byte more than is accepted, so that a ruleset of exactly kMaxRulesetBytes is still read
    // while a longer one is recognised and answered with E2BIG instead of being parsed cut short.
    options.maxOutput = kMaxRulesetBytes + 1;
    const CommandResult listed = runCommand({nft, "-j", "list", "ruleset"}, deadline.left(), options);
    // The order decides which errno is reported: the time-out first, then a failed start, then the
    // exit status. Only the output of a run that ended with 0 is parsed.
    if (listed.timedOut)
        return SystemResult::failure(ETIMEDOUT);
    if (listed.spawnError != 0)
        return SystemResult::failure(listed.spawnError);
    // The message tells missing privileges (EPERM) from other failures of nft (EIO).
    if (listed.exitStatus != 0)
        return SystemResult::failure(
            listed.output.find("Operation not permitted") != std::string::npos ? EPERM : EIO);
    if (listed.output.size() > kMaxRulesetBytes)
        return SystemResult::failure(E2BIG);
    return readNftablesStatus(listed.output, port, status) ? SystemResult::success()
                                                           : SystemResult::failure(EBADMSG);
}

// A program's version from its version option: found, asked, or failed to answer.
enum class ToolVersion { absent, read, failed };

ToolVersion toolVersion(const std::string& name, const std::vector<std::string>& arguments,
                        const ProbeDeadline& deadline, std::string& version)
{
    // An absent tool is kept apart from a failed one, because the caller passes over the first and
    // reports the second.
    const std::string path = firewallToolPath(name);
    if (path.empty())
        return ToolVersion::absent;
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult answer = runCommand(argv, deadline.left());
    if (answer.exitStatus != 0)
        return ToolVersion::failed;
    // Output without a digit leaves version empty and counts as failed. The earlier returns leave
    // version untouched, so it may be used only after ToolVersion::read.
    version = versionIn(answer.output);
    return version.empty() ? ToolVersion::failed : ToolVersion::read;
}

bool ufwEnabled()
{
    // A missing or unreadable file yields no lines, so ufw then counts as not enabled.
    std::ifstream config(kUfwConfig);
    for (std::string line; std::getline(config, line);) {
        // Matches only at the start of the line, so "#ENABLED=yes" is passed over. The first line
        // that matches decides.
        if (line.rfind("ENABLED=", 0) != 0)
            continue;
        std::string value = line.substr(8);
        // Strips one pair of quotes: "yes" with its quotes is 5 characters, and substr(1, 3)
        // leaves yes. A lone quote becomes an empty value.
        if (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() >= 2 ? value.size() - 2 : 0);
        return value == "yes";
    }
    return false;
}

} // namespace

bool appendProductText(std::string& text, std::size_t capacity, std::string_view value)
{
    if (!text.empty())
        text += ' ';
    if (text.size() >= capacity)
        return false;
    // One place of the capacity stays unused. With capacity 8 and text "ufw", the space makes 4
    // characters and room is 4, so "0.36.2" is cut to "0.3" and the text ends as "ufw 0.3". A cut
    // value still answers true. The check above keeps room at 1 or more, so room - 1 cannot wrap
    // round.
    const std::size_t room = capacity - text.size();
    text.append(value.substr(0, room - 1));
    return true;
}

SystemResult getFirewallStatus(const std::string& /*programPath*/, std::uint16_t port, FirewallStatus& status,
                               std::chrono::milliseconds timeout)
{
    // Clears what the caller passed in, so an early failure leaves only initial values.
    status = FirewallStatus();
    const ProbeDeadline deadline(timeout);
    {
        FirewalldBus bus(deadline);
        // When firewalld runs its answer is final: an error from it is returned and nft is not
        // tried. The inner block closes the bus connection before nft is started.
        if (bus.firewalldRuns())
            return firewalldStatus(bus, port, status);
    }
    return nftablesStatus(port, status, deadline);
}

int getSecurityProducts(std::string& firewallProducts, std::string& antivirusProducts, std::size_t capacity,
                        std::chrono::milliseconds timeout)
{
    firewallProducts.clear();
    antivirusProducts.clear();
    int result = 0;
    // Name and version, as two items; false once the text is full.
    const auto add = [capacity](std::string& text, const char* name, const std::string& version) {
        // A name that does not fit stops the chain, so no version is appended without its name.
        return appendProductText(text, capacity, name) && appendProductText(text, capacity, version);
    };
    const ProbeDeadline deadline(timeout);
    {
        FirewalldBus bus(deadline);
        if (bus.firewalldRuns()) {
            const std::optional<QVariant> version = bus.property("version");
            if (version)
                add(firewallProducts, "firewalld", version->toString().toStdString());
            else
                result = 6;
        }
    }
    std::string version;
    // ufw is asked only when its configuration enables it, while nft and clamscan are asked
    // whenever they are installed. An enabled ufw whose program is not found adds no text and
    // leaves the result as it was.
    if (ufwEnabled()) {
        const ToolVersion ufw = toolVersion("ufw", {"version"}, deadline, version);
        if (ufw == ToolVersion::read)
            add(firewallProducts, "ufw", version);
        else if (ufw == ToolVersion::failed)
            result = 6;
    }
    // The same version string serves each tool in turn, which works because it is read only after
    // a successful answer.
    const ToolVersion nft = toolVersion("nft", {"--version"}, deadline, version);
    if (nft == ToolVersion::read)
        add(firewallProducts, "nftables", version);
    else if (nft == ToolVersion::failed)
        result = 6;
    const ToolVersion clam = toolVersion("clamscan", {"--version"}, deadline, version);
    if (clam == ToolVersion::read)
        add(antivirusProducts, "ClamAV", version);
    else if (clam == ToolVersion::failed)
        result = 6;
    return result;
}

} // namespace pelrano
