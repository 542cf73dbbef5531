#pragma once

// Types and constants only: the zlib library itself is loaded at run time (see below), so the
// program runs without it and only the operations that compress fail.
#include <zlib.h>

namespace pelrano {

// Run-time binding of zlib.
//
// The shared library is loaded by its soname ("libz.so.1") on the first call of any wrapper.
// When it cannot be loaded every wrapper raises AppException 105 "No zip"; when it lacks one
// of the seventeen entries the binding needs (gzerror included, which tells a gzip file cut
// short from one that ended), the library is unloaded again and the wrapper
// raises 105 "No zip procs". A failed attempt is not remembered: the next call tries again.
// Once bound, the library stays loaded until the process ends.
//
// Thread: the binding is guarded by a mutex; once complete, wrappers read it without locking
// (an atomic flag published after the entries were stored). Any thread may call the wrappers.
//
// The wrappers carry zlib's names and argument lists and hand back zlib's results unchanged.
// They live in namespace pelrano; because zlib's types are global, argument-dependent lookup
// also sees zlib's own declarations, so callers write them qualified (`pelrano::inflate`).

// Makes the binding complete or raises AppException 105 ("No zip" / "No zip procs").
void ensureZlibBound();

// The library name the binding loads; "libz.so.1" unless changed. Changing it forgets the
// current binding (a loaded library stays loaded), so the next wrapper call binds again.
// Used by tests to exercise the paths where the library is missing or incomplete.
void setZlibLibraryName(const char* name);
const char* zlibLibraryName();

// zlib's version text the program's stream records were declared for; zlib checks only its
// major number.
inline constexpr const char* kZlibVersionText = "1.2.3";

const z_crc_t* get_crc_table();
uLong crc32(uLong crc, const Bytef* buf, uInt len);
int inflateEnd(z_streamp strm);
int inflate(z_streamp strm, int flush);
int inflateInit_(z_streamp strm, const char* version, int streamSize);
int inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize);
int deflateEnd(z_streamp strm);
int deflate(z_streamp strm, int flush);
int deflateInit_(z_streamp strm, int level, const char* version, int streamSize);
int deflateReset(z_streamp strm);
int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int streamSize);
gzFile gzopen(const char* path, const char* mode);
int gzclose(gzFile file);
int gzread(gzFile file, voidp buf, unsigned len);
int gzwrite(gzFile file, voidpc buf, unsigned len);
const char* gzerror(gzFile file, int* errnum);

} // namespace pelrano
