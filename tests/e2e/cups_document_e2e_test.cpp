// Documents printed in place of other programs against a real CUPS (cups_e2e.h): PDF files cut to
// their page range, office documents converted in their sandbox, refused types; and queued
// documents through the program's own dispatcher.
#include "e2e/cups_e2e.h"

namespace pelrano::e2e {
namespace {

// The same ten-page file is printed with a range and without one, then a damaged file with a
// range. print returns a job number only when labpdf's newest job has grown, so a positive value
// proves that this call made a job.
TEST_F(CupsDocumentLauncherTest, APdfPrintsItsRangeOrWholeOrUncutWhenDamaged)
{
    // command -v prints nothing for a program that is not installed, so empty output means the
    // case is skipped rather than failed.
    if (run("command -v qpdf").empty() || run("command -v bwrap").empty())
        GTEST_SKIP() << "qpdf or bubblewrap (the page cutter's sandbox) is not installed";
    const std::string ten = writeLabeledPdf("ten.pdf", 10);
    std::int32_t result = -1;
    const int cut = print(ten, PageRange{3, 5}, result);
    EXPECT_EQ(result, 0);
    // This one is fatal because the lines below look up files by job number, and outputOfJob would
    // otherwise wait for a PDF that cannot come.
    ASSERT_GT(cut, 0);
    // logged compares whole lines, so a change of wording or of any number in the launcher's
    // message breaks this check.
    EXPECT_TRUE(logged("Printing PDF using page range from 3 to 5 of 5"));
    const fs::path printed = outputOfJob(cut);
    ASSERT_FALSE(printed.empty());
    // Both ends of the range are included: 3 to 5 gives pages 3, 4 and 5, so three pages.
    EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), 3);
    // qpdf cuts the same pages on its own as a reference. The comparison uses the copy in the
    // server's spool, not the PDF that cups-pdf wrote.
    run("qpdf --empty --pages '" + ten + "' 3-5 -- '" + m_folder.file("qpdf.pdf") + "'");
    const std::string expected = text(m_folder.file("qpdf.pdf"));
    // Without this check, a reference that failed to appear could give an empty text, and the
    // equality below would also hold for an empty print.
    EXPECT_NE(expected.find("Lab page 3"), std::string::npos);
    EXPECT_EQ(text(receivedOfJob(cut)), expected);

    // A default PageRange asks for no cut, so the ten pages are expected back.
    const int whole = print(ten, PageRange{}, result);
    EXPECT_EQ(result, 0);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(pageCount(pdfInfoOfJob(whole)), 10);

    // The damaged file is printed whole: the printing system gets it and reports its own failure.
    test::writeWholeFile(m_folder.file("damaged.pdf"),
                         "%PDF-1.4\n1 0 obj << /Pages 9 0 R >>\ntrailer <<>>\n");
    // The earlier prints have logged lines too; clearing them makes front() below the first line
    // of the damaged file's print.
    m_logger.lines.clear();
    EXPECT_GT(print(m_folder.file("damaged.pdf"), PageRange{2, 3}, result), 0);
    EXPECT_EQ(result, 0);
    // Calling front() on an empty vector is undefined, so the case has to stop here if nothing was
    // logged.
    ASSERT_FALSE(m_logger.lines.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(m_logger.lines.front().rfind("Error in PDF: ", 0), 0U) << m_logger.lines.front();
}

TEST_F(CupsDocumentLauncherTest, RefusedTypesNeverReachThePrinter)
{
    // The file has a PDF's name but a program's bytes, and the next line makes it executable too,
    // so the refusal cannot come from the extension.
    test::writeWholeFile(m_folder.file("x.pdf"), test::readWholeFile("/usr/bin/true"));
    chmod(m_folder.file("x.pdf").c_str(), 0755);
    std::int32_t result = 0;
    // Here 0 is print's answer for "no newer job on labpdf"; the launcher's own code comes back
    // through result, which starts at 0 so that 31 must have been set by the call.
    EXPECT_EQ(print(m_folder.file("x.pdf"), PageRange{1, 2}, result), 0);
    EXPECT_EQ(result, 31);
    EXPECT_TRUE(logged("ShE 1 result = 31"));
    EXPECT_FALSE(logged("Trying SE 2")) << "no other printer is tried";
    // No such files are made: refuseIWorkDocument receives only the name and a help address, so
    // the name alone has to bring the refusal.
    for (const char* name : {"Plan.pages", "Budget.numbers", "Talk.key"}) {
        try {
            refuseIWorkDocument(UString(name), UString("https://help.example/print"));
            // Reached only if nothing was thrown. It records a failure and lets the loop go on to
            // the remaining names.
            ADD_FAILURE() << name << " was not refused";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, 126);
            EXPECT_EQ(std::string(e.message.toMultiByte(65001)).rfind("This is an iWork document", 0), 0U);
        }
    }
}

