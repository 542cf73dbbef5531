// The request manager's fixture: a manager over a fake print queue, with a scripted client and
// the settings and accounts its cases change.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "core/bytes/data_buffer.h"
#include "core/crypto/secret_compare.h"
#include "core/errors/c_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/time/date_time.h"
#include "server/admission/arriving_bytes.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/admission/queue_shares.h"
#include "server/requests/request_manager.h"
#include "server/support/fake_print_queue.h"
#include "server/support/request_client.h"
#include "server/support/server_test_support.h"
#include "server/wire/hello_response.h"
#include "server/wire/invitation.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"

namespace pelrano::testing {

// A print request as an app that announces its own feature letters writes it: the later "fet"
// is the one the server reads. `bareOptions` are written as name and value elements with no
// "formatAttr" element around them.
class AppPrintRequest : public PrintRequest {
public:
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrintRequest::writeElements(out, peer);
        for (const auto& [name, value] : bareOptions) {
            writeString(out, "formatAttrName", UString(name.c_str()), peer);
            writeString(out, "formatAttrOption", UString(value.c_str()), peer);
        }
        if (!features.empty())
            writeString(out, "fet", UString(features.c_str()), peer);
        if (!model.empty())
            writeString(out, "model", UString(model.c_str()), peer);
    }
    std::string features = "UA";
    // The app's model, when not the program's own.
    std::string model;
    std::vector<std::pair<std::string, std::string>> bareOptions;
};

class RequestManagerTest : public ::testing::Test {
protected:
    RequestManagerTest()
    {
        queue.printers = {"Office", "Secure", "Hidden"};
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.getPrinterSettings("Hidden")->setFlag(PrinterSettings::kHidden, 1);
        settings.userList.append(new UserAccess("anna", "pw-anna"));
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.serverName = "Lab server";
    }

    // A new conversation: its manager and the hello seq value it sent.
    struct Conversation {
        std::unique_ptr<RequestManager> manager;
        UString seq;
        std::vector<std::string> later;
    };
    Conversation open(const char* peer = "10.0.0.5")
    {
        Conversation conversation;
        conversation.manager = std::make_unique<RequestManager>(services);
        conversation.manager->setPeerAddress(peer);
        const std::vector<Reply> hello = client.read(bytesOf(*conversation.manager->createHelloResponse()));
        conversation.seq = hello.at(0).seq.c_str();
        auto* later = &conversation.later;
        conversation.manager->setReplySink([later](std::unique_ptr<DataSource> frame) {
            if (frame)
                later->push_back(bytesOf(*frame));
        });
        return conversation;
    }

    std::string frames(EnvelopeCore& request)
    {
        return writeFrame(request, false, false, PeerFlags(), temp.opener());
    }

    // Sends the frames and reads the replies that came back at once.
    std::vector<Reply> send(Conversation& conversation, const std::string& bytes)
    {
        bool finished = false;
        std::string answers;
        for (auto& frame : conversation.manager->receiveAllData(
                 bytes.data(), static_cast<std::int64_t>(bytes.size()), finished))
            answers += bytesOf(*frame);
        return client.read(answers);
    }

    Reply request(Conversation& conversation, Envelope& envelope, const UString& password = UString())
    {
        RequestClient::sign(envelope, conversation.seq, password);
        const std::vector<Reply> replies = send(conversation, frames(envelope));
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply() : replies[0];
    }

    static std::unique_ptr<AppPrintRequest> printRequest(const char* printer,
                                                         const char* body = "%PDF-1.4 one page")
    {
        auto made = std::make_unique<AppPrintRequest>();
        AppPrintRequest& print = *made;
        print.setPrinterName(printer);
        print.setFormat("PDF");
        print.setFilename("doc.pdf");
        DataBuffer data;
        data.appendCString(body);
        print.setBodyData(data);
        return made;
    }

    Reply print(Conversation& conversation, const char* printer, const char* user = "",
                const char* password = "", bool announcesAuth = true)
    {
        auto print = printRequest(printer);
        print->setCredentials(user, password);
        if (!announcesAuth)
            print->features = "U";
        return request(conversation, *print);
    }

    Reply printAuth(Conversation& conversation, const std::string& batch, const char* user,
                    const char* password)
    {
        PrintAuthRequest auth;
        auth.setBatch(batch.c_str());
        auth.setCredentials(user, password);
        return request(conversation, auth);
    }

    TestTempFiles temp;
    test::TempFolder queueFolder;
    LogCapture log;
    // The clock of the authorisation checks' pace: the real one unless a test holds it.
    std::optional<std::chrono::steady_clock::time_point> checkNow;
    // The settings' wall clock (absolute time): the system's unless a test holds it.
    std::optional<double> wallNow;
    Preferences settings{checkContext()};
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    double now = 1000;

    PreferencesContext checkContext()
    {
        PreferencesContext context;
        context.checkClock = [this] { return checkNow ? *checkNow : std::chrono::steady_clock::now(); };
        context.absoluteTime = [this] { return wallNow ? *wallNow : nowAbsoluteTime(); };
        return context;
    }
    AwaitingAuthorisation awaiting{[this] { return now; }};
    ArrivingBytes arriving;
    ArrivingBytes frameMemory{&ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer,
                              &ServerLimits::frameMemoryNetworkShare};
    QueueShares queueShares;
    RequestServices services{settings, queue,   awaiting, nullptr,   temp.opener(), {},      nullptr,
                             nullptr,  nullptr, nullptr,  &arriving, &frameMemory,  nullptr, &queueShares};
    RequestClient client{temp.opener()};
};

} // namespace pelrano::testing
