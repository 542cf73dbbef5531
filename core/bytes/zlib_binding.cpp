/*
 * Loads the zlib shared library on demand and forwards calls to it through a table of function
 * pointers. Each wrapper goes through entries(), which completes the binding before it hands out
 * the table, so callers need no set-up call. The library name, the bound flag and the table are
 * shared: the mutex covers binding and renaming, and the atomic flag lets calls skip the mutex
 * once bound.
 */
#include "core/bytes/zlib_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/bytes/data_source_errors.h"

namespace pelrano {

namespace {

// Each slot's type must match zlib's own declaration, since the address found by name is cast to
// it unchecked.
struct ZlibEntries {
    int (*inflateEnd)(z_streamp);
    int (*inflate)(z_streamp, int);
    int (*inflateInit_)(z_streamp, const char*, int);
    int (*inflateInit2_)(z_streamp, int, const char*, int);
    int (*deflateEnd)(z_streamp);
    int (*deflate)(z_streamp, int);
    int (*deflateInit_)(z_streamp, int, const char*, int);
    gzFile (*gzopen)(const char*, const char*);
    int (*gzclose)(gzFile);
    int (*gzread)(gzFile, voidp, unsigned);
    int (*gzwrite)(gzFile, voidpc, unsigned);
    // Looked up only as a condition for a complete binding; no wrapper calls it, so an untyped
    // address is enough.
    void* inflateSync;
    uLong (*crc32)(uLong, const Bytef*, uInt);
    const z_crc_t* (*get_crc_table)();
    int (*deflateInit2_)(z_streamp, int, int, int, int, int, const char*, int);
    const char* (*gzerror)(gzFile, int*);
    int (*deflateReset)(z_streamp);
};

std::mutex g_bindMutex;
std::atomic<bool> g_bound{false};
std::string g_libraryName = "libz.so.1";
ZlibEntries g_entries{};

// F is deduced from the slot, so the cast follows the field's declared type. A missing symbol
// stores null and returns false.
template <typename F> bool resolve(void* library, const char* name, F& slot)
{
    void* symbol = dlsym(library, name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

// Raises before the table is read when binding fails, so a wrapper does not call through an empty
// slot.
const ZlibEntries& entries()
{
    ensureZlibBound();
    return g_entries;
}

} // namespace

void ensureZlibBound()
{
    if (g_bound.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(g_bindMutex);
    // Another thread may have finished binding while this one waited for the mutex. Relaxed order
    // is enough here, as the mutex already orders the two.
    if (g_bound.load(std::memory_order_relaxed))
        return;
    // RTLD_NOW makes unresolved references fail here rather than in a later call; RTLD_LOCAL keeps
    // the library's symbols out of later lookups by other libraries.
    void* library = dlopen(g_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        raiseDataError(105, "No zip");
    // Filled locally first, so an incomplete library leaves g_entries untouched. The chain below
    // stops at the first name not found.
    ZlibEntries e{};
    const bool complete =
        resolve(library, "inflateEnd", e.inflateEnd) && resolve(library, "inflate", e.inflate) &&
        resolve(library, "inflateInit_", e.inflateInit_) &&
        resolve(library, "inflateInit2_", e.inflateInit2_) && resolve(library, "deflateEnd", e.deflateEnd) &&
        resolve(library, "deflate", e.deflate) && resolve(library, "deflateInit_", e.deflateInit_) &&
        resolve(library, "gzopen", e.gzopen) && resolve(library, "gzclose", e.gzclose) &&
        resolve(library, "gzread", e.gzread) && resolve(library, "gzwrite", e.gzwrite) &&
        resolve(library, "inflateSync", e.inflateSync) && resolve(library, "crc32", e.crc32) &&
        resolve(library, "get_crc_table", e.get_crc_table) &&
        resolve(library, "deflateInit2_", e.deflateInit2_) && resolve(library, "gzerror", e.gzerror) &&
        resolve(library, "deflateReset", e.deflateReset);
    if (!complete) {
        dlclose(library);
        raiseDataError(105, "No zip procs");
    }
    // The table must be stored before the flag: a thread that sees true through the acquire load
    // then also sees every pointer.
    g_entries = e;
    g_bound.store(true, std::memory_order_release);
}

void setZlibLibraryName(const char* name)
{
    std::lock_guard lock(g_bindMutex);
    g_libraryName = name;
    // The old table stays in place; clearing the flag is what sends the next wrapper call through
    // dlopen with the new name.
    g_bound.store(false, std::memory_order_release);
}

const char* zlibLibraryName()
{
    std::lock_guard lock(g_bindMutex);
    return g_libraryName.c_str();
}

const z_crc_t* get_crc_table()
{
    // Member access picks the pointer in the table, not the wrapper of the same name, so this does
    // not recurse.
    return entries().get_crc_table();
}
uLong crc32(uLong crc, const Bytef* buf, uInt len)
{
    return entries().crc32(crc, buf, len);
}
int inflateEnd(z_streamp strm)
{
    return entries().inflateEnd(strm);
}
int inflate(z_streamp strm, int flush)
{
    return entries().inflate(strm, flush);
}

// The version text and record size come from the caller and pass through unchanged, because zlib
// checks them against its own before it touches the stream.
int inflateInit_(z_streamp strm, const char* version, int streamSize)
{
    return entries().inflateInit_(strm, version, streamSize);
}

int inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize)
{
    return entries().inflateInit2_(strm, windowBits, version, streamSize);
}

int deflateEnd(z_streamp strm)
{
    return entries().deflateEnd(strm);
}
int deflate(z_streamp strm, int flush)
{
    return entries().deflate(strm, flush);
}

int deflateInit_(z_streamp strm, int level, const char* version, int streamSize)
{
    return entries().deflateInit_(strm, level, version, streamSize);
}

int deflateReset(z_streamp strm)
{
    return entries().deflateReset(strm);
}

int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int streamSize)
{
    return entries().deflateInit2_(strm, level, method, windowBits, memLevel, strategy, version, streamSize);
}

gzFile gzopen(const char* path, const char* mode)
{
    return entries().gzopen(path, mode);
}
int gzclose(gzFile file)
{
    return entries().gzclose(file);
}
int gzread(gzFile file, voidp buf, unsigned len)
{
    return entries().gzread(file, buf, len);
}
int gzwrite(gzFile file, voidpc buf, unsigned len)
{
    return entries().gzwrite(file, buf, len);
}

// The text returned belongs to zlib and is tied to `file`, so it must be used or copied before
// gzclose().
const char* gzerror(gzFile file, int* errnum)
{
    return entries().gzerror(file, errnum);
}

} // namespace pelrano