TEST_F(CupsDocumentLauncherTest, OfficeDocumentsAreConvertedInTheirSandbox)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    const std::string w = "http://schemas.openxmlformats.org";
    // A minimal Word package: the content types, the relationship that points to the main part,
    // and the document itself. The explicit page break between the two paragraphs is what makes
    // the expected page count 2.
    writeZip(
        m_folder.file("Report.docx"),
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + w +
              "/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
              "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "</Types>"},
         {"_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + w +
              "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + w +
              "/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
              "</Relationships>"},
         {"word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w +
              "/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Docx page one</w:t></w:r></w:p><w:p><w:r>"
              "<w:br w:type=\"page\"/></w:r></w:p><w:p><w:r><w:t>Docx page two</w:t></w:r></w:p><w:sectPr>"
              "<w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"}});

    // The text document links a picture that lies outside its job folder; inside the sandbox
    // the office program cannot see it, so the page shows no picture.
    QImage secret(200, 200, QImage::Format_RGB32);
    // Solid red appears nowhere else in the letter, so red pixels on the rendered page can only
    // come from this picture.
    secret.fill(Qt::red);
    ASSERT_TRUE(secret.save(QString::fromStdString(m_folder.file("secret.png"))));
    const std::string odf = "urn:oasis:names:tc:opendocument:xmlns:";
    // writeZip adds the entries in list order, which keeps mimetype first as OpenDocument packages
    // expect. The picture is linked by an absolute file address and is not packed into the
    // archive.
    writeZip(
        m_folder.file("Letter.odt"),
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"META-INF/manifest.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"" + odf +
              "manifest:1.0\" manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
              "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
              "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
         {"content.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"" + odf +
              "office:1.0\" xmlns:text=\"" + odf + "text:1.0\" xmlns:draw=\"" + odf +
              "drawing:1.0\" xmlns:svg=\"" + odf +
              "svg-compatible:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\">"
              "<office:body><office:text><text:p>Odt letter text</text:p><text:p><draw:frame "
              "draw:name=\"p\" svg:width=\"5cm\" svg:height=\"5cm\" "
              "text:anchor-type=\"paragraph\"><draw:image "
              "xlink:href=\"file://" +
              m_folder.file("secret.png") +
              "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
              "<text:p>After the picture</text:p></office:text></office:body></office:document-content>"}});

    test::writeWholeFile(m_folder.file("Notes.txt"), "Plain notes line\nSecond notes line\n");

    // One row for each converted type: the file made above, the pages it must fill, and phrases
    // that must survive the conversion.
    struct Case {
        const char* file;
        int pages;
        std::vector<std::string> texts;
    };
    for (const Case& c : {Case{"Report.docx", 2, {"Docx page one", "Docx page two"}},
                          Case{"Letter.odt", 1, {"Odt letter text", "After the picture"}},
                          Case{"Notes.txt", 1, {"Plain notes line", "Second notes line"}}}) {
        // Names the file in any failure below, since the three rows share the same assertions.
        SCOPED_TRACE(c.file);
        std::int32_t result = -1;
        const int job = print(m_folder.file(c.file), PageRange{}, result);
        ASSERT_EQ(result, 0) << ::testing::PrintToString(m_logger.lines);
        ASSERT_GT(job, 0);
        const fs::path printed = outputOfJob(job);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), c.pages);
        // text squeezes repeated spaces and newlines, so the phrases match however widely the
        // layout spaces the words.
        const std::string words = text(receivedOfJob(job));
        for (const std::string& t : c.texts)
            EXPECT_NE(words.find(t), std::string::npos) << words;
        if (std::string(c.file) == "Letter.odt") {
            // At 30 dots per inch the 5 cm frame would cover about 59 by 59 pixels (5 / 2.54 *
            // 30), far too many for the count below to miss.
            run("pdftoppm -r 30 -png '" + receivedOfJob(job).string() + "' '" + m_folder.file("letter") +
                "'");
            QImage page(QString::fromStdString(m_folder.file("letter-1.png")));
            // An image that failed to load has no height, so the loops would count nothing and the
            // check for red would pass without having seen a page.
            ASSERT_FALSE(page.isNull());
            int red = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const QColor p = page.pixelColor(x, y);
                    // The limits leave room for slight colour shifts. White paper has a high red
                    // value as well, but fails on green and blue, so it is not counted.
                    red += p.red() > 200 && p.green() < 60 && p.blue() < 60 ? 1 : 0;
                }
            EXPECT_EQ(red, 0) << "the linked picture outside the job folder was read";
        }
    }
}

