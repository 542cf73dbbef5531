// A 50 MB mail (a quoted-printable text, a 45 MB base64 attachment, three levels of multiparts)
// parsed and every leaf decoded, next to GMime 3 and Python's email package on the same file in
// the same run: MB/s and peak resident memory of each, each in a process of its own. Then the
// decoding of a Subject of 100,000 and of 200,000 encoded words (doubling the size may at most
// take 2.2 times the time). Goals: half of GMime's speed, five times Python's, peak resident
// under three times the message.
// Run by hand: build/default/bench/mime_bench [megabytes, default 50].
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/child_run.h"
#include "core/bytes/data_buffer.h"
#include "core/mime/encoded_words.h"
#include "mail/mime/mime_message.h"

namespace pelrano {
namespace {

// The result is one long string whose two leaves sit at different depths: the text inside l3
// inside l2 inside l1, the attachment directly in l1. Each inner boundary is closed before the
// next l1 part begins.
std::string makeMail(std::size_t megabytes)
{
    std::string text = "From: a@example.org\r\nSubject: Bench\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"l1\"\r\n\r\n--l1\r\n"
                       "Content-Type: multipart/alternative; boundary=\"l2\"\r\n\r\n--l2\r\n"
                       "Content-Type: multipart/related; boundary=\"l3\"\r\n\r\n--l3\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    const std::size_t total = megabytes * 1000 * 1000;
    // The decoded size of the attachment. For 50 megabytes, 50,000,000 * 9 / 10 / 4 * 3 =
    // 33,750,000 bytes, which base64 turns into 45,000,000 characters; dividing by 4 first keeps
    // the count a whole number of base64 groups.
    const std::size_t attachment = total * 9 / 10 / 4 * 3;
    // The trailing "=" is a soft line break, so the decoder joins all these lines into one.
    std::string line = "Gr=C3=BC=C3=9Fe aus Z=C3=BCrich, die Druckauftr=C3=A4ge sind bereit zum Abholen=\r\n";
    // Text fills what the attachment leaves, 5,000,000 bytes at the default size, headers
    // included.
    while (text.size() < total - attachment * 4 / 3)
        text += line;
    text +=
        "\r\n--l3--\r\n--l2--\r\n--l1\r\nContent-Type: application/pdf; name=\"big.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"big.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed gives the same attachment on every run, so figures of different runs compare.
    std::uint32_t state = 12345;
    std::string row(76, 'A');
    // 76 characters are 19 whole groups, so no row needs padding. Line ends are not counted in
    // `written`: 592,106 rows add about 1.2 MB, and the default mail comes to about 51.2 MB.
    for (std::size_t written = 0; written < attachment * 4 / 3; written += 76) {
        for (char& c : row) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 21 of the state, since the lowest bits of such a generator repeat
            // after a few steps.
            c = kAlphabet[(state >> 16) & 63];
        }
        text += row + "\r\n";
    }
    text += "--l1--\r\n";
    return text;
}

int readOurs(const char* path)
{
    DataBuffer text;
    if (!text.loadFromFile(UString(path)))
        return 1;
    CMIMEMessage message(text);
    text.reset(true);
    int leaves = 0;
    std::int64_t bytes = 0;
    // Walks the tree with a stack of its own instead of recursion. The pointers are borrowed from
    // `message`, which must outlive the loop; leaves come last child first, which the totals don't
    // show.
    std::vector<CMIMEMessage*> stack{&message};
    while (!stack.empty()) {
        CMIMEMessage* part = stack.back();
        stack.pop_back();
        for (const auto& child : part->getParts())
            stack.push_back(child.get());
        if (!part->getParts().empty())
            continue;
        // Declared inside the loop so that one leaf's decoded body is gone before the next is
        // decoded; otherwise the peak would grow with the sum of the leaves.
        DataBuffer decoded;
        part->getDecodedBody(decoded);
        bytes += decoded.length();
        ++leaves;
    }
    std::printf("%d leaves, %lld bytes\n", leaves, static_cast<long long>(bytes));
    return 0;
}

using Run = bench::ChildRun;
using bench::runChild;

double subjectSeconds(int words)
{
    std::string subject;
    for (int i = 0; i < words; ++i)
        subject += " =?utf-8?B?w6k=?=";
    // Built before the clock starts, so that only the decoding is timed.
    const UString text(subject.c_str());
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        UString out;
        decodeHeaderText(out, text, true);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    // The child's part, started by the command below; it must be tested before argv[1] is read as
    // a size.
    if (argc == 3 && std::string(argv[1]) == "--ours")
        return readOurs(argv[2]);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::string mail = makeMail(megabytes);
    // An array rather than a pointer to a literal, because mkstemp writes the chosen name into it.
    char path[] = "/tmp/pelrano-mime-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, mail.data(), mail.size()) != static_cast<ssize_t>(mail.size()))
        return 1;
    close(fd);
    // Rates use the mail's real size, not the megabytes asked for.
    const double mb = static_cast<double>(mail.size()) / 1e6;
    const std::string self = argv[0];
    const Run ours = runChild("'" + self + "' --ours " + path);
    const Run gmime = runChild("'" + std::string(PELRANO_GMIME_READER) + "' " + path + " >/dev/null");
    const Run python = runChild("/usr/bin/python3 '" + std::string(PELRANO_BENCH_DIR) +
                                "/mime_bench_python.py' " + path + " >/dev/null");
    unlink(path);
    std::printf("mail %.1f MB\n", mb);
    std::printf("ours    %7.1f MB/s  peak %7.1f MB%s\n", mb / ours.seconds, ours.peakMB,
                ours.ok ? "" : "  (failed)");
    std::printf("GMime   %7.1f MB/s  peak %7.1f MB%s\n", mb / gmime.seconds, gmime.peakMB,
                gmime.ok ? "" : "  (failed)");
    std::printf("Python  %7.1f MB/s  peak %7.1f MB%s\n", mb / python.seconds, python.peakMB,
                python.ok ? "" : "  (failed)");
    // The mail size cancels out of the speed ratios, leaving the other's seconds over ours: 0.2 s
    // for GMime and 0.4 s for ours give 0.50.
    std::printf(
        "speed / GMime %.2f (goal 0.5)   speed / Python %.2f (goal 5)   peak / mail %.2f (goal < 3)\n",
        gmime.seconds / ours.seconds, python.seconds / ours.seconds, ours.peakMB / mb);
    // Linear decoding gives a ratio near 2, quadratic near 4.
    const double single = subjectSeconds(100000);
    const double twice = subjectSeconds(200000);
    std::printf("Subject of 100,000 words %.3f s, of 200,000 %.3f s: ratio %.2f (goal <= 2.2)\n", single,
                twice, twice / single);
    // Missed goals and failed readers show only in the printed lines, not in the exit status.
    return 0;
}
