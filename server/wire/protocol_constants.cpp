#include "server/wire/protocol_constants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/system/file_tests.h"
#include "core/text/app_exception.h"
#include "core/text/c_numbers.h"
#include "core/text/embedded_resource.h"
#include "server/wire/envelope_keys.h"

namespace pelrano {

namespace {

constexpr std::string_view kResourceName = "text/envelope_protocol.txt";
constexpr std::string_view kKnownAppsResourceName = "text/known_apps.txt";

[[noreturn]] void raiseBadLine(std::int32_t lineNumber)
{
    std::string message = "Envelope protocol constants: bad line " + std::to_string(lineNumber);
    throwAppException(AppException(kErrUnexpected, message.c_str(), "ProtocolConstants::load"));
}

std::vector<std::string_view> splitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

UString utf8Text(std::string_view bytes)
{
    UString text;
    text.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), kCodePageUTF8);
    return text;
}

// A decimal number that is the whole text and finite.
bool parseFiniteNumber(std::string_view digits, double& out)
{
    if (digits.empty())
        return false;
    std::size_t used = 0;
    const double value = readCNumber(digits, &used);
    if (used != digits.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool parseRule(std::string_view text, CapabilityRule& rule)
{
    const auto number = parseFiniteNumber;
    if (text == "on") {
        rule = {CapabilityRule::Kind::On, 0};
        return true;
    }
    if (text == "off") {
        rule = {CapabilityRule::Kind::Off, 0};
        return true;
    }
    if (text.substr(0, 2) == ">=") {
        rule.kind = CapabilityRule::Kind::From;
        return number(text.substr(2), rule.threshold);
    }
    if (text.substr(0, 1) == ">") {
        rule.kind = CapabilityRule::Kind::Above;
        return number(text.substr(1), rule.threshold);
    }
    return false;
}

// Held while constants are made or installed; readers of the set in force take no lock.
std::mutex g_lock;
// The constants in force are the last of these; the ones installed before stay, so that a
// worker still reading an earlier set reads valid text.
std::vector<std::unique_ptr<const ProtocolConstants>>& installed()
{
    static std::vector<std::unique_ptr<const ProtocolConstants>> constants;
    return constants;
}
std::atomic<const ProtocolConstants*> g_inForce{nullptr};

// A copy whose texts have their 8-bit forms fixed, so that no thread's read changes them.
std::unique_ptr<const ProtocolConstants> shared(ProtocolConstants constants)
{
    constants.fixEightBitForms();
    return std::make_unique<const ProtocolConstants>(std::move(constants));
}

} // namespace

bool CapabilityRule::holdsFor(double version) const
{
    switch (kind) {
    case Kind::Off:
        return false;
    case Kind::On:
        return true;
    case Kind::Above:
        return version > threshold;
    case Kind::From:
        return version >= threshold;
    }
    return false;
}

ProtocolConstants ProtocolConstants::builtIn()
{
    const auto bytes = findEmbeddedResource(kResourceName);
    if (!bytes)
        throwAppException(AppException(kErrUnexpected, "Envelope protocol constants missing", "builtIn"));
    const auto known = findEmbeddedResource(kKnownAppsResourceName);
    if (!known)
        throwAppException(AppException(kErrUnexpected, "Known client apps missing", "builtIn"));
    ProtocolConstants constants;
    constants.load(*bytes, false);
    constants.load(*known, false);
    return constants;
}

void ProtocolConstants::load(std::string_view text, bool tablesReplace)
{
    ProtocolConstants next = *this;
    bool capsReplaced = !tablesReplace;
    bool iconsReplaced = !tablesReplace;
    bool knownReplaced = !tablesReplace;
    std::int32_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::vector<std::string_view> fields = splitTabs(line);
        const std::string_view name = fields[0];
        if (name == "cap") {
            AppCapabilities row;
            if (fields.size() != 5 || fields[1].empty() || !parseRule(fields[2], row.enciphered) ||
                !parseRule(fields[3], row.compressed) || !parseRule(fields[4], row.allAttributeTypes))
                raiseBadLine(lineNumber);
            row.code = utf8Text(fields[1]);
            if (!capsReplaced) {
                next.m_capabilities.clear();
                capsReplaced = true;
            }
            next.m_capabilities.push_back(row);
            continue;
        }
        if (name == "known") {
            if (fields.size() != 2 || fields[1].empty())
                raiseBadLine(lineNumber);
            if (!knownReplaced) {
                next.m_knownApps.clear();
                knownReplaced = true;
            }
            next.m_knownApps.push_back(utf8Text(fields[1]));
            continue;
        }
        if (name == "icon") {
            if (fields.size() != 3 || fields[1].empty())
                raiseBadLine(lineNumber);
            AppIconEntry icon{utf8Text(fields[1]), utf8Text(fields[2]).toLong()};
            if (icon.resourceId <= 0)
                raiseBadLine(lineNumber);
            if (!iconsReplaced) {
                next.m_icons.clear();
                iconsReplaced = true;
            }
            next.m_icons.push_back(icon);
            continue;
        }
        if (fields.size() != 2 || fields[1].empty())
            raiseBadLine(lineNumber);
        UString value = utf8Text(fields[1]);
        if (name == "info")
            next.m_infoLine = value;
        else if (name == "authKey")
            next.m_authKeyText = value;
        else if (name == "altAuthKey")
            next.m_altAuthKeyText = value;
        else if (name == "envelopeKeys")
            next.m_envelopeKeySource = value;
        else if (name == "requestCheckSuffix")
            next.m_requestCheckSuffix = value;
        else if (name == "idSeedSuffix")
            next.m_idSeedSuffix = value;
        else if (name == "altKeyApp")
            next.m_altKeyAppCode = value;
        else if (name == "relayPassPhrase")
            next.m_relayPassPhrase = value;
        else if (name == "relayAlphabet")
            next.m_relayAlphabet = value;
        else if (name == "cloudHost")
            next.m_cloudHost = value;
        else if (name == "cloudRequestAddress")
            next.m_cloudRequestAddress = value;
        else if (name == "cloudSignature" && fields[1].size() == 42)
            next.m_cloudSignature = value;
        else if (name == "cloudTimeFactor" && parseFiniteNumber(fields[1], next.m_cloudTimeFactor))
            continue;
        else
            raiseBadLine(lineNumber);
    }
    *this = next;
}

