#include "net/http/http_protocol.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/bytes/data_buffer.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

// The auth-params of a challenge or credentials (RFC 9110 section 11.2): name=token or
// name=quoted-string, separated by commas; the scheme word in front is passed over.
std::string authParameter(const std::string& text, const std::string& wanted)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipSpace = [&] {
        while (i < n &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == '\r' || text[i] == '\n'))
            ++i;
    };
    while (i < n) {
        skipSpace();
        const std::size_t nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',' && text[i] != ' ' && text[i] != '\t')
            ++i;
        std::string name = text.substr(nameStart, i - nameStart);
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= n || text[i] != '=')
            continue; // the scheme word, or a bare token
        ++i;
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string value;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n)
                    ++i;
                value += text[i++];
            }
            ++i;
        } else {
            while (i < n && text[i] != ',' && text[i] != ' ' && text[i] != '\t')
                value += text[i++];
        }
        bool same = name.size() == wanted.size();
        for (std::size_t k = 0; same && k < name.size(); ++k)
            same = std::tolower(static_cast<unsigned char>(name[k])) ==
                   std::tolower(static_cast<unsigned char>(wanted[k]));
        if (same)
            return value;
    }
    return {};
}

std::string quoted(const char* name, const std::string& value)
{
    return std::string(name) + "=\"" + value + "\"";
}

} // namespace

UString digestParameter(const UString& value, const char* name)
{
    return textFromBytes(authParameter(utf8Of(value), name));
}

void HTTPProtocol::readDigestChallenge(DigestRecord& record, const CMIMEField& field, const UString& userName,
                                       const UString& password)
{
    record.userName = userName;
    record.password = password;
    record.qop = digestParameter(field.getValue(), "qop");
    record.nonce = digestParameter(field.getValue(), "nonce");
    record.realm = digestParameter(field.getValue(), "realm");
    record.opaque = digestParameter(field.getValue(), "opaque");
}

void HTTPProtocol::makeDigestAuthorization(UString& out, DigestRecord& record, const UString& uri,
                                           const UString& method, DataSource* body)
{
    UString cnonce;
    if (!record.qop.isEmpty())
        makeRandomToken(cnonce);
    ++record.nonceCount;
    char nc[16];
    std::snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(record.nonceCount));
    record.nc = nc;
    const UString count = record.nc;
    computeDigestAuthorization(out, record, uri, method, body, cnonce, count);
}

void HTTPProtocol::computeDigestAuthorization(UString& out, const DigestRecord& record, const UString& uri,
                                              const UString& method, DataSource* body, const UString& cnonce,
                                              const UString& nonceCount)
{
    const std::string ha1 =
        md5Hex(utf8Of(record.userName) + ":" + utf8Of(record.realm) + ":" + utf8Of(record.password));
    std::string chosen;
    std::string ha2;
    if (record.qop.equalsIgnoreCase("auth-int")) {
        chosen = "auth-int";
        std::string bodyHash = md5Hex({});
        if (body != nullptr)
            bodyHash = md5Hex(bytesOf(*body, 0, body->length()));
        ha2 = md5Hex(utf8Of(method) + ":" + utf8Of(uri) + ":" + bodyHash);
    } else {
        if (!record.qop.isEmpty())
            chosen = "auth";
        ha2 = md5Hex(utf8Of(method) + ":" + utf8Of(uri));
    }
    const std::string response = record.qop.isEmpty()
                                     ? md5Hex(ha1 + ":" + utf8Of(record.nonce) + ":" + ha2)
                                     : md5Hex(ha1 + ":" + utf8Of(record.nonce) + ":" + utf8Of(nonceCount) +
                                              ":" + utf8Of(cnonce) + ":" + chosen + ":" + ha2);

    std::string text = "Digest " + quoted("username", utf8Of(record.userName));
    text += ", " + quoted("realm", utf8Of(record.realm));
    text += ", " + quoted("nonce", utf8Of(record.nonce));
    text += ", " + quoted("uri", utf8Of(uri));
    text += ", " + quoted("response", response);
    if (!record.opaque.isEmpty())
        text += ", " + quoted("opaque", utf8Of(record.opaque));
    if (!cnonce.isEmpty())
        text += ", " + quoted("cnonce", utf8Of(cnonce));
    text += ", nc=" + utf8Of(nonceCount);
    if (!chosen.empty())
        text += ", " + quoted("qop", chosen);
    out = textFromBytes(text);
}

