// The service's memory while it receives one large print body of each format: the app streams the
// document as socat's sender does, and the service's resident memory is read every 10 ms from
// the request's start to its answer (before anything prints). Goal: under 64 MiB above its idle
// size for every format, as each body goes to its queue file as it arrives. Needs root (the
// private CUPS that lists the stopped printer) and python3. Run by hand:
//   build/rel/bench/upload_memory_bench [MiB] [format]        (1024 MiB and every format unless told)
//
// The JPEG is a real one, a baseline picture of about 110 megapixels (under the picture-pixels
// limit) whose scan data fill the size: it prints from its own bytes, so the bench then follows
// it on until the stopped queue holds its job and gives the service's peak resident memory while
// it prints (sampled, and the kernel's high-water mark reset at the answer). Goal: under 128 MiB
// above idle, as the picture goes from its queue file into the PDF, and the PDF to CUPS, in
// pieces.
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

constexpr double kGoalMiB = 64;
constexpr double kPrintGoalMiB = 128;
constexpr int kJpegWidth = 12288;

// Entropy-coded bits of a JPEG scan, with the 0 stuffed after each 0xFF byte.
class ScanBits {
public:
    explicit ScanBits(std::ostream& out) : m_out(out) { m_buffer.reserve(kFlushBytes + 16); }
    void put(std::uint32_t bits, int count)
    {
        m_bits = (m_bits << count) | bits;
        m_count += count;
        while (m_count >= 8) {
            m_count -= 8;
            const auto byte = static_cast<char>((m_bits >> m_count) & 0xFF);
            m_buffer.push_back(byte);
            if (byte == '\xFF')
                m_buffer.push_back('\0');
        }
        if (m_buffer.size() >= kFlushBytes)
            flush();
    }
    // Pads the last byte with 1 bits, as the end of a scan is.
    void finish()
    {
        if (m_count > 0)
            put((1u << (8 - m_count)) - 1, 8 - m_count);
        flush();
    }
    std::int64_t written() const { return m_written + static_cast<std::int64_t>(m_buffer.size()); }

private:
    static constexpr std::size_t kFlushBytes = 1 << 20;
    void flush()
    {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_written += static_cast<std::int64_t>(m_buffer.size());
        m_buffer.clear();
    }
    std::ostream& m_out;
    std::string m_buffer;
    std::uint64_t m_bits = 0;
    int m_count = 0;
    std::int64_t m_written = 0;
};

std::string jpegSegment(std::uint8_t marker, const std::string& body)
{
    const auto length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
}

// A baseline JPEG of `width` (a multiple of 8) x as many rows as make it `bytes` long, or at
// least `minHeight`: JFIF, three components at full resolution, a quantisation table of ones,
// and Huffman tables of one code each, a 1-bit DC difference of 0 and a 16-bit code for every AC
// coefficient of magnitude category 10 with its 10 random bits, so every 8 x 8 block is noise
// of 205 bytes per component. Answers the height.
int writeLargeJpeg(const std::string& path, std::int64_t bytes, int width, int minHeight = 8)
{
    constexpr int kBlockBits = 1 + 63 * 26;
    const std::int64_t rowBytes = static_cast<std::int64_t>(width / 8) * 3 * kBlockBits / 8;
    const int height = static_cast<int>(std::max<std::int64_t>((bytes / rowBytes + 1) * 8, minHeight));
    std::ofstream out(path, std::ios::binary);
    std::string head("\xFF\xD8", 2);
    head += jpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    head += jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame{'\x08',
                      static_cast<char>(height >> 8),
                      static_cast<char>(height & 0xFF),
                      static_cast<char>(width >> 8),
                      static_cast<char>(width & 0xFF),
                      '\x03'};
    for (char id : {'\x01', '\x02', '\x03'})
        frame += std::string{id, '\x11', '\0'};
    head += jpegSegment(0xC0, frame);
    std::string dc(1, '\0');
    dc += std::string{'\x01'} + std::string(15, '\0') + std::string(1, '\0');
    std::string ac(1, '\x10');
    ac += std::string(15, '\0') + std::string{'\x01'} + std::string{'\x0A'};
    head += jpegSegment(0xC4, dc) + jpegSegment(0xC4, ac);
    head += jpegSegment(0xDA, std::string("\x03\x01\0\x02\0\x03\0\0\x3F\0", 10));
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    ScanBits scan(out);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const std::int64_t blocks = static_cast<std::int64_t>(width / 8) * (height / 8) * 3;
    for (std::int64_t block = 0; block < blocks; ++block) {
        scan.put(0, 1);
        for (int coefficient = 0; coefficient < 63; ++coefficient) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            scan.put(static_cast<std::uint32_t>(state & 0x3FF), 26);
        }
    }
    scan.finish();
    out.write("\xFF\xD9", 2);
    return height;
}

