#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/streams/data_stream.h"
#include "server/client/printer_server.h"

namespace pelrano {

// Another computer running this print server, as the client side sees it (NetworkServer kind
// 2): on top of PrinterServer, the options a client offers for a server of its own kind (pages
// per sheet in entries that are not document formats, the timestamp footer for "WIMG", odd and
// even pages after a page range), the file types it prints through external applications, the
// remote-printing marker and whether the hello check warned once about an old version.
//
// Record (class code 100): the NetworkServer record, the remote-printing id, the external
// file types (count, then each text). read takes older layouts by the stream's object version:
//   0-8   address, path, port, printers, token; below 7 a file list (dropped); from 4 the
//         format entries; 8 the remote-printing id
//   9-10  the NetworkServer record, printers, format entries, remote-printing id; 10 one more
//         text (dropped)
//   11-19 the NetworkServer record, remote-printing id
//   20-   the NetworkServer record, remote-printing id, external file types
// Object lists need a stream that makes their records (RemoteServerStream). Fields a layout
// lacks keep their values; a failure keeps what was read before it.
//
// The server a send goes to is shared by its owner and the running request queue. Main thread.
class PelranoServer : public PrinterServer {
public:
    static constexpr std::uint16_t kClassCode = 100;
    // The object version a writer declares: the NetworkServer record inside it takes its own
    // gates from the same version, so the current layouts of both are read back under it.
    static constexpr std::int16_t kVersion = NetworkServer::kVersion;
    static constexpr std::uint8_t kKind = 2;
    // The NetworkServer flag bit kindQueryE answers.
    static constexpr std::uint32_t kKindFlag = 0x40;

    // The name (may be empty: the address names the server) and options (may be null); the
    // token is not protected until a hello asks for a password.
    PelranoServer(const UString& address, std::int32_t port, const UString& name,
                  const KeyValueList* serverOptions);
    // The PrinterServer copy, the remote-printing id and the warning; the token is not protected
    // and the external file types are empty.
    PelranoServer(const PelranoServer& other);
    ~PelranoServer() override;

    std::unique_ptr<PrinterServer> clone() const override;
    std::uint8_t getQuality() const override { return 0; }

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    // Not for a remote-printing server.
    bool usesCredentials() const { return !isRemotePrinting(); }
    // "REMOTE_PRINTING" for a remote-printing server, else "NETWORK_TYPE_PELRANO"; returns out.
    UString& getKindName(UString& out) const;

    // The base rebuild from a copy of the reply's list completed first (pages per sheet, empty,
    // for entries that are not document formats and lack the columns option; the footer "0"
    // for a "WIMG" entry that lacks it); then after each "Print to page" not followed by "Odd
    // pages only" the odd and even options, empty and with the TS flag. The reply stays as it is.
    void buildFormatAttributes(const FormatAttributesList& reply) override;

    bool isRemotePrinting() const { return !m_remotePrintingId.isEmpty(); }
    const UString& getRemotePrintingId() const { return m_remotePrintingId; }
    void setRemotePrintingId(const UString& id) { m_remotePrintingId = id; }
    // Whether a type of the list equals it ignoring case.
    bool printsFileType(const UString& type) const;
    void setExternalFileTypes(const std::vector<UString>& types) { m_externalFileTypes = types; }
    const std::vector<UString>& getExternalFileTypes() const { return m_externalFileTypes; }

    // Set once the hello check warned that the server's version is older than 2.6.
    bool upgradeWarned = false;

private:
    void readOldLayout(DataStream& stream, std::int16_t version);
    void readPrinters(DataStream& stream);
    void readFormatEntries(DataStream& stream);

    std::vector<UString> m_externalFileTypes;
    UString m_remotePrintingId;
};

// A DataStream whose object lists make the records of older remote-server layouts: printers
// (101), shared-folder files (108) and format entries (0x72, each of whose options, 0x73, has no
// stored form and raises kErrUnexpected "No load for FormatAttribute").
class RemoteServerStream : public DataStream {
public:
    using DataStream::DataStream;
    std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode) override;
};

} // namespace pelrano
