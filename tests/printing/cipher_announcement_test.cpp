// What the apps are told of the cipher follows the queue's self-test: a cipher that fails it is
// no longer announced in the hello reply's feature letters.
#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "printing/support/printing_fixture.h"
#include "server/wire/hello_response.h"
#include "server/wire/peer_flags.h"

namespace pelrano {
namespace {

class CipherAnnouncementTest : public test::PrintingFixture {
protected:
    CipherAnnouncementTest() { encryptionAvailable = 1; }
    ~CipherAnnouncementTest() override { encryptionAvailable = 1; }

    // The feature letters of a hello reply as written now.
    static std::string helloFeatures()
    {
        HelloResponse hello;
        DataBuffer out;
        hello.writeHeader(out, PeerFlags());
        const std::string xml(reinterpret_cast<const char*>(out.data()),
                              static_cast<std::size_t>(out.length()));
        const std::size_t start = xml.find("<fet>");
        const std::size_t end = xml.find("</fet>");
        if (start == std::string::npos || end == std::string::npos)
            return "(none)";
        return xml.substr(start + 5, end - start - 5);
    }
};

TEST_F(CipherAnnouncementTest, AFailedSelfTestStopsAnnouncingTheCipher)
{
    PrinterManagerContext working = context();
    PrinterList printers(working);
    {
        QueueFiles files(working, printers);
        EXPECT_EQ(helloFeatures(), "UZPRIC");
    }
    PrinterManagerContext failing = context();
    failing.encipher = [](DataSource&, const void*, std::int64_t, const char*) {
        throwAppException(AppException(kErrNoAESProvider, "No cipher", ""));
    };
    QueueFiles files(failing, printers);
    EXPECT_EQ(helloFeatures(), "UZPRI") << "the apps would send enciphered requests no one reads";
}

} // namespace
} // namespace pelrano
