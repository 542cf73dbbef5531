// The log lines of the print path when everything a phone sends is full of control characters:
// printer, tray, file and user names, image and page options, fax number and recipient. No
// line may carry a control character, a line or paragraph separator or a direction mark, so a
// phone's text can neither start a line of its own nor hide in one.
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"
#include "framework/printing/print_system.h"
#include "framework/text/text_conversion.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_doc_image.h"
#include "printing/preview_generic_doc.h"
#include "printing/preview_image.h"
#include "printing/support/group_fixture.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/stepping_wait.h"
#include "support/test_images.h"

namespace pelrano {
namespace {

// Every way a text can forge or hide a line: line breaks, a forged line, an escape sequence,
// DEL, a C1 control, the Unicode separators and a right-to-left override.
const char* const kHostile =
    "x\r\nPrinting batch=999\n\x1b[31m\x7f\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\t";

std::string hostileText(const char* what)
{
    return std::string(what) + kHostile;
}

// The first character that may not stand in a log line, or empty when there is none.
std::string forbiddenIn(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f)
            return "control " + std::to_string(c);
        if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xa0)
            return "C1 control";
        if (c == 0xe2 && i + 2 < line.size()) {
            const auto b1 = static_cast<unsigned char>(line[i + 1]);
            const auto b2 = static_cast<unsigned char>(line[i + 2]);
            if (b1 == 0x80 && (b2 == 0x8e || b2 == 0x8f || (b2 >= 0xa8 && b2 <= 0xae)))
                return "separator or direction mark";
            if (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9)
                return "direction isolate";
        }
    }
    return {};
}

class PrintLogLinesTest : public test::GroupFixture {
protected:
    PrintLogLinesTest()
    {
        setPrintSystem(&system);
        setServiceMode(true);
    }
    ~PrintLogLinesTest() override { setPrintSystem(nullptr); }

    static std::string picture()
    {
        const QByteArray bytes = test::encodeImage(test::cornerImage(60, 40), "png");
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    QueueDocument* hostileDocument(const char* format, const std::string& body)
    {
        QueueDocument* document = queueDocument(hostileText("name").c_str(), format, body);
        for (const char* option : {"Paper Tray", "Image size", "Image orientation", "Grayscale", "Margins",
                                   "Print from page", "Duplex printing"})
            document->addFormatAttribute(UString(option), ustringOfUtf8(hostileText(option).c_str()));
        document->setCredentials(ustringOfUtf8(hostileText("user").c_str()), UString());
        return document;
    }
    // As the queue step does: a failure that leaves the controller ends the document; its lines
    // are what is looked at.
    void print(PreviewCoreController& controller, QueueDocument& document)
    {
        try {
            manager().files().loadDocumentData(&document);
            controller.setupPrintOptions(document);
            controller.print(manager(), document);
        } catch (const CException&) {
        }
    }

    SpoolerPrintSystem system{spooler, logger, *preferences};
    test::SteppingWait wait{0.5};
};

TEST_F(PrintLogLinesTest, NoPeerTextBreaksOrHidesInALogLine)
{
    PreviewImage image(*preferences);
    QueueDocument* renamed = hostileDocument("JPEG", picture());
    renamed->setPrinterName(ustringOfUtf8(hostileText("Office").c_str()));
    print(image, *renamed);
    QueueDocument* fax = hostileDocument("JPEG", picture());
    fax->addFormatAttribute(UString("Fax Number"), ustringOfUtf8(hostileText("123").c_str()));
    fax->addFormatAttribute(UString("Fax Recipient Name"), ustringOfUtf8(hostileText("Bob").c_str()));
    print(image, *fax);

    PreviewDocImage pages(*preferences);
    print(pages, *hostileDocument("WIMG", picture()));

    test::TempFolder folder;
    test::writeNumberedPdf(folder.file("n.pdf"), 2);
    PreviewGenericDoc generic(*preferences, &wait);
    QueueDocument* pdf = hostileDocument("PDF", test::readWholeFile(folder.file("n.pdf")));
    print(generic, *pdf);

    std::vector<std::string> lines = logLines;
    lines.insert(lines.end(), logger.lines.begin(), logger.lines.end());
    for (const char* expected : {"Named printer \"Office", "Image batch=", "RenderedDoc batch=",
                                 "Sending fax to \"123", "Printing document", "paperTray=Paper Tray"}) {
        bool seen = false;
        for (const std::string& line : lines)
            seen = seen || line.find(expected) != std::string::npos;
        EXPECT_TRUE(seen) << "no line with " << expected;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(forbiddenIn(line), "") << line;
        EXPECT_NE(line.rfind("Printing batch=999", 0), 0U) << line;
    }
}

} // namespace
} // namespace pelrano
