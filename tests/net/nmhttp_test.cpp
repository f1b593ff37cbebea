#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QTimer>

#include "net/nmhttp.h"
#include "messageof.h"
#include "scriptedserver.h"
#include "silentlistener.h"
#include "tempdir.h"

namespace
{
using Script = ScriptedServer::Script;

constexpr const char* AcceptLines =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
constexpr const char* ContentType = "Content-type: application/x-www-form-urlencoded\r\n";

// The Host line of a request to the scripted server: its port is no default one.
std::string HostLine(const ScriptedServer& server)
{
    return "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
}

Script Reply(const std::string& response)
{
    return Script().ExpectHeader().Send(response).Close();
}

// Opens the size of the receive buffer.
class TReceiveProbe : public TNMHTTP
{
  public:
    using TNMHTTP::ReceiveFootprint;
};

// Aborts the client from the event loop a little after it has connected, as the robot's
// watchdog or Stop button would.
void AbortAfterConnect(TNMHTTP& http)
{
    http.OnConnect = [&http](QObject*) { QTimer::singleShot(80, &http, [&http] { http.Abort(); }); };
}

} // namespace

TEST(NMHTTP, GetSendsExactlyTheRobotsRequestLines)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nServer: test\r\n\r\nhello"));
    TNMHTTP http;
    std::vector<CmdType> successes;
    std::vector<std::string> statuses;
    http.OnSuccess = [&](CmdType cmd) { successes.push_back(cmd); };
    http.ReportLevel = 2;
    http.OnStatus = [&](QObject*, const std::string& status) { statuses.push_back(status); };
    http.Get(server.Url("/a/b.zip"));
    EXPECT_EQ(server.Received(),
              "GET /a/b.zip HTTP/1.1\r\n" + HostLine(server) + AcceptLines + ContentType + "\r\n");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "hello");
    EXPECT_EQ(http.ExpectedCount, 5);
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nServer: test\r\n\r\n");
    EXPECT_EQ(successes, std::vector<CmdType>{CmdType::CmdGet});
    EXPECT_EQ(statuses, std::vector<std::string>{"Transaction Completed"});
    EXPECT_FALSE(http.IsConnected());
}

TEST(NMHTTP, ProxyGetsTheFullURLAndOneHostLine)
{
    ScriptedServer proxy;
    proxy.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    TNMHTTP http;
    http.Proxy = "127.0.0.1";
    http.ProxyPort = proxy.Port();
    http.Get("http://www.example.test/dir/");
    EXPECT_EQ(proxy.Received(), std::string("GET http://www.example.test/dir/ HTTP/1.1\r\n"
                                            "Proxy-Connection: Keep-Alive\r\nHost: www.example.test\r\n") +
                                    AcceptLines + ContentType + "\r\n");
    EXPECT_EQ(http.Host, "www.example.test");
    EXPECT_EQ(http.Port, 80);

    // A port that is not the scheme's own goes into the Host line, the default one never.
    http.Get("http://www.example.test:8080/dir/");
    http.Get("http://www.example.test:80/dir/");
    EXPECT_TRUE(
        proxy.Received(1).starts_with("GET http://www.example.test:8080/dir/ HTTP/1.1\r\n"
                                      "Proxy-Connection: Keep-Alive\r\nHost: www.example.test:8080\r\n"
                                      "Accept: "))
        << proxy.Received(1);
    EXPECT_TRUE(proxy.Received(2).starts_with("GET http://www.example.test:80/dir/ HTTP/1.1\r\n"
                                              "Proxy-Connection: Keep-Alive\r\nHost: www.example.test\r\n"
                                              "Accept: "))
        << proxy.Received(2);
}

