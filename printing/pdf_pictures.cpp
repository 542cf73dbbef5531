#include "printing/pdf_pictures.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <podofo.h>

#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source.h"
#include "core/bytes/file_range_copy.h"
#include "core/bytes/unique_fd.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

using PoDoFo::PdfName;
using PoDoFo::PdfObject;

[[noreturn]] void failToEmbed()
{
    throwAppException(AppException(kErrCreatingImage, AppLanguage::lookup("ERR_CREATING_IMAGE")));
}

bool isStandIn(const PdfObject& object)
{
    if (!object.IsDictionary() || !object.HasStream())
        return false;
    const PoDoFo::PdfDictionary& keys = object.GetDictionary();
    const PdfObject* subtype = keys.GetKey(PdfName("Subtype"));
    const PdfObject* width = keys.GetKey(PdfName("Width"));
    const PdfObject* height = keys.GetKey(PdfName("Height"));
    return subtype != nullptr && subtype->IsName() && subtype->GetName() == PdfName("Image") &&
           width != nullptr && width->IsNumber() && width->GetNumber() == kEncodedPictureStandInWidth &&
           height != nullptr && height->IsNumber() && height->GetNumber() == kEncodedPictureStandInHeight;
}

// The stand-ins among a page's image resources, by object number.
std::vector<PoDoFo::PdfReference> standInsOf(PoDoFo::PdfMemDocument& document, const PoDoFo::PdfPage& page)
{
    std::map<std::pair<PoDoFo::pdf_objnum, PoDoFo::pdf_gennum>, PoDoFo::PdfReference> found;
    const PdfObject* resources = page.GetResources();
    const PdfObject* images = resources != nullptr ? resources->GetIndirectKey(PdfName("XObject")) : nullptr;
    if (images == nullptr || !images->IsDictionary())
        return {};
    for (const auto& [name, value] : images->GetDictionary().GetKeys()) {
        if (!value->IsReference())
            continue;
        const PdfObject* image = document.GetObjects().GetObject(value->GetReference());
        if (image != nullptr && isStandIn(*image))
            found.emplace(std::make_pair(value->GetReference().ObjectNumber(),
                                         value->GetReference().GenerationNumber()),
                          value->GetReference());
    }
    std::vector<PoDoFo::PdfReference> standIns;
    for (const auto& entry : found)
        standIns.push_back(entry.second);
    return standIns;
}

// What the update needs of the written file: the stand-in each picture replaces, the trailer's
// entries that the new trailer repeats, the number of objects and where the file's own
// cross-reference section starts.
struct WrittenFile {
    std::vector<std::pair<PoDoFo::PdfReference, const EncodedPicture*>> replaced;
    std::string trailerEntries;
    std::int64_t objectCount = 0;
    std::int64_t crossReferenceAt = -1;
};

// The offset after the file's last "startxref"; -1 when there is none.
std::int64_t lastCrossReferenceAt(const std::string& written)
{
    const std::size_t mark = written.rfind("startxref");
    if (mark == std::string::npos)
        return -1;
    std::size_t at = mark + 9;
    while (at < written.size() && std::isspace(static_cast<unsigned char>(written[at])) != 0)
        ++at;
    std::int64_t offset = 0;
    std::size_t digits = 0;
    for (; at < written.size() && digits < 18 && std::isdigit(static_cast<unsigned char>(written[at])) != 0;
         ++at, ++digits)
        offset = offset * 10 + (written[at] - '0');
    return digits > 0 && offset < static_cast<std::int64_t>(written.size()) ? offset : -1;
}

WrittenFile readWrittenFile(const std::string& written, const std::vector<EncodedPicture>& pictures)
{
    // The library's own messages would go to the program's standard output.
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    WrittenFile file;
    try {
        PoDoFo::PdfMemDocument document;
        document.LoadFromBuffer(written.data(), static_cast<long>(written.size()));
        std::map<std::int32_t, std::vector<const EncodedPicture*>> byPage;
        for (const EncodedPicture& picture : pictures)
            byPage[picture.page].push_back(&picture);
        for (const auto& [index, drawn] : byPage) {
            if (index < 0 || index >= document.GetPageCount())
                failToEmbed();
            const std::vector<PoDoFo::PdfReference> standIns = standInsOf(document, *document.GetPage(index));
            if (standIns.size() != drawn.size())
                failToEmbed();
            for (std::size_t i = 0; i < drawn.size(); ++i)
                file.replaced.emplace_back(standIns[i], drawn[i]);
        }
        const PdfObject* trailer = document.GetTrailer();
        if (trailer == nullptr || !trailer->IsDictionary())
            failToEmbed();
        for (const char* key : {"Root", "Info", "ID"}) {
            const PdfObject* value = trailer->GetDictionary().GetKey(PdfName(key));
            if (value == nullptr)
                continue;
            std::string text;
            value->ToString(text);
            file.trailerEntries += std::string(" /") + key + " " + text;
        }
        const PdfObject* size = trailer->GetDictionary().GetKey(PdfName("Size"));
        file.objectCount = size != nullptr && size->IsNumber() ? size->GetNumber() : 0;
        for (const auto& [reference, picture] : file.replaced)
            file.objectCount = std::max<std::int64_t>(file.objectCount, reference.ObjectNumber() + 1);
    } catch (const PoDoFo::PdfError&) {
        failToEmbed();
    }
    file.crossReferenceAt = lastCrossReferenceAt(written);
    if (file.crossReferenceAt < 0)
        failToEmbed();
    return file;
}

