// The settings file's fixture: files written as each older version of the format laid them out,
// and the bytes of a saved file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/streams/data_stream.h"
#include "core/system/file_utils.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "settings/preferences.h"
#include "settings/preferences_stream.h"
#include "settings/support/settings_fixture.h"

namespace pelrano::preferences_file {

inline std::vector<char> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const char* data, std::size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(n));
}

// The values an older settings file holds in the fixtures below.
struct Stored {
    std::uint32_t flags = 0x10;
    std::uint16_t port = 9100;
    double imageSize = 100.5;
    std::uint8_t paused = 1;
    double margins[4] = {10, 11, 12, 13};
    const char* password = "pw";
    const char* sharedFolder = "/srv/share";
    std::int16_t textFont = 10;
    std::int16_t contactFont = 9;
    std::int16_t proxyMins = 30;
    std::int32_t sender = 4242;
    const char* version = "3.2.0.7";
    const char* serverName = "desk";
    const char* language = "de";
    double imageMargins[4] = {1, 2, 3, 4};
    double scale = 90;
    const char* clipCode = "2020";
    double installTime = 1000.0;
    std::int32_t clipSequence = 5;
    std::int16_t authType = 1;
    std::uint16_t secondPort = 7000;
    double helloTime = 555.0;
    const char* relayId = "0123456789abcdef0123456789abcdef";
    double reservedDouble = 1.5;
};

// Writes a settings stream of object version v as the file format table lays it out: each
// item only from the version that added it, in the older encodings before that.
inline void writeStoredVersion(DataStream& s, int v, const Stored& d)
{
    if (v >= 11) {
        s.writeUInt32(d.flags);
    } else if (v >= 5) {
        s.writeUInt16(static_cast<std::uint16_t>(d.flags));
    } else {
        if (v <= 2)
            s.writeUInt8(0xEE); // the byte older writers put before the flags
        s.writeUInt8(static_cast<std::uint8_t>(d.flags));
    }
    s.writeUInt16(d.port);
    s.writeDouble(d.imageSize);
    s.writeUInt8(d.paused);
    for (const double m : d.margins)
        s.writeDouble(m);
    if (v >= 2) {
        s.writeProtectedString(UString(d.password));
        s.writeString(UString(d.sharedFolder));
    }
    if (v >= 4) {
        s.writeInt16(d.textFont);
        s.writeInt16(d.contactFont);
    }
    if (v >= 6)
        s.writeInt32(0); // printer settings
    if (v >= 7) {
        s.writeObjectVersion(EmailAccountInfo::kVersion);
        EmailAccountInfo().write(s);
        s.writeInt16(d.proxyMins);
    }
    if (v >= 9)
        s.writeInt32(d.sender);
    else if (v == 8)
        s.writeUInt8(0x77);
    if (v >= 7) {
        StringList queued;
        queued.append("q1.dat");
        s.writeStringList(queued);
        s.writeInt32(0); // invitations
        s.writeDouble(77.0);
        s.writeString(UString(d.version));
    }
    if (v >= 8)
        s.writeString(UString(d.serverName));
    if (v >= 18)
        s.writeInt32(0); // associated applications
    if (v >= 9) {
        s.writeString(UString(d.language));
        for (const double m : d.imageMargins)
            s.writeDouble(m);
    }
    if (v >= 10) {
        s.writeObjectVersion(NetworkServer::kVersion);
        NetworkServer(0, UString("relay.example"), 443, UString("/jobs")).write(s);
    }
    if (v >= 12)
        s.writeDouble(d.scale);
    if (v >= 13)
        s.writeString(UString(d.clipCode));
    if (v >= 14)
        s.writeDouble(d.installTime);
    if (v >= 15)
        s.writeString(UString("192.168.1.9:8081"));
    if (v >= 16)
        s.writeString(UString("ABC,1.0"));
    if (v >= 17) {
        s.writeInt32(d.clipSequence);
        s.writeInt32(99);
    }
    if (v >= 19) {
        StringList codes;
        codes.append("ABC");
        s.writeStringList(codes);
        StringList platforms;
        platforms.append("ios");
        s.writeStringList(platforms);
        s.writeDouble(88.0);
    }
    if (v >= 22) {
        s.writeString(UString("reserved"));
        s.writeInt32(0); // user list
        s.writeInt16(d.authType);
        if (v == 22) {
            // The directory's fields bare, in the layout of version 22: 16-bit flags and no
            // cache limit.
            s.writeString(UString("ldap.example"));
            s.writeString(UString("ou=people"));
            s.writeUInt16(389);
            s.writeProtectedString(UString());
            s.writeUInt8(0);
            s.writeInt32(7);
            s.writeString(UString("cn=reader"));
            s.writeInt16(0x21);
            s.writeString(UString("EXAMPLE"));
            s.writeInt8(0);
        } else {
            s.writeObjectVersion(NetworkServer::kVersion);
            NetworkServer(0, UString("ldap.example"), 389, UString()).write(s);
        }
    }
    if (v >= 23) {
        s.writeObjectVersion(1);
        s.writeInt32(0); // authorisation holders
    }
    if (v >= 24) {
        StringList warnings;
        warnings.append("warnA");
        s.writeStringList(warnings);
    }
    if (v >= 25)
        s.writeUInt16(d.secondPort);
    if (v >= 26)
        s.writeDouble(d.helloTime);
    if (v >= 27) {
        s.writeProtectedString(UString(d.relayId));
        s.writeProtectedString(UString("phrase"));
        s.writeDouble(d.reservedDouble);
    }
}

class PreferencesFileTest : public SettingsTest {
protected:
    void writeFixture(int v, const Stored& d = {})
    {
        std::filesystem::create_directories(settingsFolder());
        DataStream stream(static_cast<std::int16_t>(v), true);
        writeStoredVersion(stream, v, d);
        ASSERT_TRUE(stream.saveToFile(UString(settingsFile().c_str())));
    }

    // The bytes of a settings file saved with port 9700 and a password; empty when saving failed.
    std::vector<char> savedFile()
    {
        Preferences prefs(context());
        prefs.serverPort = 9700;
        prefs.password = "topsecret";
        return prefs.save() ? readBytes(settingsFile()) : std::vector<char>();
    }

    void removeKeptAside()
    {
        for (const auto& old : keptAside())
            std::filesystem::remove(old);
    }
};

} // namespace pelrano::preferences_file