TEST(NMHTTP, URLWithoutPathGetsTheRootPath)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    TNMHTTP http;
    http.Get(server.Url(""));
    EXPECT_TRUE(server.Received().starts_with("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(http.URL, server.Url("/"));
    EXPECT_EQ(http.RequestPath, "/");

    // The next address without host and port goes to the same server.
    http.Get("/again");
    EXPECT_TRUE(server.Received(1).starts_with("GET /again HTTP/1.1\r\n" + HostLine(server)));
}

TEST(NMHTTP, StatusLinesDecideTheReplyCode)
{
    struct Case
    {
        std::string statusLine;
        int code;
        bool failure;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 404 Not Found\r\n", 404, true},
        {"HTTP/1.0 404\r\n", 404, true},
        {"HTTP/1.1 500\n", 500, true},
        {"HTTP/1.0 203 Non-Authoritative Information\r\n", 203, false},
    };
    for (const Case& c : cases)
    {
        ScriptedServer server;
        server.AddScript(Reply(c.statusLine + "\r\nbody"));
        TNMHTTP http;
        int successes = 0, failures = 0;
        http.OnSuccess = [&](CmdType) { ++successes; };
        http.OnFailure = [&](CmdType cmd)
        {
            EXPECT_EQ(cmd, CmdType::CmdGet);
            ++failures;
        };
        http.Get(server.Url("/x"));
        EXPECT_EQ(http.ReplyCode, c.code) << c.statusLine;
        EXPECT_EQ(failures, c.failure ? 1 : 0) << c.statusLine;
        EXPECT_EQ(successes, c.failure ? 0 : 1) << c.statusLine;
        EXPECT_EQ(http.Body, "body");
    }

    // Without a code in 100..599 there is no answer: the request fails and nothing is captured,
    // whatever a 16-bit code would have made of the number.
    TempDir dir;
    for (const std::string statusLine :
         {"HTTP/1.0 65736 OK", "HTTP/1.0 99999 X", "HTTP/1.0 abc", "HTTP/1.0 0 OK", "HTTP/1.0 600 X",
          "HTTP/1.0 99 X", "SOMETHING ELSE"})
    {
        ScriptedServer server;
        server.AddScript(Reply(statusLine + "\r\n\r\nbody"));
        TNMHTTP http;
        http.InputFileMode = true;
        http.Body = dir.Path() + "body.bin";
        int events = 0;
        http.OnSuccess = [&](CmdType) { ++events; };
        http.OnFailure = [&](CmdType) { ++events; };
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/x")); }), "Bad status line") << statusLine;
        EXPECT_EQ(events, 0) << statusLine;
        EXPECT_EQ(http.ReplyCode, 0) << statusLine;
        EXPECT_EQ(dir.Read("body.bin"), "") << statusLine;
        EXPECT_FALSE(http.IsConnected());
    }
}

TEST(NMHTTP, AnswersWithoutABodyEndWithTheirHeaderThoughTheServerKeepsTheConnection)
{
    // Each server announces or sends a body and then keeps the connection open, as a proxy does
    // for a keep-alive client: the close never comes.
    struct Case
    {
        std::string answer;
        bool head;
        int code;
        std::int64_t announced;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true, 200, 1000},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", false, 204, 0},
        {"HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nhello", false, 304,
         0},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        ScriptedServer server;
        server.AddScript(Script().ExpectHeader().Send(c.answer).Stall());
        TNMHTTP http;
        http.InputFileMode = true;
        http.Body = dir.Write("body.bin", "left from before");
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [&] { http.Abort(); });
        failsafe.start(5000);
        EXPECT_NO_THROW(c.head ? http.Head(server.Url("/x")) : http.Get(server.Url("/x")));
        EXPECT_TRUE(failsafe.isActive()) << "the answer ended with its header";
        EXPECT_EQ(http.ReplyCode, c.code);
        EXPECT_EQ(http.ExpectedCount, c.announced) << "a HEAD's length is what a GET would bring";
        EXPECT_EQ(dir.Read("body.bin"), "");
        EXPECT_EQ(server.ConnectionCount(), 1) << "a 304 is no redirect";
        // The connection is kept for a next request, until it is closed.
        EXPECT_FALSE(server.PeerClosed());
        http.CloseKeptConnection();
        EXPECT_TRUE(WaitUntil([&] { return server.PeerClosed(); }));
    }
}

TEST(NMHTTP, HeaderSplitAcrossPacketsIsReadWhole)
{
    ScriptedServer server;
    server.AddScript(Script()
                         .ExpectHeader()
                         .Send("HTTP/1.0 200 OK\r\nContent-Len")
                         .Pause(30)
                         .Send("gth: 1234\r\nX-Other: y\r")
                         .Pause(30)
                         .Send("\n\r")
                         .Pause(30)
                         .Send("\nbody")
                         .Close());
    TNMHTTP http;
    http.Get(server.Url("/split"));
    EXPECT_EQ(http.ExpectedCount, 1234);
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nX-Other: y\r\n\r\n");
    EXPECT_EQ(http.Body, "body");
}

