#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/lists/key_value_list.h"
#include "core/text/app_exception.h"
#include "net/http/http_protocol.h"
#include "net/http/http_request.h"
#include "net/http/http_text.h"
#include "net/support/http_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;

// "name=value&..." of the request's fields, in order.
std::string fieldsOf(const HTTPRequest& request)
{
    std::string out;
    for (std::int32_t i = 0; i < request.count(); ++i)
        out += (i ? "&" : "") + utf8Of(request.keyAt(i)) + "=" + utf8Of(request.valueAt(i));
    return out;
}

std::string reply(const std::string& body, const std::string& fields = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields + "\r\n" +
           body;
}

std::unique_ptr<HTTPRequest> login(HTTPProtocol& http, const std::string& body,
                                   const char* formName = nullptr, const char* required = nullptr)
{
    DataBuffer page;
    DataBuffer raw = bufferOf(reply(body));
    return http.buildLoginRequest(page, raw, 7, formName, required);
}

TEST(HTTPLoginForm, CollectsTheFieldsThatABrowserWouldPost)
{
    struct Row {
        const char* form;
        const char* fields;
    };
    const Row rows[] = {
        {"<input type=\"hidden\" name=\"h\" value=\"a+b%21\"><input type=\"text\" name=\"u\">"
         "<input type=\"password\" name=\"p\" value=\"\"><input type=\"\" name=\"e\" value=\"1\">",
         "h=a b!&u=&p=&e=1"},
        {"<input type=\"checkbox\" name=\"remember\" value=\"1\" checked>", "remember=1"},
        {"<input type=\"checkbox\" name=\"remember\" value=\"1\">", ""},
        {"<INPUT TYPE=\"Radio\" name=\"r\" value=\"2\" CHECKED>", "r=2"},
        {"<input type=\"submit\" name=\"go\" value=\"Go\"><input type=\"image\" name=\"i\">", ""},
        {"<input type=\"text\" value=\"nameless\"><input type=\"text\" name=\"n\" value=\"v\">", "n=v"},
        // An input without a type ends the collection.
        {"<input type=\"text\" name=\"a\" value=\"1\"><input name=\"b\"><input type=\"text\" name=\"c\">",
         "a=1"},
        {"<input type='text' name='a'><input type=\"text\" name=\"c\">", ""},
        // A repeated name keeps the later value, moved behind the fields in between.
        {"<input type=\"text\" name=\"x\" value=\"1\"><input type=\"text\" name=\"y\" value=\"2\">"
         "<input type=\"text\" name=\"x\" value=\"3\">",
         "y=2&x=3"},
        {"<input type=\"text\" name=\"username\" value=\"type\">", "username=type"},
    };
    for (const Row& row : rows) {
        HTTPProtocol http;
        HTTPRequest request;
        DataBuffer form = bufferOf(row.form);
        http.collectFormFields(request, form);
        EXPECT_EQ(fieldsOf(request), row.fields) << row.form;
    }
}

TEST(HTTPLoginForm, FindsTheFormByNameAndAction)
{
    const std::string page =
        "<p>x</p><form name=\"Login\" action=\"/a\"></form>"
        "<form name=\"search\"><input></form>"
        "<form name=\"login\" action=\"/b\"><input type=\"text\" name=\"u\"></FORM >tail";
    HTTPProtocol http;
    DataBuffer data = bufferOf(page);
    UString action;
    DataBuffer form;
    // Names compare exactly; a form without an action is passed over.
    std::int32_t end = http.findLoginForm(action, form, data, 0, "login");
    EXPECT_EQ(utf8Of(action), "/b");
    EXPECT_EQ(end, static_cast<std::int32_t>(page.find("tail") - 1));
    EXPECT_EQ(bytesOf(form, 0, form.length()),
              "<form name=\"login\" action=\"/b\"><input type=\"text\" name=\"u\"></FORM ");
    EXPECT_EQ(http.findLoginForm(action, form, data, end, "login"), -1);
    EXPECT_TRUE(action.isEmpty());
    // Without a name the first form with an action counts.
    EXPECT_EQ(http.findLoginForm(action, form, data, 0, nullptr),
              static_cast<std::int32_t>(page.find("</form>") + 6));
    EXPECT_EQ(utf8Of(action), "/a");
    // No closing tag: the rest of the page.
    DataBuffer open = bufferOf("<form action=\"/c\"><input type=\"text\" name=\"u\">");
    EXPECT_EQ(http.findLoginForm(action, form, open, 0, ""), static_cast<std::int32_t>(open.length()));
    EXPECT_EQ(form.length(), open.length());
}

TEST(HTTPLoginForm, LoginRequestSkipsFormsWithoutTheRequiredField)
{
    HTTPProtocol http;
    const std::string body = "<form action=\"/search\"><input type=\"text\" name=\"q\"></form>"
                             "<form action=\"/login\"><input type=\"hidden\" name=\"t\" value=\"9\">"
                             "<input type=\"password\" name=\"password\"></form>";
    std::unique_ptr<HTTPRequest> request = login(http, body, nullptr, "password");
    EXPECT_EQ(utf8Of(request->url), "/login");
    EXPECT_EQ(utf8Of(request->method), "POST");
    EXPECT_EQ(request->step, 7);
    EXPECT_EQ(fieldsOf(*request), "t=9&password=");
    EXPECT_EQ(utf8Of(request->header.findField("Content-Type")->getValue()),
              "application/x-www-form-urlencoded");
    // Without a required field the first form is taken.
    EXPECT_EQ(utf8Of(login(http, body)->url), "/search");
}

TEST(HTTPLoginForm, ActionsBecomePathsOnTheCurrentServer)
{
    const struct {
        const char* action;
        const char* pageURL;
        const char* url;
    } rows[] = {
        {"https://other.example/login?step=2", "", "/login?step=2"},
        {"http://other.example?x=1", "", "?x=1"},
        {"http://other.example", "", "/"},
        {"/abs", "http://h/web/auth/logon.html", "/abs"},
        {"login.html", "http://h/web/auth/logon.html", "/web/auth/login.html"},
        {"login.html", "http://h/", "login.html"},
    };
    for (const auto& row : rows) {
        HTTPProtocol http;
        http.setCurrentURL(row.pageURL);
        const std::string body = std::string("<form action=\"") + row.action + "\"></form>";
        EXPECT_EQ(utf8Of(login(http, body)->url), row.url) << row.action;
    }
}

TEST(HTTPLoginForm, NoUsableFormRaises148AndKeepsTheCookies)
{
    const char* pages[] = {
        "",
        "<p>no form</p>",
        "<form name=\"x\"><input type=\"text\" name=\"password\"></form>",
        "<form action=\"\"><input type=\"password\" name=\"password\"></form>",
        "<form action=\"/s\"><input type=\"text\" name=\"q\"></form>",
    };
    for (const char* body : pages) {
        HTTPProtocol http;
        DataBuffer page;
        DataBuffer raw = bufferOf(reply(body, "Set-Cookie: sid=42; path=/\r\n"));
        try {
            http.buildLoginRequest(page, raw, 1, nullptr, "password");
            ADD_FAILURE() << "no error for " << body;
        } catch (const AppException& e) {
            EXPECT_EQ(utf8Of(e.codeText), "148");
        }
        UString sid;
        http.getCookie(sid, "sid");
        EXPECT_EQ(utf8Of(sid), "42") << body;
    }
}

} // namespace
} // namespace pelrano
