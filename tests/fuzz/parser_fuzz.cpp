// Feeds arbitrary bytes to the XML scanner, the XML tree builder and the JSON reader. Each
// must end on every input: normally, or with the program's own exception, never a crash, a
// sanitizer report, a hang or a leak. The JSON reader reads the bytes both as their decoded
// text and from a buffer, and every value of both tables must be the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/parsers/xml_object_parser.h"
#include "core/parsers/xml_parser.h"
#include "core/text/ustring.h"

namespace {

using namespace pelrano;

// Wants every element, so the tree grows as deep as the input lets it.
class AnyNode : public XMLObject {
public:
    XMLObject* createChild(const UString& name) override
    {
        if (name.length() % 3 == 0)
            return nullptr;
        m_children.push_back(std::make_unique<AnyNode>());
        return m_children.back().get();
    }
    void setElementText(const UString& name, const UString& text) override
    {
        m_sum += name.length() + text.length();
    }
    void setTagText(const UString& tag) override { m_sum += tag.length(); }

private:
    std::vector<std::unique_ptr<AnyNode>> m_children;
    std::int64_t m_sum = 0;
};

template <class F> void guarded(F&& f)
{
    try {
        f();
    } catch (const CException&) {
        // The program's own refusal of bad input is a clean end.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    UString text;
    text.assignBytes(reinterpret_cast<const char*>(data), static_cast<std::int64_t>(size), 0);

    guarded([&] {
        XMLParser scanner;
        scanner.parse(text);
    });
    guarded([&] {
        AnyNode root;
        XMLObjectParser tree(root);
        tree.parse(text);
    });
    guarded([&] {
        HashTable fromText;
        JSONParser().parse(fromText, text);
        DataBuffer buffer;
        buffer.appendBytes(data, static_cast<std::int64_t>(size));
        HashTable fromBytes;
        JSONParser().parse(fromBytes, buffer);
        UString textValues;
        UString bufferValues;
        fromText.toString(textValues, false);
        fromBytes.toString(bufferValues, false);
        if (textValues.text() != bufferValues.text())
            __builtin_trap();
    });
    return 0;
}