TEST(NMHTTP, ContentLengthFormsAndSizesBeyondTwoGiB)
{
    struct Case
    {
        std::string line;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"Content-Length: 1234", 1234},
        {"CONTENT-LENGTH: 99", 99},
        {"content-length:    42", 42},
        {"Content-Length:1234", 0},
        {"Content-Length: 5000000000", 5000000000LL},
        {"X-Nothing: 1", 0},
    };
    for (const Case& c : cases)
    {
        ScriptedServer server;
        server.AddScript(Reply("HTTP/1.0 200 OK\r\n" + c.line + "\r\n\r\nxyz"));
        TNMHTTP http;
        http.Get(server.Url("/len"));
        EXPECT_EQ(http.ExpectedCount, c.expected) << c.line;
        // The body is read until the server closes, whatever was announced.
        EXPECT_EQ(http.Body, "xyz") << c.line;
    }
}

TEST(NMHTTP, RedirectIsFollowedWithGetAndCarriesTheCookie)
{
    ScriptedServer server;
    server.AddScript(
        Script()
            .ExpectHeader()
            .ExpectBytes(9)
            .Send("HTTP/1.0 302 Found\r\nSet-Cookie: session=abc; path=/\r\nLocation: /next\r\n\r\nmoved")
            .Close());
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\nthe next page"));
    TNMHTTP http;
    http.Post(server.Url("/form"), "a=1&b=%41+c");
    ASSERT_EQ(server.ConnectionCount(), 2);
    EXPECT_EQ(server.Received(0), "POST /form HTTP/1.1\r\n" + HostLine(server) + AcceptLines + ContentType +
                                      "Content-Length: 9\r\n\r\na=1&b=A c");
    // The follow-up is a GET without a body, and the cookie (without its attributes) goes with it
    // and every later request.
    EXPECT_EQ(server.Received(1), "GET /next HTTP/1.1\r\n" + HostLine(server) + AcceptLines +
                                      "Cookie: session=abc\r\n" + ContentType + "\r\n");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "the next page");
    EXPECT_EQ(http.URL, server.Url("/next"));

    http.Get(server.Url("/later"));
    EXPECT_NE(server.Received(2).find("\r\nCookie: session=abc\r\n"), std::string::npos);
}

TEST(NMHTTP, LoginsAndRedirectCookiesStayWithTheirServer)
{
    // Cookies belong to a host, whatever its port: the other server is another host.
    ScriptedServer other{QHostAddress(QHostAddress::LocalHostIPv6)};
    ASSERT_TRUE(other.Listening());
    other.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\nother"));
    ScriptedServer server;
    // To the other server, to a page of its own, and a cookie too large to keep.
    server.AddScript(
        Reply("HTTP/1.0 302 Found\r\nSet-Cookie: a=1\r\nLocation: " + other.Url("/there") + "\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 302 Found\r\nLocation: /here\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\nhere"));
    server.AddScript(Reply("HTTP/1.0 302 Found\r\nSet-Cookie: big=" + std::string(4200, 'x') +
                           "\r\nLocation: /here\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\nhere"));
    TNMHTTP http;
    http.HeaderInfo.UserId = "bob";
    http.HeaderInfo.Password = "secret";
    const std::string login = "\r\nAuthorization: Basic Ym9iOnNlY3JldA==\r\n";
    constexpr auto npos = std::string::npos;

    http.Get(server.Url("/start"));
    EXPECT_EQ(http.Body, "other");
    EXPECT_NE(server.Received(0).find(login), npos);
    EXPECT_EQ(other.Received(0).find("Authorization"), npos) << other.Received(0);
    EXPECT_EQ(other.Received(0).find("Cookie"), npos) << other.Received(0);

    http.Get(server.Url("/again"));
    EXPECT_EQ(http.Body, "here");
    for (int i : {1, 2})
    {
        EXPECT_NE(server.Received(i).find(login), npos) << i;
        EXPECT_NE(server.Received(i).find("\r\nCookie: a=1\r\n"), npos) << i;
    }

    http.Get(server.Url("/large"));
    EXPECT_NE(server.Received(4).find("\r\nCookie: a=1\r\n"), npos) << "the large cookie is not kept";

    // A request made for the other server itself carries the login: it is the caller's to send.
    http.Get(other.Url("/asked"));
    EXPECT_NE(other.Received(1).find(login), npos);
    EXPECT_EQ(other.Received(1).find("Cookie"), npos);
}

