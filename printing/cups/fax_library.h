#pragma once

#include <cstdint>

namespace pelrano {

// Run-time binding of the fax client library.
//
// The library is a shared object that the dynamic loader (dlopen) finds by name on the first
// fax call ("libpelrano-fax.so.1" unless changed); it must export the three entry points below.
// There is no fax service on this system by default, so the library is normally absent: no
// printer gets the fax flag, and fax jobs fail with the missing-library error before any
// connection is tried.
//
// A library the loader cannot load raises AppException kErrUnexpected "No " and its file name
// ("No libpelrano-fax.so.1"); a library without one of the three
// entry points is unloaded again and raises kErrUnexpected "No FaxLib procs". A failed
// attempt is not remembered: the next call tries again. Once bound, the library stays loaded
// until the process ends. Thread: the thread that prints (no lock).

// The job parameters handed to the send entry point: the size of this record, the recipient's
// number and name (NUL-terminated UTF-16); everything else zero.
struct FaxJobParam {
    std::uint32_t size = sizeof(FaxJobParam);
    const char16_t* recipientNumber = nullptr;
    const char16_t* recipientName = nullptr;
};

// The entry points' C forms; non-zero results are success, failures set errno.
using FaxConnectFaxServerFn = int (*)(const char16_t* serverName, void** faxHandle);
using FaxSendDocumentFn = int (*)(void* faxHandle, const char16_t* fileName, const FaxJobParam* jobParams,
                                  const void* coverPage, std::uint32_t* faxJobId);
using FaxCloseFn = int (*)(void* faxHandle);

// Makes the binding or raises kErrUnexpected as above.
void loadFaxLibrary();
// True once the library and its three entry points are bound; a missing library or entry
// point gives false (and the next call tries again).
bool hasFaxLibrary();

// Forwarding operations: bind first (raising kErrUnexpected), then call the entry point
// unchanged.
int faxLibConnect(const char16_t* serverName, void** faxHandle);
int faxLibSendDocument(void* faxHandle, const char16_t* fileName, const FaxJobParam* jobParams,
                       const void* coverPage, std::uint32_t* faxJobId);
int faxLibClose(void* faxHandle);

// The library name the binding loads. Changing it forgets the binding (a loaded library stays
// loaded). For tests of the missing and incomplete paths.
void setFaxLibraryName(const char* name);
const char* faxLibraryName();

} // namespace pelrano