// A number as a cross-reference entry holds it: `width` digits, zeros in front.
std::string padded(std::int64_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The dictionary and stream start of the image object that replaces a stand-in.
std::string imageObjectHead(const PoDoFo::PdfReference& reference, const EncodedPicture& picture,
                            std::int64_t length)
{
    return std::to_string(reference.ObjectNumber()) + " " + std::to_string(reference.GenerationNumber()) +
           " obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture.width) + " /Height " +
           std::to_string(picture.height) + " /BitsPerComponent 8 /ColorSpace /" +
           (picture.components == 1 ? "DeviceGray" : "DeviceRGB") + " /Filter /DCTDecode /Length " +
           std::to_string(length) + " >>\nstream\n";
}

} // namespace

void PictureCopies::run(std::atomic<std::uint64_t>* progress) const
{
    for (const FileRangeCopy& copy : copies) {
        for (std::int64_t done = 0; done < copy.count; done += kPieceBytes) {
            FileRangeCopy piece = copy;
            piece.fromOffset += done;
            piece.toOffset += done;
            piece.count = std::min(kPieceBytes, copy.count - done);
            if (!runFileRangeCopies({piece}, document->get()).ok())
                failToEmbed();
            if (progress != nullptr)
                progress->fetch_add(1);
        }
    }
}

PictureCopies embedEncodedPicturesLater(const std::string& pdfPath,
                                        const std::vector<EncodedPicture>& pictures)
{
    if (pictures.empty())
        return {};
    std::string written;
    {
        std::ifstream in(pdfPath, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof())
            failToEmbed();
    }
    const WrittenFile file = readWrittenFile(written, pictures);

    auto document = std::make_shared<UniqueFd>(::open(pdfPath.c_str(), O_WRONLY | O_CLOEXEC));
    const UniqueFd& out = *document;
    if (!out.valid())
        failToEmbed();
    auto at = static_cast<std::int64_t>(written.size());
    const auto put = [&](const std::string& text) {
        if (!fileio::writeAt(out.get(), text.data(), static_cast<std::int64_t>(text.size()), at).ok())
            failToEmbed();
        at += static_cast<std::int64_t>(text.size());
    };
    if (written.empty() || written.back() != '\n')
        put("\n");
    std::vector<std::pair<PoDoFo::PdfReference, std::int64_t>> offsets;
    std::vector<FileRangeCopy> copies;
    for (const auto& [reference, picture] : file.replaced) {
        if (!picture->bytes)
            failToEmbed();
        offsets.emplace_back(reference, at);
        std::int64_t length = 0;
        bool planned = false;
        try {
            length = picture->bytes->length();
            put(imageObjectHead(reference, *picture, length));
            // The bytes in files (the queue file) go later, from file to file; the others are
            // written now through memory in bounded pieces.
            planned = planSourceCopy(*picture->bytes, 0, length, out.get(), at, copies).ok();
        } catch (const CException&) {
            // A queue file that cannot be read: the picture is not printed.
        }
        if (!planned)
            failToEmbed();
        at += length;
        put("\nendstream\nendobj\n");
    }
    // One subsection of one entry per object, so the objects need not be in order.
    const std::int64_t crossReferenceAt = at;
    std::string section = "xref\n";
    for (const auto& [reference, offset] : offsets)
        section += std::to_string(reference.ObjectNumber()) + " 1\n" + padded(offset, 10) + " " +
                   padded(reference.GenerationNumber(), 5) + " n\r\n";
    section += "trailer\n<< /Size " + std::to_string(file.objectCount) + file.trailerEntries + " /Prev " +
               std::to_string(file.crossReferenceAt) + " >>\nstartxref\n" + std::to_string(crossReferenceAt) +
               "\n%%EOF\n";
    put(section);
    return PictureCopies{std::move(copies), std::move(document)};
}

} // namespace pelrano
