// Feeds arbitrary bytes to the HTML parser: the tree is built and written back, then the
// written page is parsed again, every tag's attributes and every style element's rules are read
// and split into their declarations, and the tree is written once more. The input is then run
// through the removal passes (active content, tracking elements, the clean-up before printing)
// and written. Each step must end on every input, never with a crash, a sanitizer report, a
// hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/html/html_attribute.h"
#include "mail/html/html_tag_element.h"

namespace {

using namespace pelrano;

// Reads the attributes of every tag and the rules of every tag's text, without recursion.
void readEveryAttribute(MevHTMLTagElement& root)
{
    std::vector<MevHTMLTagElement*> work{&root};
    while (!work.empty()) {
        MevHTMLTagElement* tag = work.back();
        work.pop_back();
        for (MevHTMLElementAttribute* attribute : tag->getAttributes()) {
            (void)attribute->getValue().length();
            attribute->getParameters();
        }
        for (MevHTMLElementAttribute* rule : tag->getTextAttributes()) {
            rule->getParameters();
            for (MevHTMLElementAttribute* inner : rule->getAttributes())
                inner->getParameters();
        }
        for (MevHTMLElement* child : tag->children()) {
            if (MevHTMLTagElement* childTag = child->asTagElement())
                work.push_back(childTag);
        }
    }
}

std::string written(const MevHTMLElement& element)
{
    CharString out;
    element.writeHTML(out);
    return std::string(out.c_str(), static_cast<std::size_t>(out.length()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    MevHTMLDocumentElement document;
    document.parse(bytes, static_cast<std::int64_t>(size));
    const std::string first = written(document);

    MevHTMLDocumentElement again;
    again.parse(first.c_str(), static_cast<std::int64_t>(first.size()));
    readEveryAttribute(again);
    (void)written(again).size();

    MevHTMLDocumentElement active;
    active.parse(bytes, static_cast<std::int64_t>(size));
    active.removeActiveContent();
    active.removeTrackingElements("http://tracker.invalid/logo.gif");
    (void)written(active).size();

    MevHTMLDocumentElement printed;
    printed.parse(bytes, static_cast<std::int64_t>(size));
    printed.prepareForPrinting();
    (void)written(printed).size();
    return 0;
}
