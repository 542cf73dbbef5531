// Contact lists laid out by the user's templates and compatibility printing through the
// program's own print dialog, against a real CUPS (cups_e2e.h).
#include "e2e/cups_e2e.h"

namespace pelrano::e2e {
namespace {

// Contact lists laid out by the user's templates, through the program's dispatcher to the
// cups-pdf queue: the printed pages' size and count, and where each name lands (read with
// pdftotext -bbox from the document the server received).
class CupsTemplatePrintTest : public CupsProgramTest {
protected:
    void setUpCase() override
    {
        startPrinterManager();
        setServiceMode(true);
        m_folder = m_preferences->programFolders().getTemplatesDirectory().toMultiByte(65001);
    }
    void TearDown() override
    {
        m_dispatcher.reset();
        m_templates.reset();
        CupsProgramTest::TearDown();
    }
    // The templates as the program loads them at start-up, and the dispatcher over them.
    void loadTemplates()
    {
        m_templates = std::make_unique<TemplateManager>(m_logger, *m_preferences);
        m_templates->initialise();
        m_dispatcher = std::make_unique<PreviewManager>(*m_preferences);
        m_dispatcher->printerManager = m_manager.get();
        m_dispatcher->setTemplateManager(m_templates.get());
    }
    void writeTemplate(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder + "/" + name;
        const double before = fileModificationTime(UString(path.c_str()));
        test::writeWholeFile(path, text);
        // An edit within the file system's time resolution still reads as a change.
        if (before != 0 && fileModificationTime(UString(path.c_str())) == before)
            setFileModificationTime(UString(path.c_str()), before + 1);
    }
    // Two columns of 90 x 60 mm cells, three rows a page, 10 mm margins; the name 5 mm into
    // its cell.
    static std::string labels(const char* paper, const char* orientation = "portrait", int columns = 2)
    {
        return std::string("<labels><type>contact</type><measurement>mm</measurement><columns>") +
               std::to_string(columns) + "</columns><rows>3</rows><pageSettings>" + paper + "<orientation>" +
               orientation +
               "</orientation><margin-left>10</margin-left><margin-top>10</margin-top>"
               "<margin-right>10</margin-right><margin-bottom>10</margin-bottom></pageSettings>"
               "<contact><width>90</width><height>60</height><field><position>5,5</position>"
               "<key>first name|' '|last "
               "name</key><font-family>Arial</font-family></field></contact></labels>";
    }
    // `count` contacts "First<i> Last<i>" queued on labpdf as one batch, choosing the layout; the
    // first as the queue step hands it over.
    QueueDocument* queueContacts(int count, const char* layout)
    {
        QueueDocument* first = nullptr;
        ++m_batch;
        for (int i = 0; i < count; ++i) {
            const std::string xml = "<contact><field><label>first name</label><value>First" +
                                    std::to_string(i) +
                                    "</value></field><field><label>last name</label><value>Last" +
                                    std::to_string(i) + "</value></field></contact>";
            auto request =
                test::makePrintRequest("labpdf", "contact.vcf", "CONT", xml, 0, static_cast<std::int16_t>(i));
            request->addFormatAttribute(UString("Contact layout"), UString(layout));
            QueueDocument* document = m_manager->files().queuePrintRequest(
                *m_manager->printerList().findPrinter("labpdf"), *request, m_batch, true, UString("alice"));
            if (first == nullptr)
                first = document;
        }
        m_manager->files().loadDocumentData(first);
        m_manager->printerList().setDocumentState(*first, QueueStatus::printing);
        return first;
    }
    int dispatch(QueueDocument& document)
    {
        const int before = newestJob("labpdf");
        EXPECT_TRUE(m_dispatcher->printDocument(document));
        const int job = newestJob("labpdf");
        if (job <= before)
            return 0;
        // cups-pdf's file is complete before the next test looks at the output folder.
        EXPECT_FALSE(outputOfJob(job).empty());
        return job;
    }
    struct Word {
        int page = 0;
        double x = 0;
        double y = 0;
    };
    // Where a 12-point line's glyph box starts below the line's top (the font's leading).
    static constexpr double kGlyphTop = 2.4;
    // The first visible word of each text, by pdftotext -bbox of the received document.
    static std::map<std::string, Word> words(const fs::path& pdf)
    {
        std::map<std::string, Word> found;
        const std::string xml = run("pdftotext -bbox '" + pdf.string() + "' -");
        int page = 0;
        double pageHeight = 0;
        for (std::size_t at = 0; at < xml.size();) {
            const std::size_t pageTag = xml.find("<page ", at);
            const std::size_t wordTag = xml.find("<word ", at);
            if (wordTag == std::string::npos)
                break;
            if (pageTag != std::string::npos && pageTag < wordTag) {
                ++page;
                const std::size_t h = xml.find("height=\"", pageTag);
                pageHeight = std::stod(xml.substr(h + 8));
                at = pageTag + 1;
                continue;
            }
            auto number = [&](const char* name) {
                const std::size_t p = xml.find(name, wordTag);
                return std::stod(xml.substr(p + std::strlen(name) + 2));
            };
            const std::size_t close = xml.find('>', wordTag);
            const std::size_t end = xml.find("</word>", close);
            const std::string text = xml.substr(close + 1, end - close - 1);
            // What the print pane blanks in the bottom margin is no visible text.
            const double y = number("yMin");
            if (found.count(text) == 0 && y < pageHeight - 28)
                found[text] = Word{page, number("xMin"), y};
            at = end;
        }
        return found;
    }
    // Expects the names of `count` contacts in the cells of `columnWidth`-wide columns, rows of
    // 170 points, six a page of `pageHeight` points (10 mm margins: 28 points).
    void expectCells(int job, int count, double columnWidth, int usableHeight, int layoutPageHeight)
    {
        const std::map<std::string, Word> found = words(receivedOfJob(job));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const auto word = found.find("First" + std::to_string(i));
            ASSERT_NE(word, found.end());
            const int page = i / 6;
            const int row = (i % 6) / 2;
            const int column = i % 2;
            const int cellX = static_cast<int>(column * columnWidth);
            const int cellY = page * layoutPageHeight + row * 170 - page * usableHeight;
            EXPECT_EQ(word->second.page, page + 1);
            EXPECT_NEAR(word->second.x, 28 + cellX + 14, 2.0);
            EXPECT_NEAR(word->second.y, 28 + cellY + 14 + kGlyphTop, 2.0);
        }
    }