TEST(NMHTTP, CookiesIdentityAndExtraHeadersGoOnlyWhereTheyBelong)
{
    // Through a proxy any host name reaches the scripted server, which records what each carried.
    ScriptedServer proxy;
    proxy.AddScript(Reply("HTTP/1.0 200 OK\r\nSet-Cookie: fromwww=1; Domain=example.test; Path=/\r\n"
                          "Set-Cookie: foreign=1; Domain=other.test\r\n"
                          "Set-Cookie: sid=; Domain=.example.test; Path=/; Max-Age=0\r\n\r\n"));
    for (int i = 0; i < 3; ++i)
        proxy.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    proxy.AddScript(Reply("HTTP/1.0 403 Forbidden\r\n\r\n"));
    const auto jar = std::make_shared<TCookieJar>();
    for (const TCookie& cookie : ParseCookieFile(".example.test\tTRUE\t/\tFALSE\t0\tsid\ts1\n"
                                                 "www.example.test\tFALSE\t/dl\tFALSE\t0\tdl\td1\n")
                                     .Cookies)
        jar->Add(cookie, 1);
    TNMHTTP http;
    http.Proxy = "127.0.0.1";
    http.ProxyPort = proxy.Port();
    http.UseCookieJar(jar);
    http.HeaderInfo.LocalProgram = "Kestrow-Test/1.0";
    http.ExtraHeaders = {"X-Token: secret"};
    constexpr auto npos = std::string::npos;

    http.Get("http://www.example.test/dl/a.zip");
    http.Get("http://cdn.example.test/dl/b.zip");
    http.Get("http://other.test/");
    http.HeaderInfo.Cookie = "explicit=1";
    http.Get("http://www.example.test/dl/c.zip");
    ASSERT_EQ(proxy.ConnectionCount(), 4);
    EXPECT_NE(proxy.Received(0).find("\r\nCookie: dl=d1; sid=s1\r\n"), npos) << proxy.Received(0);
    // The server's cookie for its domain joined; its removal of sid took; the foreign one did not.
    EXPECT_NE(proxy.Received(1).find("\r\nCookie: fromwww=1\r\n"), npos) << proxy.Received(1);
    EXPECT_EQ(proxy.Received(2).find("Cookie"), npos) << proxy.Received(2);
    EXPECT_NE(proxy.Received(3).find("\r\nCookie: explicit=1\r\n"), npos) << "the caller's cookie wins";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NE(proxy.Received(i).find("\r\nUser-Agent: Kestrow-Test/1.0\r\n"), npos) << i;
        EXPECT_NE(proxy.Received(i).find("\r\nX-Token: secret\r\n"), npos) << i;
    }

    // The tunnel's request names the client, and keeps the site's headers to itself.
    EXPECT_FALSE(MessageOf([&] { http.Get("https://www.example.test/"); }).empty());
    ASSERT_EQ(proxy.ConnectionCount(), 5);
    EXPECT_TRUE(proxy.Received(4).starts_with("CONNECT www.example.test:443 HTTP/1.0\r\n"))
        << proxy.Received(4);
    EXPECT_NE(proxy.Received(4).find("\r\nUser-Agent: Kestrow-Test/1.0\r\n"), npos);
    EXPECT_EQ(proxy.Received(4).find("X-Token"), npos);
    EXPECT_EQ(proxy.Received(4).find("Cookie"), npos);

    // A header line of the client's own, or one that would start another, is never sent.
    for (const std::string line : {"Host: evil.test", "X-A: 1\r\nHost: evil.test"})
    {
        http.ExtraHeaders = {line};
        EXPECT_TRUE(
            MessageOf([&] { http.Get("http://www.example.test/"); }).starts_with("Header not sent: "));
    }
    EXPECT_EQ(proxy.ConnectionCount(), 5);
}

TEST(NMHTTP, RelativeRedirectStaysInTheFolderAndWorksThroughAProxy)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 302 Found\r\nLocation: sub/next.html\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 301 Moved\r\nLocation: /top.html\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\ndone"));
    TNMHTTP http;
    http.Proxy = "127.0.0.1";
    http.ProxyPort = server.Port();
    http.Get("http://site.example.test:8080/dir/page.html");
    ASSERT_EQ(server.ConnectionCount(), 3);
    EXPECT_TRUE(
        server.Received(1).starts_with("GET http://site.example.test:8080/dir/sub/next.html HTTP/1.1\r\n"));
    EXPECT_TRUE(server.Received(2).starts_with("GET http://site.example.test:8080/top.html HTTP/1.1\r\n"));
    EXPECT_EQ(http.Body, "done");
}