// Whether the generator's JPEG decodes: a small one made alike, read by Qt's reader.
bool largeJpegDecodes(const std::string& path)
{
    writeLargeJpeg(path, 0, 64, 48);
    QImage picture;
    const bool read = picture.load(QString::fromStdString(path), "JPEG");
    return read && picture.width() == 64 && picture.height() == 48;
}

// The queue files under the service's state folder ("print.q", "print-1.q"...): the photo's
// stays until its job has gone to CUPS whole.
int queueFiles(const std::string& state)
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(state, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().extension() == ".q")
            ++count;
    return count;
}

// A document of `bytes` in the format's own kind of bytes (what the service first looks at is
// right; the rest is filler the format allows); the JPEG a real picture of about that size.
void writeDocument(const std::string& path, const std::string& format, std::int64_t bytes)
{
    if (format == "JPEG") {
        writeLargeJpeg(path, bytes, kJpegWidth);
        return;
    }
    std::ofstream out(path, std::ios::binary);
    std::string head;
    if (format == "HTML")
        head = "<html><body><p>";
    else if (format == "PDF")
        head = "%PDF-1.4\n%";
    const std::string line(1023, 'a');
    out << head;
    for (std::int64_t written = static_cast<std::int64_t>(head.size()); written < bytes; written += 1024)
        out << line << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!bench::cupsBenchCanRun("upload_memory_bench", {"python3"}))
        return 0;
    bench::StoppedQueue queue("benchupload");
    const std::string document = std::filesystem::temp_directory_path().string() + "/pelrano-upload-bench";
    if (!largeJpegDecodes(document)) {
        std::cout << "upload_memory_bench: the generated JPEG does not decode\n";
        return 1;
    }
    bool met = true;
    for (const auto& [format, name] :
         {std::pair{"JPEG", "photo.jpg"}, std::pair{"PDF", "file.pdf"}, std::pair{"TEXT", "notes.txt"},
          std::pair{"HTML", "page.html"}, std::pair{"DOC", "letter.odt"}}) {
        if (!only.empty() && only != format)
            continue;
        writeDocument(document, format, mib << 20);
        // A service of its own for each format: what an earlier document costs while it prints
        // is not counted against the next.
        bench::ServiceRun service;
        if (!service.started())
            return 1;
        const double idle = bench::residentMiB(service.pid());
        bench::ResidentPeak sampled(service.pid());
        const std::string out =
            cupslab::run(bench::clientCommand(service.port(), queue.name(), document, 1, 1, name) +
                         " --stream --format " + format);
        const double received = sampled.peak();
        const bool answered = out.rfind("ok 1", 0) == 0;
        met = met && answered && received - idle < kGoalMiB;
        if (std::string(format) == "JPEG") {
            // Printed from its own bytes into a PDF that goes to CUPS: followed until the
            // stopped queue holds the job and the service has let go of the photo's queue file
            // (the whole document has been sent).
            sampled.stop();
            static_cast<void>(
                cupslab::run("echo 5 > /proc/" + std::to_string(service.pid()) + "/clear_refs"));
            bench::ResidentPeak printing(service.pid());
            const auto start = std::chrono::steady_clock::now();
            const bool printed = e2e::waitFor(
                [&] { return bench::heldJobs(queue.name()) >= 1 && queueFiles(service.state()) == 0; },
                std::chrono::seconds(600));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double printPeak = std::max(printing.stop(), bench::peakResidentMiB(service.pid()));
            met = met && printed && printPeak - idle < kPrintGoalMiB;
            std::cout << "upload JPEG " << mib << " MiB: resident " << idle << " MiB idle, peak " << received
                      << " MiB while receiving (+" << received - idle << ", goal < " << kGoalMiB << ")"
                      << (answered ? "" : ", not answered success: " + out) << "\n"
                      << "print JPEG (" << kJpegWidth << " pixels wide, "
                      << std::filesystem::file_size(document)
                      << " bytes): " << (printed ? "held by CUPS" : "NOT held by CUPS") << " after "
                      << seconds << " s, peak " << printPeak << " MiB while printing (+" << printPeak - idle
                      << ", goal < " << kPrintGoalMiB
                      << "); the job as CUPS lists it: " << cupslab::run("lpstat -o " + queue.name())
                      << std::flush;
            queue.clear();
            continue;
        }
        // The document is then made ready to print (the service's part before any converter
        // runs): a few seconds more.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double peak = sampled.stop();
        std::cout << "upload " << format << " " << mib << " MiB: resident " << idle << " MiB idle, peak "
                  << received << " MiB while receiving (+" << received - idle << ", goal < " << kGoalMiB
                  << "), " << peak << " MiB up to 5 s after the answer"
                  << (answered ? "" : ", not answered success: " + out) << std::endl;
        queue.clear();
    }
    std::filesystem::remove(document);
    std::cout << "load average " << cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    return met ? 0 : 1;
}
