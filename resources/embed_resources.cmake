# Writes a C++ source holding the bytes of every resource file under BASE/lang, BASE/text and
# BASE/data, each under its path relative to BASE ("lang/common.de.txt"), with the lookup function of
# core/text/embedded_resource.h. Run as: cmake -DBASE=<dir> -DOUTPUT=<file.cpp> -P embed_resources.cmake
file(GLOB_RECURSE files RELATIVE "${BASE}" "${BASE}/lang/*.txt" "${BASE}/text/*.txt" "${BASE}/data/*")
list(SORT files)

set(data "")
set(index "")
set(i 0)
foreach(name IN LISTS files)
  file(READ "${BASE}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One byte more than the file, so an empty file still makes a valid array.
  string(APPEND data "const unsigned char kResource${i}[] = {${bytes}0x00};\n")
  string(APPEND index "    {\"${name}\", kResource${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()

set(source "// Generated from resources/ at build time; do not edit.
#include \"core/text/embedded_resource.h\"

#include <cstddef>

namespace pelrano {

namespace {

${data}
struct Entry {
    std::string_view name;
    const unsigned char* bytes;
    std::size_t size;
};

const Entry kEntries[] = {
${index}};

} // namespace

std::optional<std::string_view> findEmbeddedResource(std::string_view name)
{
    for (const Entry& entry : kEntries) {
        if (entry.name == name)
            return std::string_view(reinterpret_cast<const char*>(entry.bytes), entry.size);
    }
    return std::nullopt;
}

} // namespace pelrano
")

# Rewritten only when it changes, so an unchanged table set compiles nothing again.
set(temporary "${OUTPUT}.tmp")
file(WRITE "${temporary}" "${source}")
file(COPY_FILE "${temporary}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${temporary}")