TEST(NMHTTP, RedirectHandlerCanTakeOver)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 301 Moved Permanently\r\nLocation: /elsewhere\r\n\r\n"));
    TNMHTTP http;
    int redirects = 0;
    http.OnRedirect = [&](bool& handled)
    {
        EXPECT_FALSE(handled);
        EXPECT_FALSE(http.IsConnected());
        ++redirects;
        handled = true;
    };
    http.Get(server.Url("/old"));
    EXPECT_EQ(redirects, 1);
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_EQ(http.ReplyCode, 301);
    EXPECT_EQ(http.URL, "/elsewhere");
}

TEST(NMHTTP, RedirectHandlerMayRunANestedRequest)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 302 Found\r\n\r\n<a href=\"/target\">here</a>"));
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\ntarget page"));
    TNMHTTP http;
    http.OnRedirect = [&](bool& handled)
    {
        http.Get(server.Url("/target"));
        handled = true;
    };
    http.Get(server.Url("/start"));
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "target page");
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST(NMHTTP, EndlessRedirectsEndAfterTwenty)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"));
    TNMHTTP http;
    EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/again")); }), "Too many redirects");
    EXPECT_EQ(server.ConnectionCount(), 1 + TNMHTTP::MaxRedirects);
    EXPECT_FALSE(http.IsConnected());
}

TEST(NMHTTP, UnauthorizedFiresTheEventOnceAfterDisconnecting)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\nno"));
    TNMHTTP http;
    int asked = 0;
    http.OnAuthenticationNeeded = [&](QObject* sender)
    {
        EXPECT_EQ(sender, &http);
        EXPECT_FALSE(http.IsConnected());
        ++asked;
    };
    http.Get(server.Url("/private"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(http.ReplyCode, 401);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(NMHTTP, AuthorizationNeedsUserAndPassword)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    TNMHTTP http;
    http.HeaderInfo.UserId = "anonymous";
    http.Get(server.Url("/1"));
    EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos);

    http.HeaderInfo.Password = "secret";
    http.Get(server.Url("/2"));
    EXPECT_NE(server.Received(1).find("\r\nAuthorization: Basic YW5vbnltb3VzOnNlY3JldA==\r\n"),
              std::string::npos);

    // A login longer than one encoder line of 45 bytes stays on one header line.
    http.HeaderInfo.UserId = "user-" + std::string(35, 'u');
    http.HeaderInfo.Password = "pass-" + std::string(35, 'p');
    http.Get(server.Url("/3"));
    const QByteArray expected =
        QByteArray::fromStdString(http.HeaderInfo.UserId + ":" + http.HeaderInfo.Password);
    EXPECT_NE(
        server.Received(2).find("\r\nAuthorization: Basic " + expected.toBase64().toStdString() + "\r\n"),
        std::string::npos);

    // A handler that sets its own Authorization replaces the client's line.
    http.OnAboutToSend = [&](QObject*) { http.HeaderList.SetHeaderValue("Authorization", "Basic bXk6b3du"); };
    http.Get(server.Url("/4"));
    const std::string request = server.Received(3);
    EXPECT_NE(request.find("\r\nAuthorization: Basic bXk6b3du\r\n"), std::string::npos);
    EXPECT_EQ(request.find("Authorization"), request.rfind("Authorization"));
}

TEST(NMHTTP, HeaderInfoValuesBecomeHeaders)
{
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    TNMHTTP http;
    http.HeaderInfo.LocalProgram = "Kestrow";
    http.HeaderInfo.LocalMailAddress = "robot@example.test";
    http.HeaderInfo.Referer = "http://example.test/list.html";
    http.Get(server.Url("/x"));
    EXPECT_EQ(server.Received(), "GET /x HTTP/1.1\r\n" + HostLine(server) + AcceptLines +
                                     "User-Agent: Kestrow\r\nFrom: robot@example.test\r\n"
                                     "Referer: http://example.test/list.html\r\n" +
                                     ContentType + "\r\n");
}

