/*
 * Loads the fax library on demand and forwards connect, send and close calls to it through
 * function pointers. One static record holds the name and the pointers: loadFaxLibrary fills it,
 * and each forwarder reads it right after. A failed load throws, so no forwarder calls a null
 * pointer.
 */
#include "printing/cups/fax_library.h"

#include <dlfcn.h>

#include <string>

#include "core/text/app_exception.h"

namespace pelrano {

namespace {

struct FaxBinding {
    std::string name = "libpelrano-fax.so.1";
    bool bound = false;
    FaxConnectFaxServerFn connect = nullptr;
    FaxSendDocumentFn send = nullptr;
    FaxCloseFn close = nullptr;
};

FaxBinding& binding()
{
    static FaxBinding b;
    return b;
}

template <typename Fn> Fn entry(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

} // namespace

void loadFaxLibrary()
{
    FaxBinding& b = binding();
    if (b.bound)
        return;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a fax call;
    // RTLD_LOCAL keeps the library's symbols from later loaded ones.
    void* library = dlopen(b.name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throwAppException(AppException(kErrUnexpected, UString(("No " + b.name).c_str())));
    b.connect = entry<FaxConnectFaxServerFn>(library, "FaxConnectFaxServerW");
    b.send = entry<FaxSendDocumentFn>(library, "FaxSendDocumentW");
    b.close = entry<FaxCloseFn>(library, "FaxClose");
    if (b.connect == nullptr || b.send == nullptr || b.close == nullptr) {
        // Pointers found so far would dangle after dlclose.
        b.connect = nullptr;
        b.send = nullptr;
        b.close = nullptr;
        dlclose(library);
        throwAppException(AppException(kErrUnexpected, "No FaxLib procs"));
    }
    // Set last, so a throw above leaves it false and the next call retries.
    b.bound = true;
}

bool hasFaxLibrary()
{
    try {
        loadFaxLibrary();
    } catch (const AppException&) {
    }
    return binding().bound;
}

int faxLibConnect(const char16_t* serverName, void** faxHandle)
{
    loadFaxLibrary();
    return binding().connect(serverName, faxHandle);
}

int faxLibSendDocument(void* faxHandle, const char16_t* fileName, const FaxJobParam* jobParams,
                       const void* coverPage, std::uint32_t* faxJobId)
{
    loadFaxLibrary();
    return binding().send(faxHandle, fileName, jobParams, coverPage, faxJobId);
}

int faxLibClose(void* faxHandle)
{
    loadFaxLibrary();
    return binding().close(faxHandle);
}

void setFaxLibraryName(const char* name)
{
    FaxBinding& b = binding();
    // Clears the pointers too, so the next call loads by the new name.
    b = FaxBinding{};
    b.name = name;
}

const char* faxLibraryName()
{
    // Valid only until the next setFaxLibraryName.
    return binding().name.c_str();
}

} // namespace pelrano