void HTTPProtocol::initServerDigest(DigestRecord& record, const UString& userName, const UString& password,
                                    const char* realm)
{
    record.userName = userName;
    record.password = password;
    record.qop = "auth";
    record.realm = realm;
    makeRandomToken(record.opaque);
    record.nonceCount = 0;
    record.stale = false;
    record.nonces.clear();
    issueServerNonce(record);
}

void HTTPProtocol::issueServerNonce(DigestRecord& record)
{
    record.nonce = record.nonces.issue(nowMillis());
}

void HTTPProtocol::addAuthenticationChallenges(CMIMEHeader& header, const DigestRecord& record)
{
    if (record.userName.isEmpty() && record.password.isEmpty())
        return;
    header.addField("WWW-Authenticate", textFromBytes("Basic " + quoted("realm", utf8Of(record.realm))));
    std::string digest = "Digest " + quoted("realm", utf8Of(record.realm));
    digest += ", " + quoted("qop", utf8Of(record.qop));
    digest += ", " + quoted("nonce", utf8Of(record.nonce));
    digest += ", " + quoted("stale", record.stale ? "true" : "false");
    digest += ", " + quoted("opaque", utf8Of(record.opaque));
    header.addField("WWW-Authenticate", textFromBytes(digest));
}

std::int32_t HTTPProtocol::verifyAuthorization(DigestRecord& record, DataSource& request)
{
    record.stale = false;
    UString method;
    UString path;
    UString target;
    CMIMEHeader header;
    parseRequest(method, path, target, header, nullptr, request);

    for (std::int32_t i = 0; i < header.fieldCount(); ++i) {
        const CMIMEField* field = header.getField(i);
        if (!field->getName().equalsIgnoreCase("Authorization"))
            continue;
        UString value = field->getValue();
        value.trim();
        if (value.startsWithIgnoreCase("Digest")) {
            const UString response = digestParameter(value, "response");
            const UString nonceCount = digestParameter(value, "nc");
            if (response.isEmpty() || nonceCount.isEmpty())
                continue;
            const std::string digits = utf8Of(nonceCount);
            if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                continue;
            // The answer is checked against the nonce it names; whether that nonce is still live
            // and its count grows is asked of the table only once the answer proves the password.
            DigestRecord answered;
            answered.userName = record.userName;
            answered.password = record.password;
            answered.realm = record.realm;
            answered.qop = record.qop;
            answered.opaque = record.opaque;
            answered.nonce = digestParameter(value, "nonce");
            if (answered.nonce.isEmpty())
                continue;
            DataBuffer body;
            const bool withBody = record.qop == "auth-int";
            if (withBody) {
                UString m, p, t;
                CMIMEHeader h;
                parseRequest(m, p, t, h, &body, request);
            }
            UString expected;
            computeDigestAuthorization(expected, answered, target, method, withBody ? &body : nullptr,
                                       digestParameter(value, "cnonce"), nonceCount);
            bool same = true;
            for (const char* name : {"username", "qop", "nonce", "realm", "opaque", "response"})
                same = same && digestParameter(value, name) == digestParameter(expected, name);
            if (!same)
                continue;
            const auto count = static_cast<std::int64_t>(std::stoul(digits, nullptr, 16));
            if (record.nonces.use(answered.nonce, count, nowMillis()) == DigestNonceTable::Use::Accepted)
                return 1;
            record.stale = true;
            continue;
        }
        if (value.startsWithIgnoreCase("Basic")) {
            UString sent;
            value.getField(sent, u' ', 1);
            UString expected;
            makeBasicAuthorization(expected, record.userName, record.password);
            UString word;
            expected.getField(word, u' ', 1);
            if (!sent.isEmpty() && sent == word)
                return 1;
        }
    }
    return 0;
}

} // namespace pelrano
