/*
 * Exercises the memory that parsed elements and their bytes live in, from raw copies up to whole
 * trees. The first test copies buffers directly through an arena hold; the others reach the arena
 * through a parse, once by moving elements out of the tree that made them and once by changing
 * text that was read in place. Surviving trees are checked by writing them back as HTML.
 * Destruction is checked through the global counter of CountedElement, which has to be reset
 * before use because it is shared.
 */
#include "mail/html/html_element_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "html_dump.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

TEST(HtmlElementArena, HandsOutAlignedMemoryThatKeepsItsBytes)
{
    // The arena is only a reference obtained from the hold, so the hold stays in scope for as long
    // as copies are made and compared.
    HtmlElementArenaHold hold(0);
    HtmlElementArena& arena = hold.arena();
    // Sizes across several blocks, and one larger than any block, which gets its own.
    const std::vector<std::int32_t> sizes = {1, 15, 16, 17, 300, 4000, 2 << 20, 3, 70000, 5};
    std::vector<const char*> copies;
    std::vector<std::string> expected;
    for (std::size_t round = 0; round < 40; ++round) {
        for (std::int32_t size : sizes) {
            // The 2 MiB size is copied in the first two rounds only, which keeps the large copies
            // at 4 MiB instead of 80.
            if (size > (1 << 20) && round >= 2)
                continue;
            std::string bytes(static_cast<std::size_t>(size), static_cast<char>('a' + round % 26));
            // The first byte is the size modulo 251, for example 49 for 300, and differs for every
            // size in the list. The other bytes carry the letter of the round, so a mixed-up
            // buffer shows in the comparison.
            bytes[0] = static_cast<char>(size % 251);
            const char* copy = arena.copyBytes(bytes.data(), size);
            // Alignment has to hold after odd sizes too, such as the 15 that follows a copy of 1
            // byte.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy) % 16, 0U);
            copies.push_back(copy);
            expected.push_back(std::move(bytes));
        }
    }
    // The comparison waits until all copies are made, so a later copy that overlapped an earlier
    // one would be noticed.
    for (std::size_t i = 0; i < copies.size(); ++i)
        ASSERT_EQ(std::string(copies[i], expected[i].size()), expected[i]) << i;
    EXPECT_NE(arena.copyBytes("", 0), nullptr);
}

TEST(HtmlElementArena, ElementsOutliveTheParseAndTheTreeTheyWereIn)
{
    g_liveCountedElements = 0;
    MevHTMLTagElement* kept = nullptr;
    MevHTMLElement* counted = nullptr;
    {
        MevHTMLDocumentElement first;
        // With names of the parse's own (kept in its arena) as well as common ones.
        first.parse("<div>one<p>two<b>three</b></p>four<x-note>n</x-note></span></div><i>gone</i>");
        MevHTMLTagElement* body = first.getBody(false);
        ASSERT_NE(body, nullptr);
        kept = body->findChild("div", false)->asTagElement();
        {
            HtmlElementArenaHold hold(0);
            // The hold ends at the closing brace, but the element placed in its arena is used long
            // after that.
            counted = new (hold.arena()) CountedElement("text");
        }
        kept->addChild(counted);
        EXPECT_EQ(g_liveCountedElements, 1);
        // The element leaves the tree; the tree and the parse that made both go.
        body->detachOwnedElement(kept);
        // Ownership is given up first and the parent link second, so kept no longer refers to the
        // body that is about to be destroyed.
        kept->setParent(nullptr);
    }
    EXPECT_EQ(g_liveCountedElements, 1);
    EXPECT_EQ(writtenHtml(*kept), "<div>one<p>two<b>three</b></p>four<x-note>n</x-note></span></div>");
    // It goes on living in another tree, beside elements of other parses.
    {
        MevHTMLDocumentElement second;
        second.parse("<span>x</span>");
        // From here the second document owns kept and deletes it, so the test has no delete of its
        // own.
        second.getBody(false)->addChild(kept);
        kept->insertHTML("<u>five</u>", nullptr, false);
        kept->rename("section");
        EXPECT_EQ(writtenHtml(second),
                  "<html><body><span>x</span><section>one<p>two<b>three</b></p>four<x-note>n</x-note></span>"
                  "<u>five</u></section></body>\r\n"
                  "</html>");
        // Removing through the parent runs the destructor at once, while the section around it is
        // still alive.
        EXPECT_TRUE(counted->remove());
        EXPECT_EQ(g_liveCountedElements, 0);
    }
}

TEST(HtmlElementArena, TextRunsReadTheirBytesUntilTheTextChanges)
{
    MevHTMLDocumentElement document;
    document.parse("<p>a line-height:1 b</p><p>two</p><p>three</p><p>four</p>");
    std::vector<MevHTMLTagElement*> paragraphs;
    document.getChildrenNamed(paragraphs, "p", true);
    ASSERT_EQ(paragraphs.size(), 4U);
    std::vector<MevHTMLElement*> runs;
    for (MevHTMLTagElement* paragraph : paragraphs) {
        ASSERT_EQ(paragraph->children().size(), 1U);
        runs.push_back(paragraph->children()[0]);
    }
    EXPECT_EQ(std::string(runs[0]->textBytes(), static_cast<std::size_t>(runs[0]->textLength())),
              "a line-height:1 b");
    EXPECT_TRUE(runs[0]->hasText());
    // Each run is changed in a different way: rewritten in place, appended to, replaced and
    // cleared. Appending has to keep the bytes already there, so "two" becomes "two!".
    runs[0]->neutraliseLineHeight();
    EXPECT_STREQ(runs[0]->getText().c_str(), "a Mevline-height:1 b");
    runs[1]->textBuffer() += "!";
    runs[2]->setText("new");
    runs[3]->clear();
    EXPECT_FALSE(runs[3]->hasText());
    EXPECT_EQ(runs[3]->textLength(), 0);
    EXPECT_EQ(writtenHtml(document),
              "<html><body><p>a Mevline-height:1 b</p><p>two!</p><p>new</p><p></p></body>\r\n"
              "</html>");
}

} // namespace
} // namespace pelrano