bool ProtocolConstants::loadOverrideFile(const UString& path)
{
    if (!fileExists(path.toMultiByte(kCodePageUTF8)))
        return false;
    DataBuffer bytes;
    if (!bytes.loadFromFile(path))
        return false;
    load(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::size_t>(bytes.length())),
         true);
    return true;
}

const AppCapabilities* ProtocolConstants::findApp(const UString& code) const
{
    for (const AppCapabilities& row : m_capabilities) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

bool ProtocolConstants::isKnownApp(const UString& code) const
{
    return std::find(m_knownApps.begin(), m_knownApps.end(), code) != m_knownApps.end();
}

std::int32_t ProtocolConstants::iconResourceId(const UString& code) const
{
    for (const AppIconEntry& icon : m_icons) {
        if (icon.code == code)
            return icon.resourceId;
    }
    return 0;
}

void ProtocolConstants::fixEightBitForms()
{
    for (UString* text : {&m_infoLine, &m_authKeyText, &m_altAuthKeyText, &m_envelopeKeySource,
                          &m_requestCheckSuffix, &m_idSeedSuffix, &m_altKeyAppCode, &m_relayPassPhrase,
                          &m_relayAlphabet, &m_cloudHost, &m_cloudRequestAddress, &m_cloudSignature})
        text->fixEightBitForms();
    for (AppCapabilities& row : m_capabilities)
        row.code.fixEightBitForms();
    for (AppIconEntry& icon : m_icons)
        icon.code.fixEightBitForms();
    for (UString& code : m_knownApps)
        code.fixEightBitForms();
}

const ProtocolConstants& protocolConstants()
{
    if (const ProtocolConstants* inForce = g_inForce.load(std::memory_order_acquire))
        return *inForce;
    std::lock_guard<std::mutex> guard(g_lock);
    if (installed().empty()) {
        installed().push_back(shared(ProtocolConstants::builtIn()));
        g_inForce.store(installed().back().get(), std::memory_order_release);
    }
    return *installed().back();
}

void installProtocolConstants(const ProtocolConstants& constants)
{
    {
        std::unique_ptr<const ProtocolConstants> made = shared(constants);
        std::lock_guard<std::mutex> guard(g_lock);
        installed().push_back(std::move(made));
        g_inForce.store(installed().back().get(), std::memory_order_release);
    }
    forgetEnvelopeKeys();
}

} // namespace pelrano