TEST(NMHTTP, EveryRequestKindSendsItsLines)
{
    ScriptedServer server;
    server.AddScript(Script().ExpectHeader().Pause(40).Send("HTTP/1.0 200 OK\r\n\r\n").Close());
    TNMHTTP http;
    const std::string url = server.Url("/r");
    http.Options(url);
    http.Head(url);
    http.Put(url, "put body");
    http.Patch(url, "patch");
    http.Copy(url, "/copy-to");
    http.Move(url, "/move-to");
    http.Delete(url);
    http.Link(url, "<a>; rel=x");
    http.Unlink(url, "<b>");
    http.Trace(url, "tr");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"OPTIONS /r HTTP/1.1", ""},
        {"HEAD /r HTTP/1.1", ""},
        {"PUT /r HTTP/1.1", "Content-Length: 8\r\n\r\nput body"},
        {"PATCH /r HTTP/1.1", "Content-Length: 5\r\n\r\npatch"},
        {"COPY /r HTTP/1.1", "URI-header: /copy-to\r\n\r\n"},
        {"MOVE /r HTTP/1.1", "URI-header: /move-to\r\n\r\n"},
        {"DELETE /r HTTP/1.1", ""},
        {"LINK /r HTTP/1.1", "Link: <a>; rel=x\r\nContent-Length: 0\r\n\r\n"},
        {"UNLINK /r HTTP/1.1", "Link: <b>\r\nContent-Length: 0\r\n\r\n"},
        {"TRACE /r HTTP/1.1", "Content-Length: 2\r\n\r\ntr"},
    };
    ASSERT_EQ(server.ConnectionCount(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const std::string request = server.Received(static_cast<int>(i));
        const std::string common = "\r\n" + HostLine(server) + AcceptLines + ContentType;
        const std::string tail = expected[i].second.empty() ? "\r\n" : expected[i].second;
        EXPECT_EQ(request, expected[i].first + common + tail);
    }
    EXPECT_EQ(http.SendData, "tr");
}

TEST(NMHTTP, LargeAndBinaryBodiesAreSentWhole)
{
    ScriptedServer server;
    server.AddScript(Script().ExpectHeader().ExpectBytes(40000).Send("HTTP/1.0 200 OK\r\n\r\n").Close());
    TNMHTTP http;
    http.DecodePostData = false;
    std::string body(40000, 'b');
    body[100] = '\0';
    http.Post(server.Url("/upload"), body);
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= body.size(); }));
    const std::string request = server.Received();
    EXPECT_NE(request.find("Content-Length: 40000\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
}

TEST(NMHTTP, FileModesWriteHeaderAndBodyToFiles)
{
    TempDir dir;
    std::string binary = "line\r\nzero\0byte\n";
    binary.push_back('\0');
    binary += std::string(70000, '\xff');
    ScriptedServer server;
    server.AddScript(
        Script()
            .ExpectHeader()
            .ExpectBytes(11)
            .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(binary.size()) + "\r\n\r\n" + binary)
            .Close());
    const std::string upload = dir.Write("upload.bin", "from a file");
    TNMHTTP http;
    http.InputFileMode = true;
    http.OutputFileMode = true;
    http.Body = dir.Path() + "body.bin";
    http.Header = dir.Path() + "head.txt";
    int packets = 0;
    http.OnPacketRecvd = [&](QObject*) { ++packets; };
    http.Post(server.Url("/f"), upload);
    EXPECT_EQ(dir.Read("body.bin"), binary);
    EXPECT_EQ(dir.Read("head.txt"),
              "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(binary.size()) + "\r\n\r\n");
    EXPECT_EQ(http.ReceivedCount, static_cast<std::int64_t>(binary.size()));
    EXPECT_GE(packets, 1);
    const std::string request = server.Received();
    EXPECT_NE(request.find("Content-Length: 11\r\n\r\nfrom a file"), std::string::npos);

    // Every request truncates the body file, a HEAD included.
    ScriptedServer headServer;
    headServer.AddScript(Reply("HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n"));
    http.OutputFileMode = false;
    http.Head(headServer.Url("/f"));
    EXPECT_TRUE(dir.Exists("body.bin"));
    EXPECT_EQ(dir.Read("body.bin"), "");
    EXPECT_EQ(http.ExpectedCount, 99);
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n");

    http.Body = dir.Path() + "missing/folder/body.bin";
    EXPECT_TRUE(MessageOf([&] { http.Get(headServer.Url("/f")); }).starts_with("Cannot create file"));
    EXPECT_FALSE(http.IsConnected());
}

TEST(NMHTTP, ServerThatClosesEarlyEndsTheCall)
{
    const std::vector<std::string> responses = {
        "",
        "HTTP/1.0 200",
        "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n",
        "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r",
    };
    for (const std::string& response : responses)
    {
        ScriptedServer server;
        server.AddScript(Reply(response));
        TNMHTTP http;
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/early")); }), "10054:Connection reset by peer")
            << response;
        EXPECT_FALSE(http.IsConnected());
    }
}

TEST(NMHTTP, EndlessHeaderLineIsRefused)
{
    ScriptedServer server;
    server.AddScript(
        Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(100000, 'x')).Stall());
    TNMHTTP http;
    EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/long")); }), "Line too long");
    EXPECT_FALSE(http.IsConnected());
}