// The range travels as text attributes of the queued document here, not as a PageRange, and the
// print goes through m_dispatcher rather than the fixture's own launcher.
TEST_F(CupsDispatcherTest, APdfRequestPrintsItsPageRange)
{
    if (run("command -v qpdf").empty() || run("command -v bwrap").empty())
        GTEST_SKIP() << "qpdf or bubblewrap (the page cutter's sandbox) is not installed";
    const std::string ten = writeLabeledPdf("ten.pdf", 10);
    QueueDocument* document = queueFile(ten, "Ten pages.pdf", "PDF");
    // Both values are strings, as format attributes carry them, and must be set before dispatch,
    // which prints at once.
    document->addFormatAttribute(UString("Print from page"), UString("3"));
    document->addFormatAttribute(UString("Print to page"), UString("5"));
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_TRUE(logged("Printing PDF using page range from 3 to 5 of 5"));
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 3);
    run("qpdf --empty --pages '" + ten + "' 3-5 -- '" + m_folder.file("qpdf.pdf") + "'");
    EXPECT_EQ(text(receivedOfJob(job)), text(m_folder.file("qpdf.pdf")));
    // alice is the owner that queueFile gave the document; reading the name back from the server
    // shows that it reached the job. jobAttributes leaves the field empty when the server does not
    // answer.
    EXPECT_EQ(jobAttributes(job).user, "alice");
    EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 0) << "finished";
}

TEST_F(CupsDispatcherTest, ADocxRequestIsConvertedAndPrinted)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    const std::string minutes =
        officeDocument("Minutes", "Minutes of the lab meeting\nActions for next week\n");
    // officeDocument returns the path whether or not the conversion worked, so the file itself has
    // to be checked before queueFile reads its bytes.
    ASSERT_TRUE(fs::exists(minutes));
    QueueDocument* document = queueFile(minutes, "Minutes.docx", "DOC");
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 1);
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("Minutes of the lab meeting"), std::string::npos) << words;
    EXPECT_NE(words.find("Actions for next week"), std::string::npos) << words;
    EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 0) << "finished";
}

// Under a 32 MiB ceiling the office program cannot even start: the document fails with the
// external-print error and nothing reaches the queue. With the ordinary ceiling (the controller
// made anew, as the service is restarted after a change of its limits) the next document prints.
TEST_F(CupsDispatcherTest, AnOfficeDocumentPastItsMemoryCeilingFailsAndTheNextPrints)
{
    if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/libreoffice/program/soffice"))
        GTEST_SKIP() << "bubblewrap or the office program is not installed";
    // Made before the ceiling is lowered, and by running the office program directly, so the input
    // is an ordinary document and only its later conversion is limited.
    const std::string notes = officeDocument("Notes", "Notes of the lab meeting\n");
    ASSERT_TRUE(fs::exists(notes));

    // 32 << 20 is 33,554,432 bytes. SetUp has already built m_dispatcher over these settings, so
    // the case relies on the limit being read after that construction.
    m_preferences->serverLimits.officeConvertBytes = std::int64_t{32} << 20;
    QueueDocument* hostile = queueFile(notes, "Notes.docx", "DOC");
    const int before = newestJob("labpdf");
    try {
        // Called directly instead of through dispatch, because the case examines the exception and
        // expects no job.
        m_dispatcher->printDocument(*hostile);
        ADD_FAILURE() << "the document printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
        const std::string message = e.message.toMultiByte(kCodePageUTF8);
        EXPECT_NE(message.find("Error " + std::to_string(kLaunchFailed) + "/"), std::string::npos) << message;
        // The test itself hands the caught error to the manager, as the caller of the dispatcher;
        // the error status is checked after this step.
        m_manager->step().docProcessedWithError(hostile, e);
        EXPECT_EQ(hostile->printStatus(), QueueStatus::error);
    }
    EXPECT_EQ(newestJob("labpdf"), before) << "nothing printed";
    // logged finds only whole lines, so the search is written out here to match the start of a
    // line whose ending varies.
    const auto failed =
        std::find_if(m_logger.lines.begin(), m_logger.lines.end(),
                     [](const std::string& line) { return line.rfind("Conversion to PDF failed", 0) == 0; });
    EXPECT_NE(failed, m_logger.lines.end()) << ::testing::PrintToString(m_logger.lines);

    // A default-constructed ServerLimits supplies the ordinary value, so the test need not repeat
    // the number.
    m_preferences->serverLimits.officeConvertBytes = ServerLimits{}.officeConvertBytes;
    // The new dispatcher starts without the manager, so the pointer is set again as in SetUp.
    // m_manager itself is kept, and with it the failed document that the last check counts.
    m_dispatcher = std::make_unique<PreviewManager>(*m_preferences);
    m_dispatcher->printerManager = m_manager.get();
    QueueDocument* next = queueFile(notes, "Next.docx", "DOC");
    const int job = dispatch(*next);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logger.lines);
    EXPECT_NE(text(receivedOfJob(job)).find("Notes of the lab meeting"), std::string::npos);
    EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 1)
        << "only the failed document stays, in its error state";
}

