// The main document's messages and its close: lines kept in order and trimmed, none in the
// service, and a document that closes only while the application quits.
#include <gtest/gtest.h>

#include "app/server_doc.h"
#include "core/text/code_page.h"
#include "framework/support/application_fixture.h"

namespace pelrano {
namespace {

class ServerDocTest : public test::ApplicationTest {};

TEST_F(ServerDocTest, MessagesAreKeptInOrderAndTheOldestGo)
{
    auto* document = new ServerDoc();
    document->appendMessage(UString("first"));
    document->appendMessage(UString("second"));
    ASSERT_EQ(document->messages().size(), 2u);
    EXPECT_EQ(document->messages()[0], UString("first"));
    for (std::size_t i = 0; i < ServerDoc::kMaxMessageLines; ++i)
        document->appendMessage(UString("line"));
    const std::vector<UString> kept = document->messages();
    ASSERT_EQ(kept.size(), ServerDoc::kMaxMessageLines);
    EXPECT_EQ(kept.front(), UString("line"));

    setServiceMode(true);
    document->appendMessage(UString("in the service"));
    EXPECT_EQ(document->messages().back(), UString("line"));
    setServiceMode(false);
    EXPECT_TRUE(document->Close(true));
}

TEST_F(ServerDocTest, OnlyAQuitClosesTheDocumentAndNothingIsAsked)
{
    auto* document = new ServerDoc();
    document->SetChanged(true);
    EXPECT_FALSE(document->Close(false));
    EXPECT_EQ(mainDocument(), document);
    EXPECT_FALSE(document->IsChanged()) << "marked unchanged, so a quit asks no question";
    EXPECT_TRUE(document->Close(true));
    EXPECT_EQ(mainDocument(), nullptr) << "closed and deleted";
    EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace pelrano