TEST(NMHTTP, EndlessHeaderEndsAtItsBoundInLittleMemory)
{
    ScriptedServer server;
    server.AddScript(Script()
                         .ExpectHeader()
                         .Send("HTTP/1.0 200 OK\r\n")
                         .Flood("X-Filler: " + std::string(50, 'f') + "\r\n", 64u << 20)
                         .Close());
    TReceiveProbe http;
    // Every header line is reported, so every line is a look at the receive buffer.
    std::size_t peak = 0;
    http.ReportLevel = 8;
    http.OnStatus = [&](QObject*, const std::string&) { peak = std::max(peak, http.ReceiveFootprint()); };
    EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/endless")); }), "Header too long");
    EXPECT_FALSE(http.IsConnected());
    EXPECT_LE(http.Header.size(), 1u << 20);
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, 2 * (TPowersock::ReceiveBufferLimit + TPowersock::ChunkSize));
}

TEST(NMHTTP, ControlBytesInAddressesAndLoginsAreNeverSent)
{
    // An address: refused before connecting.
    for (const std::string path : {"/a\r\nX-Injected: 1", "/a\rX-Injected: 1", "/a\tb", "/a\x7f"})
    {
        ScriptedServer server;
        server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
        TNMHTTP http;
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url(path)); }), "Invalid URL");
        http.Proxy = "127.0.0.1";
        http.ProxyPort = server.Port();
        EXPECT_EQ(MessageOf([&] { http.Get("http://example.test" + path); }), "Invalid URL");
        EXPECT_EQ(server.ConnectionCount(), 0);
    }

    // A Location with a bare CR: the first request is answered, the second never made.
    ScriptedServer redirecting;
    redirecting.AddScript(Reply("HTTP/1.0 302 Found\r\nLocation: /next\rX-Injected: 1\r\n\r\n"));
    TNMHTTP http;
    EXPECT_EQ(MessageOf([&] { http.Get(redirecting.Url("/a")); }), "Invalid URL");
    EXPECT_EQ(redirecting.ConnectionCount(), 1);
    EXPECT_EQ(redirecting.Received(0),
              "GET /a HTTP/1.1\r\n" + HostLine(redirecting) + AcceptLines + ContentType + "\r\n");

    // A user name or a password: nothing of the request goes out.
    const std::vector<std::pair<std::string, std::string>> logins = {
        {"user\r\nX-Injected: 1", "pw"}, {"user", "p\nw"}, {"user", "pw\x7f"}};
    for (const auto& [user, password] : logins)
    {
        ScriptedServer server;
        server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
        TNMHTTP client;
        client.HeaderInfo.UserId = user;
        client.HeaderInfo.Password = password;
        EXPECT_EQ(MessageOf([&] { client.Get(server.Url("/a")); }), "Invalid URL");
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(WaitUntil([&] { return server.PeerClosed(); }));
        EXPECT_EQ(server.Received(), "");
    }
}

TEST(NMHTTP, LongAddressesAreSentWholeOrRefused)
{
    const std::string longPath = "/" + std::string(300, 'p') + ".zip";
    ScriptedServer server;
    server.AddScript(Reply("HTTP/1.0 302 Found\r\nLocation: " + longPath +
                           "\r\nSet-Cookie: " + std::string(400, 'c') + "\r\n\r\n"));
    server.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\n"));
    TNMHTTP http;
    http.Get(server.Url(longPath + "?first"));
    EXPECT_TRUE(server.Received(0).starts_with("GET " + longPath + "?first HTTP/1.1\r\n"));
    EXPECT_TRUE(server.Received(1).starts_with("GET " + longPath + " HTTP/1.1\r\n"));
    EXPECT_NE(server.Received(1).find("\r\nCookie: " + std::string(400, 'c') + "\r\n"), std::string::npos);

    // Too long for the request buffer: nothing is sent rather than a cut request.
    ScriptedServer quiet;
    quiet.AddScript(Script().Stall());
    EXPECT_EQ(MessageOf([&] { http.Get(quiet.Url("/" + std::string(20000, 'x'))); }), "URL too long");
    EXPECT_FALSE(http.IsConnected());
    // Once the server has seen the close, it has seen everything that was sent.
    EXPECT_TRUE(WaitUntil([&] { return quiet.PeerClosed(); }));
    EXPECT_EQ(quiet.Received(), "");
}

