// The HEIC decoder program in the sandbox: what it answers for a photo it reads, a file it
// refuses, a photo past its memory ceiling, and a decoder that hangs or answers what it cannot
// have.
#include "printing/convert/heic_decoder.h"

#include <QBuffer>
#include <QColor>

#include <gtest/gtest.h>

#include <string>

#include "core/text/app_exception.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::SteppingWait;
using test::TempFolder;

QByteArray fixture(const char* name)
{
    const std::string stored = test::readWholeFile(std::string(PELRANO_TEST_DATA_DIR "/") + name);
    return QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
}

class HeicDecoderTest : public ::testing::Test {
protected:
    HeicDecodeSettings settings(std::int64_t memoryLimit = HeicDecodeSettings().memoryLimit)
    {
        HeicDecodeSettings s;
        s.decoder = test::programForSandbox(PELRANO_HEIC_DECODER);
        s.memoryLimit = memoryLimit;
        s.workFolder = folder.file("work");
        return s;
    }
    // The code and message the call raised; code 0 when it raised nothing.
    template <typename Call> static std::pair<std::int32_t, std::string> raised(Call call)
    {
        try {
            call();
        } catch (const AppException& e) {
            return {e.code, e.message.toMultiByte(65001)};
        }
        return {0, ""};
    }

    TempFolder folder;
    SteppingWait wait;
};

// corners.heic is the corner picture (red at the top left, blue at the bottom left) at 64 x 48 as
// heif-enc writes it.
TEST_F(HeicDecoderTest, APhotoIsProbedAndDecodedAtTheSizeAsked)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    QByteArray bytes = fixture("corners.heic");
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    HeicDecoder decoder(settings(), &wait);
    EXPECT_EQ(decoder.probe(file), QSize(64, 48));
    const QImage full = decoder.decode(file, QSize());
    ASSERT_EQ(full.size(), QSize(64, 48));
    EXPECT_GT(full.pixelColor(4, 4).red(), 200);
    EXPECT_LT(full.pixelColor(4, 4).blue(), 60);
    EXPECT_GT(full.pixelColor(4, 43).blue(), 200);
    EXPECT_LT(full.pixelColor(4, 43).red(), 60);
    EXPECT_EQ(decoder.decode(file, QSize(32, 32)).size(), QSize(32, 24));
    EXPECT_EQ(decoder.decode(file, QSize(1000, 10)).size(), QSize(13, 10));
    EXPECT_GT(wait.served, 0) << "the loop is served while the decoder runs";

    // The brand is there but the file is cut short: the decoder refuses it.
    QByteArray cutBytes = bytes.left(64);
    QBuffer cut(&cutBytes);
    cut.open(QIODevice::ReadOnly);
    HeicDecoder refusing(settings(), &wait);
    EXPECT_TRUE(refusing.probe(cut).isEmpty());
    EXPECT_TRUE(refusing.decode(cut, QSize()).isNull());
}

// large.heic is a 4000 x 3000 photo of 31 KB: its header is read in a few MiB, its pixels need
// far more than 24 MiB.
TEST_F(HeicDecoderTest, APhotoPastTheMemoryCeilingFailsAndTheNextDecodes)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    QByteArray bytes = fixture("large.heic");
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    HeicDecoder decoder(settings(std::int64_t{24} << 20), &wait);
    EXPECT_EQ(decoder.probe(file), QSize(4000, 3000)) << "the size alone fits under the ceiling";
    const auto [code, message] = raised([&] { decoder.decode(file, QSize(600, 600)); });
    EXPECT_EQ(code, kErrExternalPrint);
    EXPECT_EQ(message.rfind("The picture could not be decoded: the picture decoder ", 0), 0u) << message;
    EXPECT_NE(message.find("memory"), std::string::npos) << message;

    QByteArray small = fixture("corners.heic");
    QBuffer next(&small);
    next.open(QIODevice::ReadOnly);
    HeicDecoder after(settings(std::int64_t{24} << 20), &wait);
    EXPECT_EQ(after.decode(next, QSize()).size(), QSize(64, 48));
}

// A stand-in for the sandbox: a decoder that never ends, says nothing, or answers a picture larger
// than asked fails the photo with a clear error.
TEST_F(HeicDecoderTest, ADecoderThatHangsOrMisanswersFailsThePhoto)
{
    struct Row {
        const char* mode;
        bool probe;
        std::int32_t code;
        const char* message;
    } const rows[] = {
        {"hang", true, kErrTimeout, "The picture could not be decoded: the picture decoder ran over its 1 s"},
        {"silent", true, kErrExternalPrint,
         "The picture could not be decoded: the picture decoder gave no size"},
        {"liar", false, kErrExternalPrint,
         "The picture could not be decoded: the picture decoder gave no picture of the size asked"},
    };
    QByteArray bytes = fixture("corners.heic");
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const test::ScopedEnv env("FAKE_SANDBOX", r.mode);
        HeicDecodeSettings fake = settings();
        fake.sandbox = test::fakeSandbox();
        fake.timeLimit = std::chrono::seconds(1);
        HeicDecoder decoder(fake, &wait);
        const auto [code, message] = raised([&] {
            if (r.probe)
                decoder.probe(file);
            else
                decoder.decode(file, QSize(100, 100));
        });
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(message, r.message);
    }
}

TEST_F(HeicDecoderTest, AMissingDecoderIsAnError)
{
    HeicDecodeSettings missing = settings();
    missing.decoder = folder.file("no-such-decoder");
    HeicDecoder decoder(missing, &wait);
    QByteArray bytes = fixture("corners.heic");
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const auto [code, message] = raised([&] { decoder.probe(file); });
    EXPECT_EQ(code, kErrExternalPrint);
    EXPECT_EQ(message, "The picture could not be decoded: the picture decoder cannot be run");
}

} // namespace
} // namespace pelrano
