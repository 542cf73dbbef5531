#include "mail/cloud/cloud_request.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "net/http/http_request.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {
namespace {

CloudRequestContext loggedInContext()
{
    CloudRequestContext context;
    context.takeSignatureFrom(ProtocolConstants::builtIn());
    context.userName = "ann@example.org";
    context.requestAddress = "https://relay.test/api/";
    context.passDigest = cloudPassDigest(UString("secret"), context.requestAddress);
    context.host = "relay.test";
    context.checkMinutes = 15;
    return context;
}

// Expected digests made by an independent Python implementation (hashlib) of the same inputs.
TEST(CloudRequest, QueryItemsDigestsAndDateAreWrittenInTheirOrder)
{
    const CloudRequestContext context = loggedInContext();
    EXPECT_EQ(utf8Of(context.passDigest), "890780f6d8caa7001b568c3eca4c9189");
    const auto request =
        buildCloudRequestAt(context, kCloudGetFile, test::fromUtf8("/Pelrano/a b-\xc3\xa9.mevpl"),
                            819000000.6, UString("abcdefghij"));
    EXPECT_EQ(utf8Of(request->url), "https://relay.test/api/?v=1&av=3.2.0.7&ov=0.000&d=PC&am=pel&m=s&cp=15"
                                    "&user=ann%40example.org&pass=890780f6d8caa7001b568c3eca4c9189"
                                    "&t1=a925576942e94b2ef57a066101b48876&t2=6ee5d0ca0b6de40496826bda4bc27a22"
                                    "&action=getFile&path=%2fPelrano%2fa%20b%2d%c3%a9.mevpl");
    EXPECT_EQ(utf8Of(request->method), "POST");
    EXPECT_EQ(request->step, kCloudGetFile);
    EXPECT_EQ(request->count(), 0);
    EXPECT_EQ(request->body.length(), 0);
    ASSERT_EQ(request->header.fieldCount(), 2);
    EXPECT_TRUE(request->header.getField(0)->hasName("Content-Type"));
    EXPECT_EQ(utf8Of(request->header.getField(0)->getValue()), "application/x-www-form-urlencoded");
    EXPECT_TRUE(request->header.getField(1)->hasName("Date"));
    // The Date is the time to the nearest second; the signature used the exact time.
    EXPECT_EQ(utf8Of(request->header.getField(1)->getValue()), "819000001");

    const char* masked[] = {"ann%40example.org", "890780f6d8caa7001b568c3eca4c9189",
                            "a925576942e94b2ef57a066101b48876", "6ee5d0ca0b6de40496826bda4bc27a22"};
    ASSERT_EQ(request->maskTexts.count(), 4);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(utf8Of(*request->maskTexts.get(i)), masked[i]);
}

TEST(CloudRequest, AddressQueryPathsAndTheEmptyAccountAreHandled)
{
    CloudRequestContext context = loggedInContext();
    const struct {
        const char* address;
        std::int32_t step;
        const char* path;
        const char* start;
        const char* end;
    } rows[] = {
        {"https://relay.test/api/", kCloudDirList, "/", "https://relay.test/api/?v=1&",
         "&action=dirList&path=%2f"},
        {"https://relay.test/api?k=1", kCloudDeleteDir, "/Pelrano", "https://relay.test/api?k=1&v=1&",
         "&action=deleteDir&path=%2fPelrano"},
        {"https://relay.test/", kCloudCreateDir, "", "https://relay.test/?v=1&", "&action=createDir&path="},
        {"https://relay.test/", kCloudSendFile, "a+b~c*", "https://relay.test/?v=1&",
         "&action=sendFile&path=a%2bb%7ec%2a"},
        {"https://relay.test/", kCloudDeleteFile, "x\xe2\x82\xac", "https://relay.test/?v=1&",
         "&action=deleteFile&path=x%e2%82%ac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        context.requestAddress = row.address;
        const std::string url =
            utf8Of(buildCloudRequestAt(context, row.step, test::fromUtf8(row.path), 1.0, UString("n"))->url);
        EXPECT_EQ(url.substr(0, std::string(row.start).size()), row.start);
        EXPECT_EQ(url.substr(url.size() - std::string(row.end).size()), row.end);
    }

    // Before login every account text is empty: the cuts find less than seven characters.
    CloudRequestContext empty;
    empty.takeSignatureFrom(ProtocolConstants::builtIn());
    EXPECT_EQ(utf8Of(cloudRequestSignature(empty, UString("a925576942e94b2ef57a066101b48876"), 819000000.6)),
              "ecbd698c15154f49926414d9ace6a119");

    EXPECT_THROW(buildCloudRequestAt(context, 99, UString("/"), 1.0, UString("n")), AppException);
    EXPECT_THROW(buildCloudRequestAt(context, 106, UString("/"), 1.0, UString("n")), AppException);
}

TEST(CloudRequest, EveryRequestDrawsItsOwnNonceAndSignature)
{
    const CloudRequestContext context = loggedInContext();
    const auto first = buildCloudRequest(context, kCloudDirList, UString("/Pelrano"));
    const auto second = buildCloudRequest(context, kCloudDirList, UString("/Pelrano"));
    EXPECT_NE(utf8Of(*first->maskTexts.get(2)), utf8Of(*second->maskTexts.get(2)));
    EXPECT_NE(utf8Of(*first->maskTexts.get(3)), utf8Of(*second->maskTexts.get(3)));
}

TEST(CloudRequest, ProtocolConstantsHoldTheSignatureValuesAndRefuseMalformedOnes)
{
    const ProtocolConstants builtIn = ProtocolConstants::builtIn();
    EXPECT_EQ(builtIn.cloudSignature().length(), 42);
    EXPECT_GT(builtIn.cloudTimeFactor(), 0);
    EXPECT_TRUE(builtIn.cloudHost().isEmpty());

    ProtocolConstants service = builtIn;
    service.load(
        "cloudHost\trelay.test\ncloudRequestAddress\thttps://relay.test/api/\ncloudTimeFactor\t1.5\n", true);
    EXPECT_EQ(utf8Of(service.cloudHost()), "relay.test");
    EXPECT_EQ(utf8Of(service.cloudRequestAddress()), "https://relay.test/api/");
    EXPECT_EQ(service.cloudTimeFactor(), 1.5);

    const char* malformed[] = {"cloudSignature\tshort\n", "cloudTimeFactor\tfast\n", "cloudTimeFactor\tinf\n",
                               "cloudTimeFactor\t1.5x\n"};
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        ProtocolConstants copy = builtIn;
        EXPECT_THROW(copy.load(text, true), AppException);
        EXPECT_EQ(copy.cloudTimeFactor(), builtIn.cloudTimeFactor());
    }
}

} // namespace
} // namespace pelrano
