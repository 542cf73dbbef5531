#pragma once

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

} // namespace pelrano::test
