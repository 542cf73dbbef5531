#pragma once

// The cloud relay service of the end-to-end tests (tests/e2e/cloud_relay_peer.py) over TLS on
// 127.0.0.1 with the test authority's certificate, with two accounts ("relay-one" with "first
// pass phrase", "relay-two" with "second"). Once it listens, the program's protocol constants
// point the cloud host at it. Stopped by its process id when the object goes.

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "net/support/tls_peer.h"
#include "server/wire/protocol_constants.h"
#include "support/test_files.h"

namespace pelrano::e2e {

class CloudPeer {
public:
    static constexpr const char* kSignatureText = "Zq4!relay-signature-text-for-tests-only-42";
    static constexpr const char* kRequestAddress = "/service/request.php";

    explicit CloudPeer(const std::string& script)
    {
        const std::string constants = m_folder.file("constants.txt");
        writeConstants(0);
        m_peer = std::make_unique<Process>(
            std::vector<std::string>{"python3", script, "--cert", test::testCertificates().certFile, "--key",
                                     test::testCertificates().keyFile, "--constants", constants, "--state",
                                     m_folder.dir(), "--account", "relay-one:first pass phrase", "--account",
                                     "relay-two:second"},
            std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, m_folder.file("peer"));
        m_ready = waitFor([&] { return test::fileExists(m_folder.file("port")); });
        if (m_ready)
            writeConstants(std::stoi(test::readWholeFile(m_folder.file("port"))));
    }
    ~CloudPeer()
    {
        m_peer->signal(SIGTERM);
        m_peer->wait();
    }
    bool ready() const { return m_ready; }
    // Shapes the reply to one later request.
    void order(const std::string& json)
    {
        m_orders += json + "\n";
        // Put in place whole: the peer may read the orders while a request arrives.
        test::writeWholeFile(m_folder.file("orders.jsonl.new"), m_orders);
        std::filesystem::rename(m_folder.file("orders.jsonl.new"), m_folder.file("orders.jsonl"));
    }
    // The peer's record of every request, one JSON object a line. A record is whole once its
    // line ends: the peer may still be writing the last one (a large body's bytes take many
    // pages), so a last line without its newline is left for the next look.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        const std::string text = test::readWholeFile(m_folder.file("requests.jsonl"));
        for (std::size_t from = 0, end = 0; (end = text.find('\n', from)) != std::string::npos;
             from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }
    std::string log() const { return m_peer->err(); }
    // The protocol constants file that points the cloud host at the peer.
    std::string constantsFile() const { return m_folder.file("constants.txt"); }

private:
    void writeConstants(int port) const
    {
        const std::string text = std::string("cloudHost\tlocalhost:") + std::to_string(port) +
                                 "\ncloudRequestAddress\t" + kRequestAddress + "\ncloudSignature\t" +
                                 kSignatureText + "\ncloudTimeFactor\t0.75\n";
        test::writeWholeFile(m_folder.file("constants.txt"), text);
        if (port == 0)
            return;
        ProtocolConstants constants = ProtocolConstants::builtIn();
        // The file was written just above.
        static_cast<void>(constants.loadOverrideFile(UString(m_folder.file("constants.txt").c_str())));
        installProtocolConstants(constants);
    }

    test::TempFolder m_folder;
    std::unique_ptr<Process> m_peer;
    bool m_ready = false;
    std::string m_orders;
};

} // namespace pelrano::e2e
