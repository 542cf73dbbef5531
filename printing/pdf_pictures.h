#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/file_range_copy.h"
#include "core/bytes/unique_fd.h"
#include "framework/drawing/drawing_context.h"

namespace pelrano {

// The copies of pictures' bytes from their files that embedEncodedPicturesLater left to run; the
// document is whole once they have run. They hold descriptors of their own of the document and of
// the pictures' files, so they may run on any thread, later, whatever became of the files' names
// (a file cut short meanwhile raises).
struct PictureCopies {
    std::vector<FileRangeCopy> copies;
    std::shared_ptr<UniqueFd> document;

    // The bytes copied at a time: `progress` counts up after each such piece.
    static constexpr std::int64_t kPieceBytes = 4 << 20;

    bool empty() const { return copies.empty(); }
    // Runs them on the calling thread, counting `progress` (when given) up as the bytes move, so
    // that whoever waits for a long copy judges it by its progress; raises as
    // embedEncodedPicturesLater does when one fails.
    void run(std::atomic<std::uint64_t>* progress = nullptr) const;
};

// Puts encoded pictures into a PDF that a printer context wrote with their stand-ins
// (DrawingContext::drawEncodedPicture): on each page, the stand-in images, in the order their
// objects were written, take the page's pictures in the order drawn. Each becomes a DCT image
// stream of the picture's own bytes with its stored size and colour space (grey or RGB), so the
// page's drawing of the stand-in (its place, size and turn) draws the picture.
//
// The pictures are appended to the file as an update of it (new versions of the stand-in
// objects, their cross-reference section and a trailer pointing back at the file's own): the
// written file is read whole first (a page of stand-ins is small), but each picture's bytes go
// into the file without passing through memory whole. The bytes that lie in an open file (the
// queue file the picture shares) are left to the answered copies, which copy them from that file
// inside the kernel (copy_file_range; through memory in bounded pieces where the kernel cannot
// copy between the two files) when they run; the others are written now, through memory in
// bounded pieces, with everything else of the document, its closing sections included. On the
// thread that owns the pictures' sources.
//
// Raises AppException kErrCreatingImage ("ERR_CREATING_IMAGE") when the file cannot be read or
// written, when a picture's bytes cannot be read, or when a page's stand-ins are not as many as
// its pictures.
PictureCopies embedEncodedPicturesLater(const std::string& pdfPath,
                                        const std::vector<EncodedPicture>& pictures);

} // namespace pelrano
