#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// A file type whose documents print through an external application: the type as typed
// (extension without its dot) and the application's path (empty: the desktop's default
// application for the type). Stored in the settings file as an object of class code 0x0048:
// file type, application path. Owned by the settings' list; main thread.
class HelperApp : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x0048;

    HelperApp() = default;
    HelperApp(const UString& fileType, const UString& applicationPath)
        : m_fileType(fileType), m_applicationPath(applicationPath)
    {
    }

    const UString& fileType() const { return m_fileType; }
    void setFileType(const UString& type) { m_fileType = type; }
    const UString& applicationPath() const { return m_applicationPath; }
    void setApplicationPath(const UString& path) { m_applicationPath = path; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_fileType;
    UString m_applicationPath;
};

} // namespace pelrano