    std::string m_folder;
    std::int32_t m_batch = 0;
    std::unique_ptr<TemplateManager> m_templates;
    std::unique_ptr<PreviewManager> m_dispatcher;
};

TEST_F(CupsTemplatePrintTest, LabelsFillA4UprightAndAcross)
{
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>"));
    writeTemplate("Across.txt", labels("<width>210</width><height>297</height>", "Landscape"));
    loadTemplates();
    struct Row {
        const char* layout;
        double width, height;
        double columnWidth;
        int usableHeight, layoutPageHeight;
    } const rows[] = {
        // 190 mm across in two columns; 277 mm (785.2 points) down.
        {"Labels", 595.3, 841.9, 269.29, 785, 785},
        // 277 mm across; 190 mm (538.6 points) down.
        {"Across", 841.9, 595.3, 392.6, 539, 538},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layout);
        const int job = dispatch(*queueContacts(7, r.layout));
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 2);
        // The document as it reached the queue (cups-pdf writes a landscape page upright,
        // turned).
        const std::string info = run("pdfinfo '" + receivedOfJob(job).string() + "'");
        const auto [width, height] = pageSize(info);
        EXPECT_NEAR(width, r.width, 0.5) << info;
        EXPECT_NEAR(height, r.height, 0.5) << info;
        expectCells(job, 7, r.columnWidth, r.usableHeight, r.layoutPageHeight);
        EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 0) << "the batch is finished";
    }
}

