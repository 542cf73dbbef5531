#include "printing/images/pdf_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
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

// What the update needs of the written file: the stand-in each picture replaces (in the order of
// the placed pictures), the trailer's entries that the new trailer repeats, the number of objects
// and where the file's own cross-reference section starts.
struct WrittenFile {
    std::vector<PoDoFo::PdfReference> replaced;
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

// `placed` is in page order: a page's pictures follow one another in the order drawn.
WrittenFile readWrittenFile(const std::string& written, const std::vector<PictureCopies::Placed>& placed)
{
    // The library's own messages would go to the program's standard output.
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    WrittenFile file;
    try {
        PoDoFo::PdfMemDocument document;
        document.LoadFromBuffer(written.data(), static_cast<long>(written.size()));
        for (std::size_t first = 0; first < placed.size();) {
            const std::int32_t index = placed[first].page;
            std::size_t end = first;
            while (end < placed.size() && placed[end].page == index)
                ++end;
            if (index < 0 || index >= document.GetPageCount())
                failToEmbed();
            const std::vector<PoDoFo::PdfReference> standIns = standInsOf(document, *document.GetPage(index));
            if (standIns.size() != end - first)
                failToEmbed();
            file.replaced.insert(file.replaced.end(), standIns.begin(), standIns.end());
            first = end;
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
        for (const PoDoFo::PdfReference& reference : file.replaced)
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

// The digits the largest object and generation numbers take: a head is padded to them.
constexpr std::size_t kObjectNumberDigits = 10;
constexpr std::size_t kGenerationDigits = 5;

// The dictionary and stream start of the image object that replaces a stand-in, the dictionary
// padded with spaces to the head's size whatever the object's number (imageObjectHeadBytes).
std::string imageObjectHead(std::int64_t objectNumber, std::int64_t generation,
                            const PictureCopies::Placed& picture)
{
    const std::string number = std::to_string(objectNumber);
    const std::string gen = std::to_string(generation);
    const std::size_t digits = number.size() + gen.size();
    const std::size_t widest = kObjectNumberDigits + kGenerationDigits;
    const std::size_t padding = digits < widest ? widest - digits : 0;
    return number + " " + gen + " obj\n<< /Type /XObject /Subtype /Image /Width " +
           std::to_string(picture.width) + " /Height " + std::to_string(picture.height) +
           " /BitsPerComponent 8 /ColorSpace /" + (picture.components == 1 ? "DeviceGray" : "DeviceRGB") +
           " /Filter /DCTDecode /Length " + std::to_string(picture.length) + std::string(padding, ' ') +
           " >>\nstream\n";
}

std::int64_t imageObjectHeadBytes(const PictureCopies::Placed& picture)
{
    return static_cast<std::int64_t>(imageObjectHead(0, 0, picture).size());
}

constexpr std::string_view kImageObjectEnd = "\nendstream\nendobj\n";

} // namespace

void PictureCopies::run(std::atomic<std::uint64_t>* progress) const
{
    if (placed.empty())
        return;
    const int out = document->get();
    std::string written(static_cast<std::size_t>(writtenBytes), '\0');
    const SystemValue<std::int64_t> read = fileio::readAt(out, written.data(), writtenBytes, 0);
    if (!read.ok() || read.value() != writtenBytes)
        failToEmbed();
    const WrittenFile file = readWrittenFile(written, placed);
    const auto put = [out](const std::string_view text, std::int64_t at) {
        if (!fileio::writeAt(out, text.data(), static_cast<std::int64_t>(text.size()), at).ok())
            failToEmbed();
    };
    // The update starts on a line of its own.
    put("\n", writtenBytes);
    std::string section = "xref\n";
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const PoDoFo::PdfReference& reference = file.replaced[i];
        const std::string head =
            imageObjectHead(reference.ObjectNumber(), reference.GenerationNumber(), placed[i]);
        put(head, placed[i].headAt);
        put(kImageObjectEnd, placed[i].headAt + static_cast<std::int64_t>(head.size()) + placed[i].length);
        // One subsection of one entry per object, so the objects need not be in order.
        section += std::to_string(reference.ObjectNumber()) + " 1\n" + padded(placed[i].headAt, 10) + " " +
                   padded(reference.GenerationNumber(), 5) + " n\r\n";
    }
    for (const FileRangeCopy& copy : copies) {
        for (std::int64_t done = 0; done < copy.count; done += kPieceBytes) {
            FileRangeCopy piece = copy;
            piece.fromOffset += done;
            piece.toOffset += done;
            piece.count = std::min(kPieceBytes, copy.count - done);
            if (!runFileRangeCopies({piece}, out).ok())
                failToEmbed();
            if (progress != nullptr)
                progress->fetch_add(1);
        }
    }
    section += "trailer\n<< /Size " + std::to_string(file.objectCount) + file.trailerEntries + " /Prev " +
               std::to_string(file.crossReferenceAt) + " >>\nstartxref\n" + std::to_string(crossReferenceAt) +
               "\n%%EOF\n";
    put(section, crossReferenceAt);
}

PictureCopies embedEncodedPicturesLater(const std::string& pdfPath,
                                        const std::vector<EncodedPicture>& pictures)
{
    if (pictures.empty())
        return {};
    PictureCopies later;
    later.document = std::make_shared<UniqueFd>(::open(pdfPath.c_str(), O_RDWR | O_CLOEXEC));
    const int out = later.document->get();
    struct stat status {};
    if (out < 0 || ::fstat(out, &status) != 0)
        failToEmbed();
    later.writtenBytes = status.st_size;
    // By page, on a page in the order drawn: the order the stand-ins take them in.
    std::vector<const EncodedPicture*> ordered;
    for (const EncodedPicture& picture : pictures)
        ordered.push_back(&picture);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const EncodedPicture* a, const EncodedPicture* b) { return a->page < b->page; });
    // After the line break that run puts after the written document.
    std::int64_t at = later.writtenBytes + 1;
    for (const EncodedPicture* picture : ordered) {
        if (!picture->bytes)
            failToEmbed();
        PictureCopies::Placed place{
            picture->width, picture->height, picture->components, picture->page, at, 0};
        bool planned = false;
        try {
            place.length = picture->bytes->length();
            const std::int64_t dataAt = at + imageObjectHeadBytes(place);
            // The bytes in files (the queue file) go when the copies run, from file to file; the
            // others are written now through memory in bounded pieces.
            planned = planSourceCopy(*picture->bytes, 0, place.length, out, dataAt, later.copies).ok();
            at = dataAt + place.length + static_cast<std::int64_t>(kImageObjectEnd.size());
        } catch (const CException&) {
            // A queue file that cannot be read: the picture is not printed.
        }
        if (!planned)
            failToEmbed();
        later.placed.push_back(place);
    }
    later.crossReferenceAt = at;
    return later;
}

} // namespace pelrano
