#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

#include "printing/convert/heic_decoder.h"

namespace pelrano {

class CooperativeWait;
class DataCollection;
class Preferences;

// Image bytes as a print job receives them (JPEG, PNG, BMP, GIF, TIFF, WebP through Qt's image
// readers, HEIC through the sandboxed decoder of heic_decoder.h), read in two steps so that a
// large photo is never decoded at full resolution for a small print: probe answers the upright
// size from the header alone, decode the pixels at most at the size asked. Both apply the
// picture's own orientation (EXIF or HEIF), so a phone photo taken on its side comes out upright.
//
// The bytes are read where they are (a document's data is never copied whole): Qt's readers
// read them through a device over the data, which leaves a JPEG's comment segments out (as
// dropJpegComments does), so that no reader copies them into the picture's text. JPEG is decoded
// at a reduced scale by the reader itself. A HEIC photo is never parsed in this process: the
// decoder program probes and decodes it in the sandbox, under its own time limit and memory
// ceiling, and hands back only the picture of the size asked. Callers check the probed size
// against the pixel limit (checkPixelLimit) before decoding.
//
// Decoding is bounded by Qt's image allocation limit and, for HEIC, by the decoder's limits: a
// HEIC photo whose decoding runs out of time, out of memory or crashes raises what
// HeicDecoder raises (AppException kErrTimeout or kErrExternalPrint), from probe or decode. Any
// thread; one call at a time.
class ImageDecoder {
public:
    // `heic` and `wait` are the HEIC decoder's (HeicDecoder), used only for a HEIC photo.
    explicit ImageDecoder(QByteArray bytes, const HeicDecodeSettings& heic = {},
                          CooperativeWait* wait = nullptr, const std::atomic<bool>* stop = nullptr);
    // Reads the data in place; it must outlive the decoder and stay unchanged.
    explicit ImageDecoder(DataCollection& data, const HeicDecodeSettings& heic = {},
                          CooperativeWait* wait = nullptr);
    ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // The upright size in pixels; empty when the bytes are no image this can read.
    QSize probe();
    // The upright picture, scaled down (keeping its proportions) so that it fits within
    // `limit` when that is smaller than the picture; a null image when it cannot be decoded.
    // An empty limit decodes at full size.
    QImage decode(QSize limit);

    bool isHeif() const { return m_heif; }

private:
    QByteArray m_bytes;
    std::unique_ptr<QIODevice> m_device;
    bool m_heif = false;
    std::unique_ptr<HeicDecoder> m_heic;
};

// Raises AppException kErrCreatingImage "The picture is too large to print: <w> x <h> pixels,
// more than <limit in millions> million" (the limit itself when it is no whole number of
// millions) when the size holds more than `limitPixels` pixels.
void checkPixelLimit(QSize size, std::int64_t limitPixels);

// The HEIC decoder's settings from the program's: its limits from the server limits, its job
// folders in the program's temporary folder.
HeicDecodeSettings heicDecodeSettingsOf(const Preferences& preferences);

// Whether the bytes begin as a HEIF file ("ftyp" box of a HEIC or HEIF brand).
bool looksLikeHeif(const QByteArray& bytes);

// Takes the comment segments (COM) out of a JPEG's bytes, in place: no decoding reads them, and
// Qt's reader would copy each into the picture's text, megabytes for a file padded with them.
// The segments before the scan are walked; other bytes, and anything that is no JPEG or whose
// segments run past the end, stay as they are. The memory the comments took is given back.
void dropJpegComments(QByteArray& bytes);

// A document's data as one buffer of the bytes its decoder reads: a JPEG without its comment
// segments (only the rest is read), anything else whole. Raises what reading the data raises.
QByteArray imageBytesOf(DataCollection& data);

} // namespace pelrano