TEST(NMHTTP, AbortEndsEveryWaitOfARequest)
{
    TempDir dir;

    // While resolving.
    {
        TNMHTTP http;
        http.ReportLevel = 8;
        http.OnStatus = [&](QObject*, const std::string& status)
        {
            if (status == "Resolve Host")
                http.Abort();
        };
        EXPECT_EQ(MessageOf([&] { http.Get("http://localhost:1/"); }), "Host Lookup Canceled");
    }
    // While connecting.
    {
        SilentListener unanswered(1);
        TNMHTTP http;
        QTimer::singleShot(80, &http, [&] { http.Abort(); });
        EXPECT_EQ(MessageOf([&] { http.Get("http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/"); }),
                  "Connection Canceled");
    }
    // While sending a body nobody takes.
    {
        SilentListener neverReads;
        TNMHTTP http;
        http.DecodePostData = false;
        AbortAfterConnect(http);
        const std::string body(64 * 1024 * 1024, 'd');
        EXPECT_EQ(
            MessageOf([&]
                      { http.Post("http://127.0.0.1:" + std::to_string(neverReads.Port()) + "/", body); }),
            "Socket send aborted");
        EXPECT_FALSE(http.IsConnected());
    }
    // While reading the header of a server that says nothing.
    {
        ScriptedServer server;
        server.AddScript(Script().ExpectHeader().Stall());
        TNMHTTP http;
        AbortAfterConnect(http);
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/")); }), "Socket readln aborted");
        EXPECT_FALSE(http.IsConnected());
    }
    // While capturing the body into a file, from the progress handler.
    {
        ScriptedServer server;
        server.AddScript(Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\n\r\nsome").Stall());
        TNMHTTP http;
        http.InputFileMode = true;
        http.Body = dir.Path() + "aborted.bin";
        http.OnPacketRecvd = [&](QObject*) { http.Abort(); };
        AbortAfterConnect(http);
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/")); }), "Socket send aborted");
        EXPECT_FALSE(http.IsConnected());
    }
    // While capturing the body into memory.
    {
        ScriptedServer server;
        server.AddScript(Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\n\r\nsome").Stall());
        TNMHTTP http;
        AbortAfterConnect(http);
        EXPECT_EQ(MessageOf([&] { http.Get(server.Url("/")); }), "Socket capture aborted");

        // The next request starts clean.
        ScriptedServer next;
        next.AddScript(Reply("HTTP/1.0 200 OK\r\n\r\nfine"));
        http.Get(next.Url("/"));
        EXPECT_EQ(http.Body, "fine");
    }
}

TEST(NMHTTP, ProgressHandlerMayEndTheTransferOnceAllIsIn)
{
    ScriptedServer server;
    server.AddScript(
        Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345").Stall());
    TempDir dir;
    TNMHTTP http;
    http.InputFileMode = true;
    http.Body = dir.Path() + "five.bin";
    http.OnPacketRecvd = [&](QObject*)
    {
        if (http.ReceivedCount >= http.ExpectedCount)
            http.Disconnect();
    };
    // The server never closes; the handler ends the capture. Without it this would hang.
    http.Get(server.Url("/five"));
    EXPECT_EQ(dir.Read("five.bin"), "12345");
    EXPECT_EQ(http.ReplyCode, 200);
}

TEST(CmdTypeInfo, CoversTheTwelveKinds)
{
    EXPECT_EQ(CmdTypeInfo(CmdType::CmdGet)->keyword, "GET ");
    EXPECT_EQ(CmdTypeInfo(CmdType::CmdTrace)->keyword, "TRACE ");
    EXPECT_EQ(CmdTypeInfo(static_cast<CmdType>(12)), nullptr);
    EXPECT_EQ(CmdTypeInfo(static_cast<CmdType>(-1)), nullptr);
}