TEST_F(CupsTemplatePrintTest, PrinterPaperEditsAndATemplateGone)
{
    writeTemplate("Plain.txt", labels(""));
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>"));
    loadTemplates();

    // No paper in the template: the queue's default media.
    PrinterDescription description;
    std::int32_t error = 0;
    ASSERT_TRUE(m_spooler.describePrinter(UString("labpdf"), description, error));
    const int plain = dispatch(*queueContacts(2, "Plain"));
    ASSERT_GT(plain, 0) << ::testing::PrintToString(m_logLines);
    const auto [width, height] = pageSize(pdfInfoOfJob(plain));
    EXPECT_NEAR(width, description.media.widthMm * 72 / 25.4, 1.0);
    EXPECT_NEAR(height, description.media.lengthMm * 72 / 25.4, 1.0);

    // An edit between two jobs: the second has one column, with no restart.
    const int before = dispatch(*queueContacts(2, "Labels"));
    ASSERT_GT(before, 0);
    EXPECT_GT(words(receivedOfJob(before)).at("First1").x, 250);
    writeTemplate("Labels.txt", labels("<width>210</width><height>297</height>", "portrait", 1));
    const int after = dispatch(*queueContacts(2, "Labels"));
    ASSERT_GT(after, 0);
    const std::map<std::string, Word> edited = words(receivedOfJob(after));
    EXPECT_NEAR(edited.at("First1").x, 42, 2.0) << "below the first, in the one column";
    EXPECT_NEAR(edited.at("First1").y, 28 + 170 + 14 + kGlyphTop, 2.0);

    // Gone by print time: the reloaded file is no longer a contact template.
    QueueDocument* document = queueContacts(1, "Labels");
    writeTemplate("Labels.txt", "<type>Contact</type>");
    EXPECT_EQ(dispatch(*document), 0) << "nothing printed";
    EXPECT_EQ(document->printStatus(), QueueStatus::error);
    bool reported = false;
    for (const std::string& line : m_logLines)
        reported =
            reported || line.find("docProcessedWithError: Template not found 105") != std::string::npos;
    EXPECT_TRUE(reported) << ::testing::PrintToString(m_logLines);
}

// Compatibility printing on the desktop: the job goes through the program's own print dialog,
// which opens on the default queue (labeve) in the application's modal loop; the dialog thread
// selects labpdf in it, types the copies and the page range and confirms it, and leaves a print
// dialog that was open before.
class CupsCompatibilityPrintTest : public CupsProgramTest {
protected:
    void setUpCase() override
    {
        m_preferences->setFlag(PreferencesFlag::compatibilityPrinting, 1);
        m_application = std::make_unique<CApplication>();
        m_application->IApplication();
        m_allLines.emplace(); // the dialog thread logs too: a hook that takes lines from any thread
    }
    void TearDown() override
    {
        m_allLines.reset();
        if (m_application)
            m_application->DisposeResources();
        m_application.reset();
        CupsProgramTest::TearDown();
    }
    // A window the automation takes for a print dialog, open before the job.
    static std::unique_ptr<QDialog> openPrintDialog(int& clicks)
    {
        auto dialog = std::make_unique<QDialog>();
        dialog->setProperty("automationClass", QStringLiteral("#32770"));
        auto* layout = new QVBoxLayout(dialog.get());
        for (int id : {1, 2, 1056, 1057, 1058}) {
            auto* button = new QPushButton(QString::number(id), dialog.get());
            button->setProperty("automationClass", QStringLiteral("Button"));
            button->setProperty("controlId", id);
            QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
            layout->addWidget(button);
        }
        dialog->show();
        return dialog;
    }

