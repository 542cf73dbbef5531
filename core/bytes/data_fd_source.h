#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_source.h"
#include "core/bytes/unique_fd.h"

namespace pelrano {

// A read-only view of bytes of a file already open: [start, start + length) of the
// descriptor's file, read with pread, so the view never moves the file position and never
// opens the file again by name. Copies share the descriptor (a DataCollection keeps a copy as
// its part, so a large file joins an output by reference, and is written into another file
// inside the kernel); the last copy closes it.
//
// Appending and writing raise kErrUnexpected "File not writeable"; reads past the view raise
// kErrFileRead "Read overflow". Cutting (clear, setLength, removeFromStart) only narrows the
// view. One thread at a time per view.
class DataFdSource : public DataSource {
public:
    DataFdSource(UniqueFd fd, std::int64_t length);
    DataFdSource(const DataFdSource& other) = default;
    DataFdSource& operator=(const DataFdSource&) = delete;
    ~DataFdSource() override = default;

    void appendBytes(const void* data, std::int64_t count) override;
    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override { return m_length; }
    void clear() override { m_length = 0; }
    // Growing raises kErrRange.
    void setLength(std::int64_t n) override;
    void removeFromStart(std::int64_t n) override;
    // Copies from the descriptor's file inside the kernel (through memory where the kernel
    // cannot): a view written into a file never passes through this process. Outside the view:
    // kErrFileRead "Read overflow"; a failed copy raises the system's error (EIO without one).
    [[nodiscard]] bool copyRangeTo(std::int64_t offset, std::int64_t count, int toFd,
                                   std::int64_t toOffset) override;
    // The whole view lies in the descriptor's file.
    std::int64_t fileExtent(std::int64_t offset, std::int64_t count, int& fd,
                            std::int64_t& fileOffset) override;

private:
    std::shared_ptr<UniqueFd> m_fd;
    std::int64_t m_start = 0;
    std::int64_t m_length = 0;
};

} // namespace pelrano
