// The "print" request and the two envelopes of the print authorisation exchange.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/print_request.h"

namespace pelrano::testing {
namespace {

EnvelopeFactory printFactory()
{
    EnvelopeFactory factory = testFactory();
    factory.registerType("print", [] { return std::make_unique<PrintRequest>(); });
    factory.registerType("pAuth", [] { return std::make_unique<PrintAuthRequest>(); });
    factory.registerType("npAuth", [] { return std::make_unique<PrintAuthNeededResponse>(); });
    return factory;
}

// Parses a header element's XML as the frame reader does; the exception of a refused envelope
// reaches the caller.
std::unique_ptr<EnvelopeCore> parse(const std::string& xml)
{
    const EnvelopeFactory factory = printFactory();
    EnvelopeParser parser(factory, nullptr);
    return parser.parseEnvelope(xml.data(), static_cast<std::int64_t>(xml.size()));
}

std::string headerOf(EnvelopeCore& envelope)
{
    DataBuffer xml;
    envelope.writeHeader(xml, PeerFlags());
    return bytesOf(xml);
}

std::string printXml(const std::string& elements)
{
    return "<header><type>print</type><version>1</version><envVersion>2</envVersion>" + elements +
           "</header>";
}

template <class T> std::unique_ptr<T> roundTrip(EnvelopeCore& envelope)
{
    auto parsed = parse(headerOf(envelope));
    return std::unique_ptr<T>(dynamic_cast<T*>(parsed.release()));
}

TEST(PrintRequestTest, WrittenAndReadBackKeepsEveryFieldAndTheOptionsInOrder)
{
    PrintRequest request;
    request.setPrinterName(UString("Office <2>"));
    request.setCopies(3);
    request.setFormat(UString("JPEG"));
    request.setDid(7);
    request.setPnx(2);
    UString name(u"Gr\u00FC\u00DFe.jpg");
    name.setCodePage(kCodePageUTF8);
    request.setFilename(name);
    request.addFormatAttribute(UString("Image size"), UString("Fill page"));
    request.addFormatAttribute(UString("Empty"), UString(""));
    request.addFormatAttribute(UString("Image size"), UString("Second"));
    request.setCredentials(UString("anna"), UString("pw"));

    const std::string xml = headerOf(request);
    EXPECT_NE(xml.find("<printer>Office &lt;2&gt;</printer><copies>3</copies><format>JPEG</format>"
                       "<did>7</did><pnx>2</pnx><filename>"),
              std::string::npos)
        << xml;
    EXPECT_NE(
        xml.find("<formatAttr><formatAttrName>Empty</formatAttrName><formatAttrOption></formatAttrOption>"
                 "</formatAttr>"),
        std::string::npos)
        << xml;

    auto back = roundTrip<PrintRequest>(request);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getPrinterName(), UString("Office <2>"));
    EXPECT_EQ(back->getCopies(), 3);
    EXPECT_EQ(back->getFormat(), UString("JPEG"));
    EXPECT_EQ(back->getDid(), 7);
    EXPECT_EQ(back->getPnx(), 2);
    EXPECT_EQ(back->getFilename(), name);
    EXPECT_EQ(back->getUserName(), UString("anna"));
    ASSERT_EQ(back->getFormatAttributes().count(), 3);
    EXPECT_EQ(back->getFormatAttributes().get(1)->name, UString("Empty"));

    UString option;
    EXPECT_TRUE(back->getFormatAttribute(option, "Image size"));
    EXPECT_EQ(option, UString("Fill page")); // the first of two with the same name
    EXPECT_FALSE(back->getFormatAttribute(option, "image size"));
    EXPECT_TRUE(option.isEmpty());
    EXPECT_FALSE(back->getFormatAttribute(option, "Empty"));
    EXPECT_FALSE(PrintRequest().getFormatAttribute(option, "Image size"));

    // Zero group numbers are not written.
    PrintRequest plain;
    plain.setPrinterName(UString("P"));
    plain.setFormat(UString("PDF"));
    const std::string plainXml = headerOf(plain);
    EXPECT_EQ(plainXml.find("<did>"), std::string::npos);
    EXPECT_EQ(plainXml.find("<pnx>"), std::string::npos);
    EXPECT_NE(plainXml.find("<copies>1</copies>"), std::string::npos);
}

TEST(PrintRequestTest, ElementReadingTable)
{
    struct Case {
        const char* elements;
        std::int32_t copies;
        std::int16_t did;
        std::int16_t pnx;
        const char16_t* filename;
    };
    const Case cases[] = {
        {"<printer>P</printer><format>F</format>", 1, 0, 0, u""},
        {"<printer>P</printer><format>F</format><copies>4</copies><did>70000</did><pnx>-5</pnx>", 4, 4464, -5,
         u""},
        {"<printer>P</printer><format>F</format><copies>02</copies><filename>a.pdf</filename>", 2, 0, 0,
         u"a.pdf"},
        // A text that decodes to nothing becomes "Untitled"; a blank element is no text at all.
        {"<printer>P</printer><format>F</format><filename>base64$</filename>", 1, 0, 0, u"Untitled"},
        {"<printer>P</printer><format>F</format><filename> </filename>", 1, 0, 0, u""},
        // A later element replaces an earlier one.
        {"<printer>P</printer><format>F</format><copies>2</copies><copies>5</copies>", 5, 0, 0, u""},
    };
    for (const Case& c : cases) {
        auto parsed = parse(printXml(c.elements));
        auto* request = dynamic_cast<PrintRequest*>(parsed.get());
        ASSERT_NE(request, nullptr) << c.elements;
        EXPECT_EQ(request->getCopies(), c.copies) << c.elements;
        EXPECT_EQ(request->getDid(), c.did) << c.elements;
        EXPECT_EQ(request->getPnx(), c.pnx) << c.elements;
        EXPECT_EQ(request->getFilename(), UString(c.filename)) << c.elements;
    }
}

TEST(PrintRequestTest, OptionElementsFillTheLastOptionStarted)
{
    auto parsed = parse(printXml("<printer>P</printer><format>F</format>"
                                 "<formatAttr><formatAttrOption>Card</formatAttrOption>"
                                 "<formatAttrName>Contact layout</formatAttrName></formatAttr>"
                                 "<formatAttr></formatAttr><formatAttrOption>late</formatAttrOption>"));
    auto* request = dynamic_cast<PrintRequest*>(parsed.get());
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->getFormatAttributes().count(), 2);
    UString option;
    EXPECT_TRUE(request->getFormatAttribute(option, "Contact layout"));
    EXPECT_EQ(option, UString("Card"));
    EXPECT_TRUE(request->getFormatAttributes().get(1)->name.isEmpty());
    EXPECT_EQ(request->getFormatAttributes().get(1)->option, UString("late"));

