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

// What embedEncodedPicturesLater left to do: the document is whole once it has run. The
// pictures' places in the update are laid out already and the bytes that lay in memory are
// written; the rest (reading the written document for its stand-ins, the image objects' heads and
// ends, the cross-reference section and trailer, and the copies of the bytes that lie in files)
// is done by run. It holds descriptors of its own of the document and of the pictures' files, so
// it may run on any thread, later, whatever became of the files' names (a file cut short
// meanwhile raises).
struct PictureCopies {
    // A picture's place in the update: its image object starts at headAt, its bytes follow the
    // head.
    struct Placed {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t components = 3;
        std::int32_t page = 0;
        std::int64_t headAt = 0;
        std::int64_t length = 0;
    };
    std::vector<FileRangeCopy> copies;
    std::shared_ptr<UniqueFd> document;
    // The document as the printer context wrote it, which the update follows.
    std::int64_t writtenBytes = 0;
    // In the order they replace the stand-ins: by page, on a page in the order drawn.
    std::vector<Placed> placed;
    // Where the update's cross-reference section starts.
    std::int64_t crossReferenceAt = 0;

    // The bytes copied at a time: `progress` counts up after each such piece.
    static constexpr std::int64_t kPieceBytes = 4 << 20;

    bool empty() const { return placed.empty(); }
    // Finishes the document on the calling thread, counting `progress` (when given) up as the
    // pictures' bytes move, so that whoever waits for a long copy judges it by its progress.
    // Raises AppException kErrCreatingImage ("ERR_CREATING_IMAGE") when the document cannot be
    // read or written, when a picture's bytes cannot be copied, or when a page's stand-ins are
    // not as many as its pictures.
    void run(std::atomic<std::uint64_t>* progress = nullptr) const;
};

// Puts encoded pictures into a PDF that a printer context wrote with their stand-ins
// (DrawingContext::drawEncodedPicture): on each page, the stand-in images, in the order their
// objects were written, take the page's pictures in the order drawn. Each becomes a DCT image
// stream of the picture's own bytes with its stored size and colour space (grey or RGB), so the
// page's drawing of the stand-in (its place, size and turn) draws the picture.
//
// The pictures are appended to the file as an update of it (new versions of the stand-in
// objects, their cross-reference section and a trailer pointing back at the file's own). Each
// image object's head is padded to the size the largest object number would give it, so the
// pictures' places are known before the written document is read: here, on the thread that owns
// the pictures' sources, only the places are laid out, the copies of the bytes that lie in an
// open file (the queue file the picture shares) are planned, and the bytes that lie in memory are
// written, in bounded pieces. Neither the written document nor a picture's bytes in a file are
// read here; the returned PictureCopies does the rest when it runs (each picture's bytes go into
// the file without passing through memory whole).
//
// Raises AppException kErrCreatingImage ("ERR_CREATING_IMAGE") when the file cannot be opened or
// written, or when a picture's bytes cannot be read.
PictureCopies embedEncodedPicturesLater(const std::string& pdfPath,
                                        const std::vector<EncodedPicture>& pictures);

} // namespace pelrano
