#include "printing/pdf_pictures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <podofo.h>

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
std::vector<PdfObject*> standInsOf(PoDoFo::PdfMemDocument& document, const PoDoFo::PdfPage& page)
{
    std::map<std::pair<PoDoFo::pdf_objnum, PoDoFo::pdf_gennum>, PdfObject*> found;
    const PdfObject* resources = page.GetResources();
    const PdfObject* images = resources != nullptr ? resources->GetIndirectKey(PdfName("XObject")) : nullptr;
    if (images == nullptr || !images->IsDictionary())
        return {};
    for (const auto& [name, value] : images->GetDictionary().GetKeys()) {
        if (!value->IsReference())
            continue;
        PdfObject* image = document.GetObjects().GetObject(value->GetReference());
        if (image != nullptr && isStandIn(*image))
            found.emplace(std::make_pair(value->GetReference().ObjectNumber(),
                                         value->GetReference().GenerationNumber()),
                          image);
    }
    std::vector<PdfObject*> standIns;
    for (const auto& entry : found)
        standIns.push_back(entry.second);
    return standIns;
}

void replaceStandIn(PdfObject& standIn, const EncodedPicture& picture)
{
    PoDoFo::PdfMemoryInputStream input(picture.bytes.constData(), picture.bytes.size());
    standIn.GetStream()->SetRawData(&input, picture.bytes.size());
    PoDoFo::PdfDictionary& keys = standIn.GetDictionary();
    keys.AddKey(PdfName("Width"), static_cast<PoDoFo::pdf_int64>(picture.width));
    keys.AddKey(PdfName("Height"), static_cast<PoDoFo::pdf_int64>(picture.height));
    keys.AddKey(PdfName("BitsPerComponent"), static_cast<PoDoFo::pdf_int64>(8));
    keys.AddKey(PdfName("ColorSpace"), PdfName(picture.components == 1 ? "DeviceGray" : "DeviceRGB"));
    keys.AddKey(PdfName("Filter"), PdfName("DCTDecode"));
    for (const char* gone : {"DecodeParms", "Decode", "SMask", "Mask"})
        keys.RemoveKey(PdfName(gone));
}

} // namespace

void embedEncodedPictures(const std::string& pdfPath, const std::vector<EncodedPicture>& pictures)
{
    if (pictures.empty())
        return;
    std::string written;
    {
        std::ifstream in(pdfPath, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof())
            failToEmbed();
    }
    // The library's own messages would go to the program's standard output.
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    try {
        PoDoFo::PdfMemDocument document;
        document.LoadFromBuffer(written.data(), static_cast<long>(written.size()));
        std::map<std::int32_t, std::vector<const EncodedPicture*>> byPage;
        for (const EncodedPicture& picture : pictures)
            byPage[picture.page].push_back(&picture);
        for (const auto& [index, drawn] : byPage) {
            if (index < 0 || index >= document.GetPageCount())
                failToEmbed();
            const std::vector<PdfObject*> standIns = standInsOf(document, *document.GetPage(index));
            if (standIns.size() != drawn.size())
                failToEmbed();
            for (std::size_t i = 0; i < drawn.size(); ++i)
                replaceStandIn(*standIns[i], *drawn[i]);
        }
        document.Write(pdfPath.c_str());
    } catch (const PoDoFo::PdfError&) {
        failToEmbed();
    }
}

} // namespace pelrano