    try {
        parse(printXml("<printer>P</printer><format>F</format><formatAttrName>x</formatAttrName>"));
        FAIL() << "an option name before any option was taken";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrUnknownTag);
    }
}

TEST(PrintRequestTest, ValidationLogsEachFailedCheckInOrder)
{
    struct Case {
        const char* elements;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"<printer>P</printer><format>F</format><copies>7</copies>", {}},
        {"<printer></printer><copies>0</copies>",
         {"PR: printerName empty", "PR: copies <= 0", "PR: format empty"}},
        {"<printer>P</printer><format>F</format><copies>-2</copies>", {"PR: copies not a plain decimal"}},
        {"<printer>P</printer><format>F</format><copies>two</copies>", {"PR: copies not a plain decimal"}},
        {"<printer>P</printer><format>F</format><copies> +2x</copies>", {"PR: copies not a plain decimal"}},
        {"<printer></printer><copies>1e3</copies>",
         {"PR: printerName empty", "PR: copies not a plain decimal", "PR: format empty"}},
        {"<printer>P</printer><format>F</format><copies></copies>", {"PR: copies not a plain decimal"}},
        // A later plain count mends an earlier one.
        {"<printer>P</printer><format>F</format><copies>1e3</copies><copies>3</copies>", {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        bool valid = true;
        try {
            parse(printXml(c.elements));
        } catch (const AppException& e) {
            valid = false;
            EXPECT_EQ(e.code, kErrInvalidHeader) << c.elements;
        }
        EXPECT_EQ(valid, c.lines.empty()) << c.elements;
        std::vector<std::string> pr;
        for (const std::string& line : log.lines())
            if (line.rfind("PR: ", 0) == 0)
                pr.push_back(line);
        EXPECT_EQ(pr, c.lines) << c.elements;
    }

    // Version 0: invalid without a line.
    LogCapture log;
    PrintRequest request;
    request.setPrinterName(UString("P"));
    request.setFormat(UString("F"));
    EXPECT_FALSE(request.isValid());
    EXPECT_EQ(log.count("PR: "), 0U);
}

TEST(PrintRequestTest, CopyAddsTheOtherFieldsButNotThePassword)
{
    PrintRequest source;
    source.setVersion(2);
    source.setPrinterName(UString("P"));
    source.setCopies(2);
    source.setFormat(UString("PDF"));
    source.setFilename(UString("f.pdf"));
    source.setDid(3);
    source.setPnx(1);
    source.addFormatAttribute(UString("a"), UString("b"));
    source.setCredentials(UString("anna"), UString("secret"));
    PrintRequest copy;
    copy.copyFrom(source);
    EXPECT_EQ(copy.getVersion(), 2);
    EXPECT_EQ(copy.getPrinterName(), UString("P"));
    EXPECT_EQ(copy.getCopies(), 2);
    EXPECT_EQ(copy.getFilename(), UString("f.pdf"));
    EXPECT_EQ(copy.getDid(), 3);
    EXPECT_EQ(copy.getPnx(), 1);
    EXPECT_EQ(copy.getFormatAttributes().count(), 1);
    EXPECT_EQ(copy.getUserName(), UString("anna"));
    EXPECT_TRUE(copy.getPassword().isEmpty());

    PrintRequest one;
    PrintRequest two;
    one.setPnx(1);
    two.setPnx(2);
    EXPECT_EQ(comparePrintRequestParts(one, two), -1);
    EXPECT_EQ(comparePrintRequestParts(two, one), 1);
    EXPECT_EQ(comparePrintRequestParts(one, one), 0);
}

TEST(PrintRequestTest, AuthorisationEnvelopesCarryTheBatch)
{
    PrintAuthRequest request;
    request.setBatch(UString("12"));
    request.setCredentials(UString("anna"), UString("pw"));
    auto back = roundTrip<PrintAuthRequest>(request);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getBatch().toLong(), 12);
    EXPECT_EQ(back->getPassword(), UString("pw"));

    PrintAuthNeededResponse answer;
    answer.setBatch(UString("12"));
    EXPECT_NE(headerOf(answer).find("<batch>12</batch>"), std::string::npos);
    auto answerBack = roundTrip<PrintAuthNeededResponse>(answer);
    ASSERT_NE(answerBack, nullptr);
    EXPECT_EQ(answerBack->getBatch(), UString("12"));
}

} // namespace
} // namespace pelrano::testing
