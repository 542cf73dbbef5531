#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/parsers/xml_parser.h"
#include "core/text/ustring.h"

namespace pelrano {

// One release of the update list. Texts as received (white space kept).
struct UpdateInfo {
    UString version;
    UString date;
    UString description;
    // The package's address: the platform element's text, else the generic "url".
    UString url;
};

// Reads an update list into releases: a "release" start tag (attributes allowed) appends a new
// release; the end tags "version", "date", "description", the platform element ("url_linux")
// and "url" fill the last release (the platform element always, "url" only while the address is
// empty). Names compare exactly, case included; other elements are ignored. A field before any
// release raises AppException kErrListIndex ("ERR_LIST_INDEX_OUT_OF_BOUNDS").
class UpdateParser : public XMLParser {
public:
    static constexpr const char* kPlatformUrlElement = "url_linux";

    explicit UpdateParser(std::vector<UpdateInfo>& releases) : m_releases(releases) {}

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;

private:
    std::vector<UpdateInfo>& m_releases;
};

// A version text read as its dot-separated numbers: leading blanks skipped, then digits and
// dots up to the first other character; trailing zero fields dropped, so 3.3 equals 3.3.0.0.
// Empty when the text does not start (after blanks) with a digit. A field past 9 digits counts
// as 999999999.
std::vector<std::uint32_t> versionFields(const UString& version);
// -1, 0 or 1: a against b field by field as integers (3.2.0.10 is newer than 3.2.0.7).
int compareVersionFields(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// What one processed list leaves: the releases later than `running` in document order (those
// without any address or without a readable version are dropped) and the index of the one to
// offer: the highest version, the first of equals.
struct UpdateSelection {
    std::vector<UpdateInfo> releases;
    std::size_t selected = 0;
};
UpdateSelection selectUpdates(std::vector<UpdateInfo> parsed, const UString& running);

// The text that lists releases: per release "v", version, " ", date, " ------------ ", CR LF
// and the description; releases joined by CR LF.
UString releaseSummary(const std::vector<UpdateInfo>& releases);

} // namespace pelrano