TEST_F(CupsDispatcherTest, RenderedPagesPrintAsOneJobInPageOrderAfterTheCover)
{
    // TearDown switches service mode off again, so the setting does not leak into later cases.
    setServiceMode(true);
    const std::string covers = m_preferences->programFolders().getCoverPagesDirectory().toMultiByte(65001);
    // The placeholder must become 4, the cover plus three rendered pages, so the count on the
    // cover includes the cover itself.
    test::writeWholeFile(covers + "/Lab.txt", "Lab cover sheet of <pages> pages");
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QueueDocument* handed = nullptr;
    // Queued as 3, 1, 2 so that printing in order of arrival would fail the colour checks: the
    // order has to come from the page number.
    for (int pnx : {3, 1, 2}) {
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(colours[pnx - 1]);
        const std::string file = m_folder.file("page" + std::to_string(pnx) + ".png");
        ASSERT_TRUE(page.save(QString::fromStdString(file)));
        // The pages share batch 1 and document number 5 and differ only in the page number, which
        // makes them one group.
        QueueDocument* document = queueFile(file, "page.png", "WIMG", 5, static_cast<std::int16_t>(pnx));
        // Keeps the first document queued, which is page 3. It alone gets the cover attribute and
        // is dispatched, yet the whole group must print.
        handed = handed != nullptr ? handed : document;
    }
    handed->addFormatAttribute(UString("Cover page"), UString("Lab"));
    const int job = dispatch(*handed);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const fs::path printed = outputOfJob(job);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(pageCount(run("pdfinfo '" + printed.string() + "'")), 4);
    EXPECT_NE(text(receivedOfJob(job)).find("Lab cover sheet of 4 pages"), std::string::npos);
    run("pdftoppm -r 20 -png '" + receivedOfJob(job).string() + "' '" + m_folder.file("sheet") + "'");
    // Sheet 1 is the cover, so the colours start at sheet 2: sheet 2 must match colours[0], red,
    // and sheet 4 colours[2], blue.
    for (int sheet = 2; sheet <= 4; ++sheet) {
        SCOPED_TRACE(sheet);
        const QImage image(QString::fromStdString(m_folder.file("sheet-" + std::to_string(sheet) + ".png")));
        ASSERT_FALSE(image.isNull());
        // The centre is sampled because it lies inside the picture whatever margins surround it on
        // the sheet.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor expected = colours[sheet - 2];
        // A tolerance of 40 out of 255 allows for colour shifts in conversion and still tells pure
        // red, green and blue apart.
        EXPECT_NEAR(centre.red(), expected.red(), 40);
        EXPECT_NEAR(centre.green(), expected.green(), 40);
        EXPECT_NEAR(centre.blue(), expected.blue(), 40);
    }
    EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 0) << "the whole group is finished";
}

} // namespace
} // namespace pelrano::e2e
