#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pelrano::test {

// A PDF of numbered objects with a correct cross-reference table, so the library reads what
// each object holds instead of giving up on the file's structure.
inline std::string pdfOf(const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A page holding dictionaries nested `depth` deep, closed or left open.
inline std::string nestedDictionaries(int depth, bool closed = true)
{
    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += "<< /A ";
    nested += "1";
    for (int i = 0; closed && i < depth; ++i)
        nested += " >>";
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Deep " + nested + " >>"});
}

// A one-page PDF whose file ends in two cross-reference sections, each naming the other as the
// section before it (/Prev).
inline std::string crossReferenceRing()
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const char* object :
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    auto section = [&offsets](std::size_t prev) {
        std::string text = "xref\n0 4\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            text += entry;
        }
        char trailer[96];
        std::snprintf(trailer, sizeof trailer, "trailer\n<< /Size 4 /Root 1 0 R /Prev %010zu >>\n", prev);
        return text + trailer;
    };
    // Both sections have the same length, so the second one's offset is known before it is written.
    const std::size_t first = pdf.size();
    const std::size_t second = first + section(0).size();
    pdf += section(second) + section(first);
    pdf += "startxref\n" + std::to_string(second) + "\n%%EOF\n";
    return pdf;
}

// The file's objects followed by a cross-reference stream (PDF 1.5), so that objects may live
// in object streams: `placed[i]` is "" for object i + 1 written as it stands, or the number of
// the object stream that holds it (as its only object). Such objects are given as "".
inline std::string pdfWithObjectStreams(const std::vector<std::string>& objects,
                                        const std::vector<int>& placed)
{
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        if (placed[i] == 0)
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t size = objects.size() + 2;
    std::string entries;
    auto entry = [&entries](int type, std::size_t field, int index) {
        entries += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += static_cast<char>((field >> shift) & 0xff);
        entries += static_cast<char>((index >> 8) & 0xff);
        entries += static_cast<char>(index & 0xff);
    };
    entry(0, 0, 0xffff);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (placed[i] == 0)
            entry(1, offsets[i], 0);
        else
            entry(2, static_cast<std::size_t>(placed[i]), 0);
    }
    const std::size_t xref = pdf.size();
    entry(1, xref, 0);
    pdf += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" + entries +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A compressed object stream holding object `number` (an empty dictionary) and then
// `mebibytes` MiB of zero bytes: a decompression bomb about a thousand times smaller than what
// it inflates to. One compressed mebibyte is repeated; each copy starts after a full flush, so
// it refers to nothing before it and the whole is a valid zlib stream.
inline std::string objectStreamBomb(int number, std::size_t mebibytes)
{
    const std::string head = std::to_string(number) + " 0 ";
    const std::string object = "<< >>";
    const std::string prefix = head + object;
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string out(1 << 20, '\0');
    auto deflatePart = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        return out.substr(0, out.size() - z.avail_out);
    };
    const std::string start = deflatePart(prefix, Z_FULL_FLUSH);
    const std::string mebibyte = deflatePart(zeros, Z_FULL_FLUSH);
    std::string end = deflatePart("", Z_FINISH);
    deflateEnd(&z);
    // The checksum of the whole: zero bytes leave the first sum as it is and add it to the
    // second once per byte.
    const uLong head32 = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(prefix.data()),
                                 static_cast<uInt>(prefix.size()));
    const unsigned long long a = head32 & 0xffff;
    const unsigned long long b = ((head32 >> 16) + a * ((mebibytes << 20) % 65521)) % 65521;
    const unsigned long long sum = (b << 16) | a;
    for (int i = 0; i < 4; ++i)
        end[end.size() - 4 + i] = static_cast<char>((sum >> (24 - 8 * i)) & 0xff);
    std::string stream = start;
    stream.reserve(start.size() + mebibyte.size() * mebibytes + end.size());
    for (std::size_t i = 0; i < mebibytes; ++i)
        stream += mebibyte;
    stream += end;
    return "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode /Length " +
           std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
}

} // namespace pelrano::test
