// The framework's clipboard director on a real X display, for the end-to-end tests:
//   clipboard_peer put-text <UTF-8 text>  puts the text (as Unicode text), prints "ready" and keeps
//                                          serving the clipboard until it is ended;
//   clipboard_peer read-dib               prints "<width> <height> <bytes>" of the packed bitmap
//                                          the clipboard's picture reads as, or "none".

#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>

#include "framework/memory/handle_memory.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_clipboard.h"

int main(int argc, char** argv)
{
    using namespace pelrano;
    if (argc < 2)
        return 2;
    QApplication qt(argc, argv);
    CApplication application;
    application.IApplication();
    CClipboard& clipboard = *application.GetClipboard();
    const std::string mode = argv[1];
    if (mode == "put-text" && argc == 3) {
        const QString text = QString::fromUtf8(argv[2]);
        Handle data = newHandle(static_cast<std::int32_t>((text.size() + 1) * 2));
        std::memcpy(data->block, text.utf16(), static_cast<std::size_t>((text.size() + 1) * 2));
        clipboard.EmptyClipboard();
        clipboard.PutData(CClipboard::kUnicodeTextFormat, data);
        disposeHandle(data);
        std::printf("ready\n");
        std::fflush(stdout);
        return QApplication::exec();
    }
    if (mode == "read-dib") {
        Handle dib = nullptr;
        if (!clipboard.ReadData(CClipboard::kDIBFormat, &dib)) {
            std::printf("none\n");
            std::fflush(stdout);
            return 1;
        }
        const auto* header = static_cast<const unsigned char*>(dib->block);
        auto le32 = [&](int at) {
            return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                             static_cast<std::uint32_t>(header[at + 3]) << 24);
        };
        std::printf("%d %d %d\n", le32(4), le32(8), getHandleSize(dib));
        std::fflush(stdout);
        disposeHandle(dib);
        return 0;
    }
    return 2;
}
