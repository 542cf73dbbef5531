#pragma once

#include <sys/stat.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/banners/update_info_manager.h"
#include "core/crypto/digest.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {

// A banner manager over a private banner directory, fake clocks (monotonic and wall, stepped by
// the test), a scripted random source and recorders of what it shows and logs.
class BannerManagerFixture {
public:
    static constexpr double kMonotonicStart = 5000;
    static constexpr double kWallStart = 800000000;

    BannerManagerFixture() { ::mkdir(contentFolder().c_str(), 0700); }

    UpdateInfoManager::Services services()
    {
        UpdateInfoManager::Services s;
        s.bannerDirectory = [this] { return UString(folder.path().c_str()); };
        s.settings = &settings;
        s.monotonicSeconds = [this] { return monotonic; };
        s.wallSeconds = [this] { return wall; };
        s.random = [this] {
            if (randoms.empty())
                return 0;
            const int value = randoms.front();
            randoms.pop_front();
            return value;
        };
        s.showBanner = [this](const UString& link, const UString& picture) {
            banners.emplace_back(utf8Of(link), utf8Of(picture));
        };
        s.showStatus = [this](const UString& text, double fraction) {
            statuses.emplace_back(utf8Of(text), fraction);
        };
        s.logLine = [this](const UString& line) { logLines.push_back(utf8Of(line)); };
        s.printers = [this] { return printers; };
        s.listeningAddress = [this] { return UString(listening.c_str()); };
        return s;
    }

    std::string contentFolder() const { return folder.file("content"); }
    std::string content(const std::string& name) const { return contentFolder() + "/" + name; }

    // Writes config.xml with `text`'s "@EVENT@" replaced by the digest the product computes (or
    // by `event` when given).
    void writeConfig(const std::string& text, const std::string* event = nullptr) const
    {
        std::string body = text;
        const std::size_t at = body.find("@EVENT@");
        if (at != std::string::npos) {
            std::string digest;
            if (event != nullptr) {
                digest = *event;
            } else {
                std::string plain = body;
                plain.erase(at, 7);
                plain += "pelrano";
                UString hex;
                MD5HexOfBytes(hex, plain.data(), static_cast<std::int64_t>(plain.size()));
                digest = utf8Of(hex);
            }
            body.replace(at, 7, digest);
        }
        writeWholeFile(content("config.xml"), body);
    }
    void writePictures(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names)
            writeWholeFile(content(name), "picture " + name);
    }
    std::string picture(const std::string& name) const { return content(name); }

    // The banner directory sits in a folder of its own: a case that looks beside it (an archive
    // entry that climbs out) sees only what the case itself wrote there.
    TempFolder bannerParent;
    TempFolder folder{bannerParent.path()};
    Preferences settings;
    double monotonic = kMonotonicStart;
    double wall = kWallStart;
    std::deque<int> randoms;
    std::vector<StartupPrinter> printers;
    std::string listening;
    std::vector<std::pair<std::string, std::string>> banners;
    std::vector<std::pair<std::string, double>> statuses;
    std::vector<std::string> logLines;
};

// config.xml with the given sheets' XML, version 1.0, the order and a digest placeholder.
inline std::string bannerConfig(const std::string& sheets, const std::string& order = "file")
{
    return "<?xml version=\"1.0\"?>\n<userInfo>\n<version>1.0</version>\n<order>" + order +
           "</order>\n<event>@EVENT@</event>\n" + sheets + "</userInfo>\n";
}

// One sheet: picture, duration and actions of (url, rules).
inline std::string bannerSheet(const std::string& display, int duration,
                               const std::vector<std::pair<std::string, std::vector<std::string>>>& actions)
{
    std::string xml =
        "<sheet><display>" + display + "</display><duration>" + std::to_string(duration) + "</duration>";
    for (const auto& [url, rules] : actions) {
        xml += "<action>";
        for (const std::string& rule : rules)
            xml += "<rule>" + rule + "</rule>";
        xml += "<url>" + url + "</url></action>";
    }
    return xml + "</sheet>\n";
}

} // namespace pelrano::test
