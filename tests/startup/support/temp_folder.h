#pragma once

#include <string>

namespace pelrano::test {

// A fresh private folder under the test's temporary directory, removed with its contents when the
// object goes. `path()` ends in '/'.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);
bool fileExists(const std::string& path);

// Sets an environment variable for the object's life and restores the earlier value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value); // null value: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had;
};

} // namespace pelrano::test
