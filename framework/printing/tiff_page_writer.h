#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <QImage>

#include "core/text/ustring.h"
#include "framework/drawing/tiff_writer.h"

namespace pelrano {

// The pages of a fax or preview job written into one multi-page TIFF (TiffPages) on a thread of
// the writer's own, while the job draws its next page: so the thread that prints (the program's
// loop) never waits for the whole file, only, at most, for the page before the one it hands.
//
// A page is made for the writer once it has written the one before, and let go as soon as it
// is written: the writer holds one page however many the job has, and the file is never more
// than a page behind the job. The page images are the writer's alone (made for it, read by
// nothing else); the file is made with the first page.
//
// Thread: one thread adds the pages and finishes; the writing runs on the writer's thread.
class TiffPageWriter {
public:
    TiffPageWriter(const UString& path, bool fax);
    // Ends the writing after the page being written; the file is closed as a valid TIFF of the
    // pages written.
    ~TiffPageWriter();
    TiffPageWriter(const TiffPageWriter&) = delete;
    TiffPageWriter& operator=(const TiffPageWriter&) = delete;

    // Waits until the page before is written, then makes the page (`makePage`, on the calling
    // thread) and hands it to the writer. False, without making it, once writing has failed.
    bool add(const std::function<QImage()>& makePage);
    // Waits for the last page and closes the file: 0, or TiffPages' failure (7).
    int finish();

private:
    void write();

    TiffPages m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The page handed over and not taken yet, and whether the writer writes one it took.
    std::optional<QImage> m_page;
    bool m_writing = false;
    // No more pages come; and those not written yet are not wanted.
    bool m_ending = false;
    bool m_abandoned = false;
    int m_result = 0;
    std::thread m_thread;
};

} // namespace pelrano