    std::unique_ptr<CApplication> m_application;
    std::optional<test::AllLogLines> m_allLines;
    test::ScopedEnv m_defaultQueue{"PRINTER", "labeve"};
};

TEST_F(CupsCompatibilityPrintTest, TheDialogThreadSelectsTheQueueAndTypesCopiesAndRange)
{
    ASSERT_EQ(utf8Of(m_spooler.defaultPrinterName()), "labeve");
    int clicksOnOpen = 0;
    const std::unique_ptr<QDialog> open = openPrintDialog(clicksOnOpen);
    const int before = newestJob("labpdf");
    test::PagesDocument document(3);
    // The program's idle chores go on while the dialog waits: it runs in the modal loop. The
    // dialog thread waits until a chore has seen the dialog, so that it cannot confirm the dialog
    // before the loop had a chance to go idle.
    std::atomic<bool> choreSawTheDialog = false;
    test::FunctionChore chore([&](std::int32_t*) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != open.get() && widget->isVisible() &&
                widget->property("automationClass").toString() == QStringLiteral("#32770"))
                choreSawTheDialog = true;
    });
    m_application->AddIdleChore(&chore);
    {
        CNamedPrinter printer(*m_preferences, &document, nullptr, m_system.get());
        printer.dialogThread().setClockFactory(
            [&] { return std::make_unique<test::ClockHeldUntil>(choreSawTheDialog); });
        printer.setPrintOptions(UString("labpdf"), 2, 2, 3, 0, 0, UString(), UString("alice"),
                                UString("compatibility"));
        printer.ShowPrintDialog();
        printer.dialogThread().closeThreadHandle();
        EXPECT_TRUE(printer.dialogThread().lastConfirmed());
    }
    m_application->RemoveIdleChore(&chore);
    EXPECT_TRUE(choreSawTheDialog);
    EXPECT_EQ(document.printed, (std::vector<std::int16_t>{2, 3}));
    const int job = newestJob("labpdf");
    ASSERT_GT(job, before) << "the job went to labpdf, not to the dialog's first choice";
    EXPECT_EQ(pageCount(pdfInfoOfJob(job)), 2);
    EXPECT_EQ(jobAttributes(job).copies, 2);
    for (const char* line :
         {"Selecting compatibility printer", "setCopies 2", "setPageRange 2", "Confirmed print dialog"})
        EXPECT_TRUE(m_allLines->has(line)) << line;
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(clicksOnOpen, 0);
}

TEST_F(CupsCompatibilityPrintTest, WithoutADialogTheThreadGivesUpAtItsLimit)
{
    // The real window tree, with a clock that steps its minute at once.
    CompatDialogThread thread(nullptr, [] { return std::make_unique<test::SteppingAutomationClock>(); });
    thread.startDialogThread("labpdf", 2, 2, 3);
    thread.closeThreadHandle();
    EXPECT_FALSE(thread.lastConfirmed());
    EXPECT_TRUE(m_allLines->has("Failed to confirm print dialog"));
    EXPECT_TRUE(m_allLines->has("Error interacting with dialog"));
}

TEST_F(CupsCompatibilityPrintTest, ServiceModeAndOtherThreadsStartNoDialog)
{
    const int before = newestJob("labpdf");
    test::PagesDocument document(3);
    CNamedPrinter printer(*m_preferences, &document, nullptr, m_system.get());
    printer.setPrintOptions(UString("labpdf"), 1, 0, 0, 0, 0, UString(), UString(), UString());
    std::thread other([&] { EXPECT_THROW(printer.ShowPrintDialog(), AppException); });
    other.join();
    setServiceMode(true);
    EXPECT_THROW(printer.ShowPrintDialog(), AppException);
    EXPECT_FALSE(printer.dialogThread().running());
    EXPECT_TRUE(document.printed.empty());
    EXPECT_EQ(newestJob("labpdf"), before);
}

} // namespace
} // namespace pelrano::e2e
