#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include "auth/httpevents.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/pause.h"
#include "platform/prompt.h"
#include "platform/shell.h"
#include "net/unitencrypt.h"
#include "robot/downloadrun.h"
#include "robot/fetch.h"
#include "robot/runobserver.h"
#include "robot/runpreferences.h"
#include "scriptedftp.h"
#include "scriptedserver.h"
#include "settings/starttime.h"
#include "silentlistener.h"
#include "enginetest.h"
#include "tempdir.h"

namespace
{
using Script = ScriptedServer::Script;
using Connection = ScriptedServer::Connection;

constexpr auto npos = std::string::npos;

std::string Response(const std::string& body, const std::string& type = "application/octet-stream")
{
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A web site (or a proxy) on a scripted server: each request is answered by its target and the
// connection closed; unknown targets get a 404 page. Records "METHOD target" of every request.
class ScriptedSite
{
  public:
    explicit ScriptedSite(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
        : server(address)
    {
        server.AddScript(Script().ExpectHeader().Call([this](Connection& c) { Answer(c); }).Close());
    }

    void Page(const std::string& target, const std::string& html)
    {
        answers[target] = Response(html, "text/html");
    }
    void File(const std::string& target, const std::string& bytes) { answers[target] = Response(bytes); }
    // Any answer, status line and all.
    void Raw(const std::string& target, const std::string& answer) { answers[target] = answer; }
    std::string Url(const std::string& path) const { return server.Url(path); }
    int Port() const { return server.Port(); }

    ScriptedServer server;
    std::vector<std::string> Requests;
    // The header of every request, as sent.
    std::vector<std::string> Headers;

  private:
    void Answer(Connection& connection)
    {
        const std::string& received = connection.received;
        const std::size_t space = received.find(' ');
        const std::string method = received.substr(0, space);
        const std::string target = received.substr(space + 1, received.find(' ', space + 1) - space - 1);
        Requests.push_back(method + " " + target);
        Headers.push_back(received);
        const auto found = answers.find(target);
        std::string answer = found != answers.end()
                                 ? found->second
                                 : "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"
                                   "<html><head><title>404 Not Found</title></head></html>";
        if (method == "HEAD")
            answer = answer.substr(0, answer.find("\r\n\r\n") + 4);
        connection.socket->write(answer.data(), static_cast<qint64>(answer.size()));
        connection.socket->flush();
    }

    std::map<std::string, std::string> answers;
};

// Headers, part of the body, and then nothing more.
Script Stalling()
{
    return Script()
        .ExpectHeader()
        .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n")
        .Send(std::string(1000, 'x'))
        .Stall();
}

// A tenth of the announced body, then the end of the connection.
Script Short()
{
    return Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789").Close();
}

std::string Name(const ScriptedServer& server, const std::string& path)
{
    return "http---127.0.0.1-" + std::to_string(server.Port()) + "-" + path;
}

std::vector<std::string> FilesIn(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, error))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadRunEngine : public EngineTest
{
};
} // namespace

TEST_F(DownloadRunEngine, AFileThatAlwaysFailsIsTriedRetriesPlusOneTimesAndCountedOnce)
{
    for (const int retries : {0, 2})
    {
        SCOPED_TRACE("retries " + std::to_string(retries));
        ScriptedServer broken;
        broken.AddScript(Short());
        ScriptedSite site;
        site.Page("/index.html", "<a href=" + broken.Url("/broken.zip") + "><a href=fine.zip>");
        site.File("/fine.zip", "FINE");
        run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
        preferences.RetryLimit = retries;
        observer = RecordingObserver();
        prompts.Questions.clear();
        // The log is viewed when the question is answered Yes.
        const bool view = retries == 0;
        prompts.Answers = {view};
        Go();

        EXPECT_EQ(broken.ConnectionCount(), retries + 1);
        EXPECT_EQ(run.ErrorCount(), 1);
        EXPECT_EQ(observer.LinesWith("(Transfer incomplete: 10 of 100 bytes)"), 1);
        EXPECT_EQ(observer.LinesWith(Name(broken, "broken.zip")), 1) << "a retried file is logged once";
        EXPECT_EQ(home.Read("out/fine.zip"), "FINE");
        EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{"fine.zip", Name(site.server, "index.html")}))
            << "nothing is kept of the failed file";

        EXPECT_EQ(prompts.Questions,
                  std::vector<std::string>{"1 error occured.  Would you like to view the log?."});
        EXPECT_EQ(observer.ViewLogs, view ? 1 : 0);
        EXPECT_TRUE(observer.Showed(TIndicator::Error));
        EXPECT_EQ(observer.Indicators.back(), TIndicator::None);
        EXPECT_EQ(observer.LastStatus(), "All done.");
        std::filesystem::remove_all(Out());
    }
    // Every line the observer heard is in the log file too, each with its line end.
    std::string expected;
    for (const std::string& line : observer.Lines)
        expected += line + "\r\n";
    EXPECT_NE(LogFile().find(expected), npos);
}

TEST_F(DownloadRunEngine, SkipFileSkipUrlAndStopInEveryStepOfATransferOrAfterTheFileIsWhole)
{
    enum Action
    {
        SkipFile,
        SkipURL,
        Stop
    };
    enum When
    {
        // In the pause before the file: the file does not start.
        Pause,
        // While the connection is being made, the TLS handshake runs, the answer's header or its
        // body is awaited.
        Connect,
        Handshake,
        Header,
        Body,
        // Once the whole body is in, before the answer is taken: the file stands.
        Whole
    };
    const char* const actions[] = {"Skip File", "Skip URL", "Stop"};
    const char* const moments[] = {"in the pause before it", "while connecting",
                                   "in the TLS handshake",   "while the header is awaited",
                                   "while the body comes",   "once it is whole"};
    for (const When when : {Pause, Connect, Handshake, Header, Body, Whole})
        for (const Action action : {SkipFile, SkipURL, Stop})
        {
            SCOPED_TRACE(std::string(actions[action]) + " " + moments[when]);
            bool triggered = false;
            std::function<void()> trigger;
            const auto triggerNow = [&](Connection&) { trigger(); };
            ScriptedServer slow;
            // A connect to it is never answered.
            SilentListener unanswered(1);
            slow.AddScript(when == Whole       ? Script().ExpectHeader().Send(Response("WHOLE")).Stall()
                           : when == Handshake ? Script().ExpectBytes(1).Call(triggerNow).Stall()
                           : when == Header    ? Script().ExpectHeader().Call(triggerNow).Stall()
                                               : Stalling());
            const std::string port = std::to_string(when == Connect ? unanswered.Port() : slow.Port());
            const std::string scheme = when == Handshake ? "https" : "http";
            const std::string address = scheme + "://127.0.0.1:" + port + "/slow.zip";
            const std::string name = scheme + "---127.0.0.1-" + port + "-slow.zip";
            ScriptedSite site;
            site.Page("/index.html", "<a href=" + address + "><a href=next.zip>");
            site.File("/next.zip", "NEXT");
            site.Page("/other.html", "<a href=other.zip>");
            site.File("/other.zip", "OTHER");
            run.URLList.SetItems(
                {site.Url("/index.html") + "->" + Out(), site.Url("/other.html") + "->" + Out()});
            preferences.RetryLimit = 3;
            preferences.Simultaneous = 1;
            observer = RecordingObserver();
            std::size_t requestsAtTrigger = 0;
            const auto act = [&, action]
            {
                requestsAtTrigger = site.Requests.size();
                if (action == SkipFile)
                    run.RequestSkipFile();
                else if (action == SkipURL)
                    run.RequestSkipURL();
                else
                    run.RequestStop();
            };
            // As a button would, from the event loop; the answer to a question that was open while
            // the last bytes came reaches the run before the transfer has seen its end.
            trigger = [&]
            {
                triggered = true;
                if (when == Whole)
                    act();
                else
                    QTimer::singleShot(when == Connect ? 100 : 0, act);
            };
            if (when == Pause || when == Connect)
                observer.OnStatus = [&](const std::string& text)
                {
                    if (!triggered && text == address)
                        trigger();
                };
            else if (when == Body || when == Whole)
                observer.OnFileProgress = [&](std::int64_t received, std::int64_t expected)
                {
                    if (!triggered && received > 0 && expected == (when == Whole ? 5 : 1000000) &&
                        (when == Whole) == (received == expected))
                        trigger();
                };
            Go();

            ASSERT_TRUE(triggered);
            EXPECT_EQ(slow.ConnectionCount(), when == Pause || when == Connect ? 0 : 1)
                << "no further attempt";
            EXPECT_EQ(run.ErrorCount(), 0);
            const std::string path = Out() + name;
            // A file given up is logged so, unless it was whole; then it counts like any other.
            const bool givenUp = when != Whole;
            EXPECT_EQ(observer.Logged(path + " Skipped"), givenUp && action != Stop);
            EXPECT_EQ(observer.Logged(path + " Stopped"), givenUp && action == Stop);
            EXPECT_EQ(observer.LinesWith(" Skipped") + observer.LinesWith(" Stopped"), givenUp ? 1 : 0);
            EXPECT_EQ(home.Read("out/" + name), givenUp ? "" : "WHOLE");
            EXPECT_EQ(home.Exists("out/" + name), !givenUp) << "no partial file is left";
            for (const std::string& file : FilesIn(Out()))
                EXPECT_EQ(file.find("slow.zip."), npos) << file << ": nothing is kept to go on from";
            EXPECT_EQ(home.Read("out/next.zip"), action == SkipFile ? "NEXT" : "");
            EXPECT_EQ(home.Read("out/other.zip"), action == Stop ? "" : "OTHER");
            EXPECT_EQ(run.FilesDone(),
                      (givenUp ? 0u : 1u) + (action == SkipFile ? 1u : 0u) + (action == Stop ? 0u : 1u));
            if (action == Stop)
            {
                EXPECT_EQ(site.Requests.size(), requestsAtTrigger) << "nothing is asked for after Stop";
            }
            EXPECT_FALSE(run.WatchdogFired());
            EXPECT_EQ(observer.LastStatus(), action == Stop ? "Cancelled." : "All done.");
            EXPECT_FALSE(run.Running());
            EXPECT_FALSE(run.RunActive());
            std::filesystem::remove_all(Out());
        }
}

TEST_F(DownloadRunEngine, TheWatchdogEndsAStalledTransferButNotASlowOne)
{
    // A fifth of a second without data ends a transfer.
    preferences.TimeOutSeconds = 20;
    preferences.RetryLimit = 1;
    ScriptedServer stalled;
    stalled.AddScript(Stalling());
    // Each piece comes within the time-out, the whole takes longer than it.
    ScriptedServer trickling;
    Script trickle;
    trickle.ExpectHeader().Send("HTTP/1.0 200 OK\r\nContent-Length: 80\r\n\r\n");
    for (int piece = 0; piece < 8; ++piece)
        trickle.Pause(30).Send(std::string(10, static_cast<char>('a' + piece)));
    trickling.AddScript(trickle.Close());
    ScriptedSite site;
    site.Page("/index.html",
              "<a href=" + stalled.Url("/stalled.zip") + "><a href=" + trickling.Url("/slow.zip") + ">");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    Go();

    EXPECT_EQ(stalled.ConnectionCount(), 2);
    EXPECT_EQ(run.ErrorCount(), 1);
    EXPECT_EQ(observer.LinesWith("("), 1) << "one error line for both attempts";
    EXPECT_FALSE(home.Exists("out/" + Name(stalled, "stalled.zip")));
    EXPECT_EQ(trickling.ConnectionCount(), 1);
    EXPECT_EQ(home.Read("out/" + Name(trickling, "slow.zip")).size(), 80u);
}

TEST_F(DownloadRunEngine, HostileServersCostOnlyTheirOwnFile)
{
    // More than it announced, on a connection it keeps open.
    ScriptedServer overlong;
    overlong.AddScript(Script()
                           .ExpectHeader()
                           .Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(1000, 'y'))
                           .Stall());
    // A body without announced length that a reset cuts off.
    ScriptedServer resetting;
    resetting.AddScript(
        Script().ExpectHeader().Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'r')).Pause(50).Reset());
    ScriptedSite site;
    site.Page("/index.html", "<a href=" + overlong.Url("/overlong.zip") +
                                 "><a href=" + resetting.Url("/reset.zip") + "><a href=fine.zip>");
    site.File("/fine.zip", "FINE");
    // And the log lives on a full disk.
    std::filesystem::create_symlink("/dev/full", home.Path() + "KestrowLog.txt");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    prompts.Answers = {false};
    Go();

    EXPECT_EQ(home.Read("out/" + Name(overlong, "overlong.zip")), std::string(10, 'y'));
    EXPECT_EQ(observer.LinesWith("(10054:Connection reset by peer)"), 1);
    EXPECT_FALSE(home.Exists("out/" + Name(resetting, "reset.zip")));
    EXPECT_EQ(home.Read("out/fine.zip"), "FINE");
    EXPECT_EQ(run.ErrorCount(), 1);
    EXPECT_EQ(observer.LinesWith("Cannot write file \"" + home.Path() +
                                 "KestrowLog.txt\". No space left on device"),
              1);
}

TEST_F(DownloadRunEngine, FailedPagesAndFilesAreCountedAndAnnouncedAtTheEnd)
{
    for (const TLogLevel level : {TLogLevel::Files, TLogLevel::None})
    {
        SCOPED_TRACE("log level " + std::to_string(static_cast<int>(level)));
        ScriptedServer refusing;
        refusing.AddScript(Script().ExpectHeader().Reset());
        ScriptedServer broken;
        broken.AddScript(Short());
        ScriptedSite site;
        site.Page("/index.html", "<a href=" + broken.Url("/broken.zip") + "><a href=gone.zip><a href=a.zip>");
        site.Page("/gone.zip", "<html><head><title>Error 404: gone</title></head></html>");
        site.File("/a.zip", "A");
        const std::string refusedPage = refusing.Url("/index.html");
        run.URLList.SetItems(
            {refusedPage + "->" + Out(), site.Url("/nowhere.html"), site.Url("/index.html") + "->" + Out()});
        preferences.Level = level;
        observer = RecordingObserver();
        prompts.Questions.clear();
        prompts.Messages.clear();
        std::filesystem::remove(home.Path() + "KestrowLog.txt");
        Go();

        // The refused page, the entry without an output directory and the short file; a page
        // that calls itself an error in the place of a file is no error.
        EXPECT_EQ(run.ErrorCount(), 3);
        EXPECT_EQ(home.Read("out/a.zip"), "A");
        EXPECT_FALSE(home.Exists("out/gone.zip"));
        EXPECT_TRUE(observer.Showed(TIndicator::Error));
        if (level == TLogLevel::None)
        {
            EXPECT_TRUE(observer.Lines.empty());
            EXPECT_EQ(LogFile(), "");
            EXPECT_TRUE(prompts.Questions.empty());
            EXPECT_EQ(prompts.Messages, std::vector<std::string>{"3 errors occured and were not logged."});
        }
        else
        {
            ASSERT_EQ(observer.LinesWith("Failed to download page "), 2);
            EXPECT_EQ(observer.LinesWith("Failed to download page " + refusedPage + " ("), 1);
            EXPECT_TRUE(observer.Logged("Failed to download page " + site.Url("/nowhere.html") +
                                        " (Unable to create directory)"));
            EXPECT_TRUE(observer.Logged("(Transfer incomplete: 10 of 100 bytes)"));
            EXPECT_TRUE(observer.Logged("ERROR 404: GONE"));
            EXPECT_EQ(prompts.Questions,
                      std::vector<std::string>{"3 errors occured.  Would you like to view the log?."});
            EXPECT_TRUE(prompts.Messages.empty());
            EXPECT_EQ(observer.ViewLogs, 0);
        }
        std::filesystem::remove_all(Out());
    }
}

TEST_F(DownloadRunEngine, AtLevelThreeEachAnswersCodeStandsOnceUnderWhatItAnswers)
{
    ScriptedSite site;
    site.Page("/index.html", "<a href=had.zip><a href=gone.zip>");
    site.Page("/other.html", "<a href=b.zip>");
    site.File("/b.zip", "B");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out(), site.Url("/other.html") + "->" + Out()});
    home.Write("out/had.zip", "kept");
    preferences.Level = TLogLevel::HttpCodes;
    Go();

    // A file that is not fetched has no code; a 404 is not repeated under the next page; nothing
    // stands before the first page or after the closing rule.
    std::vector<std::string> lines = observer.Lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().starts_with("Download started ")) << lines.front();
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("Download completed ")) << lines[lines.size() - 2];
    lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Processing URL " + site.Url("/index.html"), "200:OK",
                                               Out() + "had.zip (File exists. Skipped.)", Out() + "gone.zip",
                                               "404:Not Found", "404 NOT FOUND", "",
                                               "Processing URL " + site.Url("/other.html"), "200:OK",
                                               Out() + "b.zip", "200:OK"}));
    EXPECT_EQ(observer.Lines.back(), std::string(57, '='));
}

TEST_F(DownloadRunEngine, NamesThatAreNoUtf8StayBytesAndGoPercentEncodedInRequests)
{
    ScriptedSite site;
    site.Page("/caf%E9.html", "<a href=\"caf\xe9 cr\xe8me.zip\">");
    site.File("/caf%E9%20cr%E8me.zip", "CREME");
    const std::string out = Out() + "caf\xe9/";
    run.URLList.SetItems({site.Url("/caf\xe9.html") + "->" + out});
    Go();
    EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
    EXPECT_EQ(home.Read("out/caf\xe9/caf\xe9 cr\xe8me.zip"), "CREME");
    EXPECT_TRUE(home.Exists("out/caf\xe9/" + Name(site.server, "caf\xe9.html")));
    EXPECT_EQ(site.Requests, (std::vector<std::string>{"GET /caf%E9.html", "GET /caf%E9%20cr%E8me.zip"}));
}

TEST_F(DownloadRunEngine, ATestRunFetchesPagesOnlyAndCountsAndPrintsEveryFile)
{
    ScriptedSite site;
    site.Page("/index.html", "<a href=a.zip><a href=sub/b.zip>");
    site.File("/a.zip", "A");
    site.File("/sub/b.zip", "B");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.PrintOn = true;
    Go(true);

    EXPECT_EQ(site.Requests, (std::vector<std::string>{"GET /index.html"}));
    EXPECT_EQ(FilesIn(Out()), std::vector<std::string>{Name(site.server, "index.html")});
    EXPECT_EQ(run.FilesDone(), 2u);
    EXPECT_EQ(run.BytesDone(), 0);
    EXPECT_EQ(observer.LastStatistics.rfind("0 downloaded in 2 files @ ", 0), 0u) << observer.LastStatistics;
    EXPECT_TRUE(observer.Logged(Out() + "a.zip"));
    EXPECT_TRUE(observer.Logged(Out() + "sub/b.zip"));
    EXPECT_EQ(shell.Printed, (std::vector<std::string>{Out() + "a.zip", Out() + "sub/b.zip"}));
    EXPECT_EQ(run.ErrorCount(), 0);
    // Each file's status names its address as it would be fetched, port and all.
    for (const char* file : {"/a.zip", "/sub/b.zip"})
        EXPECT_NE(std::find(observer.Status.begin(), observer.Status.end(), site.Url(file)),
                  observer.Status.end())
            << file;
}

TEST_F(DownloadRunEngine, APatentDocumentEndsAtTheFirstPageThatIsNoDocument)
{
    // Every request goes to the proxy, which answers for the patent server.
    ScriptedSite proxy;
    const std::string query =
        "http://worldwide.espacenet.com/dips/bns.pdf?CY=ep&LG=en&DB=epd&PN=EP1234567&ID=EP+++"
        "1234567A1+I+&PG=";
    proxy.Page("http://www.corvane.com/", "<html><title>Home</title></html>");
    proxy.File(query + "1", "%PDF-1.4 page one");
    proxy.File(query + "2", "%PDF-1.4 page two");
    proxy.Page(query + "3", "<HTML><HEAD><TITLE>Document not found</TITLE></HEAD></HTML>");
    proxy.File(query + "4", "%PDF-1.4 page four");
    preferences.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    run.URLList.SetItems({"patent://EP1234567A1->" + Out()});
    Go();

    EXPECT_EQ(proxy.Requests, (std::vector<std::string>{"HEAD http://www.corvane.com/", "GET " + query + "1",
                                                        "GET " + query + "2", "GET " + query + "3"}));
    EXPECT_EQ(home.Read("out/EP1234567A1_P001.pdf"), "%PDF-1.4 page one");
    EXPECT_EQ(home.Read("out/EP1234567A1_P002.pdf"), "%PDF-1.4 page two");
    EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{"EP1234567A1_P001.pdf", "EP1234567A1_P002.pdf",
                                                        "patent---EP1234567A1"}))
        << "the page that is no document is not kept";
    EXPECT_EQ(run.ErrorCount(), 0);
    EXPECT_EQ(observer.LastStatus(), "All done.");
}

TEST_F(DownloadRunEngine, AScheduledStartWaitsForItsTimeAndStopEndsTheWait)
{
    ScriptedSite site;
    site.Page("/index.html", "<a href=a.zip>");
    site.File("/a.zip", "A");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.StartAtOn = true;
    preferences.StartAtText = StartTimeText(QTime(3, 15));
    preferences.After = TAfterDownload::Close;
    const QDateTime startAt(QDate(2026, 12, 7), QTime(3, 15));
    {
        platform::ScriptedClock clock(startAt.addSecs(-180), 20000);
        std::vector<bool> runningWhileWaiting;
        int connectionsWhileWaiting = 0;
        QDateTime waitEnded;
        observer.OnIndicator = [&](TIndicator kind)
        {
            if (kind == TIndicator::Timer)
            {
                runningWhileWaiting.push_back(run.Running());
                connectionsWhileWaiting += site.server.ConnectionCount();
            }
            else if (kind == TIndicator::OK && !runningWhileWaiting.empty() && !waitEnded.isValid())
                waitEnded = clock.Time;
        };
        Go();

        EXPECT_GE(runningWhileWaiting.size(), 3u);
        EXPECT_EQ(runningWhileWaiting, std::vector<bool>(runningWhileWaiting.size(), true));
        EXPECT_EQ(connectionsWhileWaiting, 0);
        // The clock moves on with every reading; the wait ends within the minute of the start.
        EXPECT_GE(waitEnded, startAt);
        EXPECT_LT(waitEnded, startAt.addSecs(60));
        int waiting = 0;
        for (const std::string& text : observer.Status)
            if (text.find(" Waiting until ") != npos)
            {
                ++waiting;
                EXPECT_TRUE(text.ends_with(" Waiting until " + preferences.StartAtText)) << text;
            }
        EXPECT_EQ(waiting, static_cast<int>(runningWhileWaiting.size()));
        EXPECT_NE(std::find(observer.Captions.begin(), observer.Captions.end(), "Kestrow ZZzz.."),
                  observer.Captions.end());
        EXPECT_EQ(observer.Captions.back(), "");
        EXPECT_EQ(home.Read("out/a.zip"), "A");
        EXPECT_EQ(observer.CloseRequests, 1);
    }

    // Stop during the wait (for a time later today, and for one already past, which is
    // tomorrow's), and Stop before the wait has even begun: nothing is fetched, the log says so,
    // and the program is not closed.
    struct Case
    {
        const char* name;
        QTime now;
        bool inTheWait;
        std::string waiting;
    };
    for (const Case& c :
         {Case{"stopped in the wait", QTime(3, 1), true, "Waiting until " + preferences.StartAtText},
          Case{"stopped in a wait for tomorrow", QTime(3, 20), true,
               "Waiting until " + preferences.StartAtText + " tomorrow"},
          Case{"stopped at the start", QTime(3, 1), false, ""}})
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Out());
        std::filesystem::remove(home.Path() + "KestrowLog.txt");
        const int connectionsBefore = site.server.ConnectionCount();
        platform::ScriptedClock clock(QDateTime(QDate(2026, 12, 7), c.now), 0);
        observer = RecordingObserver();
        // One Stop, as a button gives it; a later one would reach the next case's run.
        bool stopGiven = false;
        auto stop = [&]
        {
            if (!std::exchange(stopGiven, true))
                QTimer::singleShot(0, [&] { run.RequestStop(); });
        };
        if (c.inTheWait)
            observer.OnCaption = [&](const std::string& text)
            {
                if (text == "Kestrow ZZzz..")
                    stop();
            };
        else
            observer.OnRunStarted = stop;
        Go();

        EXPECT_EQ(site.server.ConnectionCount(), connectionsBefore);
        EXPECT_FALSE(home.Exists("out"));
        EXPECT_EQ(observer.LastStatus(), "Cancelled.");
        EXPECT_EQ(observer.CloseRequests, 0);
        if (c.inTheWait)
        {
            EXPECT_TRUE(observer.Showed(StartTimeText(c.now) + " " + c.waiting));
        }
        const std::string log = LogFile();
        EXPECT_EQ(log.rfind(c.inTheWait ? c.waiting + "\r\nDownload started " : "Download started ", 0), 0u)
            << log;
        EXPECT_NE(log.find("0 downloaded in 0 files\r\n"), npos) << log;
        EXPECT_FALSE(run.Running());
    }
}

TEST_F(DownloadRunEngine, ThePreviewOfAnFtpFolderUsesPassiveModeWhenItIsChosen)
{
    ScriptedServer ftp;
    auto data = std::make_shared<PassivePort>();
    Script script;
    FtpInBinaryType(script)
        .ExpectLine()
        .Call(OfferPassive(data, "229 Entering Extended Passive Mode (|||{port}|)\r\n"))
        .ExpectLine()
        .Send("150 Here it comes.\r\n")
        .Call(ServePassiveData(data, DataPlan("type=file; a.zip\r\ntype=dir; sub\r\n")))
        .ExpectLine()
        .Send("221 Goodbye.\r\n")
        .Close();
    ftp.AddScript(script);
    preferences.Passive = true;
    run.PreviewEntry("ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/->" + Out());
    EXPECT_EQ(run.FileList.Items(), (std::vector<std::string>{"a.zip"}));
    EXPECT_NE(ftp.Received().find("TYPE I\r\nEPSV\r\nMLSD\r\n"), npos) << ftp.Received();
}

TEST_F(DownloadRunEngine, StopDuringAnFtpTransferAlwaysCompletes)
{
    // The server refuses the goodbye, or hangs up on it.
    for (const bool refuses : {true, false})
    {
        SCOPED_TRACE(refuses ? "QUIT refused" : "closed on QUIT");
        auto commands = [](Script& script, const std::string& size)
        {
            FtpInBinaryType(script)
                .ExpectLine()
                .Send("213 20261201120000\r\n")
                .ExpectLine()
                .Send("200 PORT ok\r\n")
                .ExpectLine()
                .Send("150 Opening BINARY mode data connection for big.zip (" + size + " bytes).\r\n");
        };
        ScriptedServer ftp;
        Script stalled;
        commands(stalled, "100000");
        DataPlan part(std::string(100000, 'n'));
        part.stallAfter = 20000;
        stalled.Call(ServeData(part)).Expect("QUIT\r\n");
        if (refuses)
            stalled.Send("426 Connection closed; transfer aborted.\r\n").Stall();
        else
            stalled.Close();
        ftp.AddScript(stalled);
        Script complete;
        commands(complete, "3");
        complete.Call(ServeData(DataPlan("NEW"))).ExpectLine().Send("221 Goodbye.\r\n").Close();
        ftp.AddScript(complete);

        ScriptedSite site;
        site.Page("/index.html", "<a href=ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/big.zip>");
        run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
        preferences.OverwriteOn = true;
        preferences.RetryLimit = 2;
        home.Write("out/pub/big.zip", "OLD");
        observer = RecordingObserver();
        bool triggered = false;
        bool returned = false;
        bool raised = false;
        bool runningAfterStop = true;
        bool stateChanged = false;
        // Once part of the file is in.
        observer.OnFileProgress = [&](std::int64_t received, std::int64_t expected)
        {
            if (triggered || received == 0 || expected != 100000)
                return;
            triggered = true;
            QTimer::singleShot(0,
                               [&]
                               {
                                   const int before = observer.StateChanges;
                                   try
                                   {
                                       run.RequestStop();
                                   }
                                   catch (...)
                                   {
                                       raised = true;
                                   }
                                   returned = true;
                                   runningAfterStop = run.Running();
                                   stateChanged = observer.StateChanges > before;
                               });
        };
        Go();

        ASSERT_TRUE(triggered);
        EXPECT_TRUE(returned);
        EXPECT_FALSE(raised);
        EXPECT_FALSE(runningAfterStop);
        EXPECT_TRUE(stateChanged);
        EXPECT_NE(ftp.Received(0).find("\r\nQUIT\r\n"), npos) << ftp.Received(0);
        EXPECT_EQ(observer.LastStatus(), "Cancelled.");
        EXPECT_EQ(home.Read("out/pub/big.zip"), "OLD");
        EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{Name(site.server, "index.html"), "pub/big.zip"}));
        EXPECT_EQ(run.ErrorCount(), 0);
        EXPECT_FALSE(run.RunActive());

        // The next run logs in afresh and brings the file.
        observer = RecordingObserver();
        Go();
        EXPECT_EQ(ftp.ConnectionCount(), 2);
        EXPECT_EQ(home.Read("out/pub/big.zip"), "NEW");
        EXPECT_EQ(run.ErrorCount(), 0);
        EXPECT_EQ(observer.LastStatus(), "All done.");
        std::filesystem::remove_all(Out());
    }
}

TEST_F(DownloadRunEngine, AnFtpControlConnectionThatDiedBetweenFilesIsOpenedAgainOnce)
{
    // The server hangs up when the next command comes, or answers it with 421 and goes.
    for (const bool notice : {false, true})
    {
        SCOPED_TRACE(notice);
        const auto transfer = [](Script& script, const std::string& payload) -> Script&
        {
            return script.ExpectLine()
                .Send("213 20261201120000\r\n")
                .ExpectLine()
                .Send("200 PORT ok\r\n")
                .ExpectLine()
                .Send("150 Opening BINARY mode data connection.\r\n")
                .Call(ServeData(DataPlan(payload)));
        };
        ScriptedServer ftp;
        Script first;
        transfer(FtpInBinaryType(first), "ONE");
        first.ExpectLine();
        if (notice)
            first.Send("421 Timeout.\r\n");
        ftp.AddScript(first.Close());
        Script second;
        transfer(FtpInBinaryType(second), "TWO").ExpectLine().Send("221 Goodbye.\r\n").Close();
        ftp.AddScript(second);

        ScriptedSite site;
        const std::string server = "ftp://127.0.0.1:" + std::to_string(ftp.Port());
        site.Page("/index.html", "<a href=" + server + "/pub/one.zip><a href=" + server + "/pub/two.zip>");
        run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
        preferences.Pause = 0;
        preferences.RetryLimit = 0;
        observer = RecordingObserver();
        Go();

        EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
        EXPECT_EQ(home.Read("out/pub/one.zip") + home.Read("out/pub/two.zip"), "ONETWO");
        EXPECT_EQ(ftp.ConnectionCount(), 2);
        EXPECT_NE(ftp.Received(1).find("\r\nRETR two.zip\r\n"), npos) << ftp.Received(1);
        std::filesystem::remove_all(Out());
    }
}

TEST_F(DownloadRunEngine, WhatIsChangedDuringARunCountsFromTheNextRun)
{
    ScriptedSite site;
    site.Page("/first.html", "<a href=missing.zip>");
    site.Raw("/missing.zip", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\ncut");
    site.Page("/second.html", "<a href=b.zip><a href=c.txt>");
    site.File("/b.zip", "B");
    site.File("/c.txt", "C");
    run.URLList.SetItems({site.Url("/first.html") + "->" + Out(), site.Url("/second.html") + "->" + Out()});
    preferences.RetryLimit = 1;
    // Once the run is under way, the user edits the list and the preferences.
    bool changed = false;
    observer.OnStatus = [&](const std::string&)
    {
        if (changed || !run.Running())
            return;
        changed = true;
        run.URLList.SetItems({site.Url("/other.html") + "->" + Out()});
        preferences.RetryLimit = 5;
        preferences.Filter = ".txt";
    };
    Go();

    ASSERT_TRUE(changed);
    EXPECT_EQ(std::count(site.Requests.begin(), site.Requests.end(), "GET /missing.zip"), 2);
    EXPECT_EQ(home.Read("out/b.zip"), "B");
    EXPECT_FALSE(home.Exists("out/c.txt"));
    EXPECT_EQ(std::count(site.Requests.begin(), site.Requests.end(), "GET /other.html"), 0);

    // The next run takes them.
    observer.OnStatus = nullptr;
    site.Page("/other.html", "<a href=c.txt>");
    Go();
    EXPECT_EQ(home.Read("out/c.txt"), "C");
}

TEST_F(DownloadRunEngine, ALoginARedirectAndAProxyLoginAreTakenAnswerByAnswer)
{
    // The server's answers come through a proxy of the test's, one request a connection.
    ScriptedServer proxy;
    for (const std::string reply : {
             "HTTP/1.0 200 OK\r\n\r\n", // the page's probe
             "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<a href=a.zip>",
             "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"site\"\r\n\r\n",
             "HTTP/1.0 302 Found\r\nLocation: /b.zip\r\n\r\n",
             "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n",
             "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nB",
         })
        proxy.AddScript(Script().ExpectHeader().Send(reply).Close());
    preferences.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    prompts.LoginAnswers = {platform::LoginAnswer{"me", "site"}, platform::LoginAnswer{"me", "proxy"}};
    run.URLList.SetItems({"http://site.test/list.html->" + Out()});
    Go();

    EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
    EXPECT_EQ(home.Read("out/a.zip"), "B");
    ASSERT_EQ(prompts.LoginQuestions.size(), 2u);
    EXPECT_EQ(prompts.LoginQuestions[0].Caption, "Web site login");
    EXPECT_EQ(prompts.LoginQuestions[1].Caption, "Proxy server login");
    ASSERT_EQ(proxy.ConnectionCount(), 6);
    const std::string site = "\r\nAuthorization: Basic " + EncodeBase64("me:site") + "\r\n";
    const std::string login = "\r\nProxy-authorization: Basic " + EncodeBase64("me:proxy") + "\r\n";
    EXPECT_TRUE(proxy.Received(2).starts_with("GET http://site.test/a.zip ")) << proxy.Received(2);
    EXPECT_NE(proxy.Received(3).find(site), npos) << proxy.Received(3);
    EXPECT_TRUE(proxy.Received(4).starts_with("GET http://site.test/b.zip ")) << proxy.Received(4);
    EXPECT_NE(proxy.Received(5).find(site), npos) << proxy.Received(5);
    EXPECT_NE(proxy.Received(5).find(login), npos) << proxy.Received(5);
}

TEST_F(DownloadRunEngine, AFileFollowsItsRedirectAndOneThatLeadsNowhereFailsItsFile)
{
    ScriptedSite site;
    site.Page("/index.html", "<a href=odd.zip><a href=fine.zip>");
    site.Raw("/odd.zip", "HTTP/1.0 301 Moved\r\n\r\n<a href=http://127.0.0.1:80x/index.html>");
    site.Raw("/fine.zip", "HTTP/1.0 301 Moved\r\nLocation: /real/fine.zip\r\n\r\n");
    site.File("/real/fine.zip", "FINE");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.Level = TLogLevel::URLs;
    Go();

    EXPECT_EQ(home.Read("out/fine.zip"), "FINE");
    EXPECT_FALSE(home.Exists("out/odd.zip"));
    EXPECT_EQ(observer.LinesWith("Redirect:Failed...("), 1);
    EXPECT_EQ(run.ErrorCount(), 1);
}

TEST_F(DownloadRunEngine, PlantedLinksLeadNowhere)
{
    ScriptedSite site;
    site.Page("/index.html", "<a href=sub/a.zip><a href=b.zip><a href=c.zip>");
    site.File("/sub/a.zip", "A");
    site.File("/b.zip", "B");
    site.File("/c.zip", "C");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.OverwriteOn = true;
    const std::string elsewhere = home.Path() + "elsewhere/";
    home.Write("elsewhere/victim.html", "VICTIM PAGE");
    home.Write("elsewhere/victim.zip", "VICTIM FILE");
    std::filesystem::create_directories(Out());
    // The page's own name, a folder below the output directory and a file's name, all links.
    std::filesystem::create_symlink(elsewhere + "victim.html", Out() + Name(site.server, "index.html"));
    std::filesystem::create_symlink(elsewhere, Out() + "sub");
    std::filesystem::create_symlink(elsewhere + "victim.zip", Out() + "b.zip");
    Go();

    EXPECT_EQ(home.Read("elsewhere/victim.html"), "VICTIM PAGE");
    EXPECT_EQ(home.Read("elsewhere/victim.zip"), "VICTIM FILE");
    EXPECT_FALSE(home.Exists("elsewhere/a.zip"));
    EXPECT_FALSE(std::filesystem::is_symlink(Out() + Name(site.server, "index.html")))
        << "the page takes its name in one step, replacing the link";
    EXPECT_EQ(home.Read("out/c.zip"), "C") << "the links of the page were read";
    EXPECT_TRUE(observer.Logged("(Invalid file " + Out() + "sub/a.zip)"));
    EXPECT_TRUE(observer.Logged("(Invalid file " + Out() + "b.zip)"));
    EXPECT_EQ(run.ErrorCount(), 2);
    EXPECT_EQ(std::count(site.Requests.begin(), site.Requests.end(), "GET /sub/a.zip"), 0) << "no retry";
}

TEST_F(DownloadRunEngine, RedirectedPagesListTheirFilesFromWhereTheyEndedAndErrorAnswersFailThePage)
{
    ScriptedSite site;
    // A folder asked for without its "/": moved, by a page without a link.
    site.Raw("/dir", "HTTP/1.0 301 Moved Permanently\r\nLocation: " + site.Url("/dir/") +
                         "\r\nContent-Type: text/html\r\n\r\n<html><body>Moved</body></html>");
    site.Page("/dir/", "<a href=a.zip><a href=sub/b.zip>");
    site.File("/dir/a.zip", "A");
    site.File("/dir/sub/b.zip", "B");
    site.Raw("/self.html", "HTTP/1.0 302 Found\r\nContent-Type: text/html\r\n\r\n"
                           "<a href=/self.html>again</a> <a href=trap.zip>");
    site.Raw("/gone.html", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<a href=trap.zip>");
    site.Page("/last.html", "<a href=c.zip>");
    site.File("/c.zip", "C");
    run.URLList.SetItems({site.Url("/dir") + "->" + Out(), site.Url("/self.html") + "->" + Out(),
                          site.Url("/gone.html") + "->" + Out(), site.Url("/last.html") + "->" + Out()});
    prompts.Answers = {false};
    Go();

    EXPECT_EQ(home.Read("out/a.zip"), "A");
    EXPECT_EQ(home.Read("out/sub/b.zip"), "B");
    EXPECT_EQ(home.Read("out/c.zip"), "C");
    EXPECT_NE(std::find(site.Requests.begin(), site.Requests.end(), "GET /dir/sub/b.zip"),
              site.Requests.end());
    for (const std::string& request : site.Requests)
        EXPECT_EQ(request.find("trap.zip"), npos) << "a page that is no list is not scanned";
    EXPECT_TRUE(home.Exists("out/" + Name(site.server, "dir"))) << "the page file keeps its name";
    EXPECT_FALSE(home.Exists("out/" + Name(site.server, "gone.html"))) << "an error page is not kept";
    EXPECT_EQ(std::count(site.Requests.begin(), site.Requests.end(), "GET /self.html"),
              1 + TFetch::MaxRedirects);
    EXPECT_TRUE(observer.Logged("Redirect:Failed...(Too many redirects)"));
    EXPECT_TRUE(
        observer.Logged("Failed to download page " + site.Url("/self.html") + " (Too many redirects)"));
    EXPECT_TRUE(observer.Logged("Failed to download page " + site.Url("/gone.html") + " (404:Not Found)"));
    EXPECT_EQ(observer.LinesWith("Failed to download page "), 2);
    EXPECT_EQ(run.ErrorCount(), 2);
    EXPECT_EQ(observer.LastStatus(), "All done.");
}

TEST_F(DownloadRunEngine, IPv6AddressesServeAsEntriesLinksRedirectsAndTheProxy)
{
    // A proxy on ::1 answers for a site of IPv6 literals that need not exist.
    ScriptedSite proxy{QHostAddress(QHostAddress::LocalHostIPv6)};
    if (!proxy.server.Listening())
        GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    const std::string site = "http://[2001:db8::1]:8080";
    proxy.Raw(site + "/dir/list.html",
              "HTTP/1.0 302 Found\r\nLocation: /moved/list.html\r\nContent-Type: text/html\r\n\r\n");
    proxy.Page(site + "/moved/list.html", "<a href=a.zip><a href=\"http://[2001:db8::2]/b.zip\">");
    proxy.File(site + "/moved/a.zip", "A");
    proxy.File("http://[2001:db8::2]/b.zip", "B");
    preferences.Proxy = "[::1]:" + std::to_string(proxy.Port());
    run.URLList.SetItems({site + "/dir/list.html->" + Out()});
    Go();

    EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
    // Brackets are harmless in a name; the colons are not kept.
    EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{"a.zip", "http---[2001-db8--1]-8080-dir-list.html",
                                                        "http---[2001-db8--2]-b.zip"}));
    EXPECT_EQ(home.Read("out/a.zip"), "A");
    EXPECT_EQ(home.Read("out/http---[2001-db8--2]-b.zip"), "B");
    ASSERT_EQ(proxy.Headers.size(), proxy.Requests.size());
    for (std::size_t i = 0; i < proxy.Requests.size(); ++i)
    {
        const bool first = proxy.Requests[i].find("2001:db8::1") != npos;
        EXPECT_NE(
            proxy.Headers[i].find(first ? "\r\nHost: [2001:db8::1]:8080\r\n" : "\r\nHost: [2001:db8::2]\r\n"),
            npos)
            << proxy.Headers[i];
    }
    EXPECT_NE(std::find(proxy.Requests.begin(), proxy.Requests.end(), "GET " + site + "/moved/a.zip"),
              proxy.Requests.end());
}

TEST_F(DownloadRunEngine, AnswersWithoutABodyFailTheirFileWithTheirCodeAtOnce)
{
    // Both servers keep the connection open after their answer.
    ScriptedServer noContent;
    noContent.AddScript(
        Script().ExpectHeader().Send("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello").Stall());
    ScriptedServer notModified;
    notModified.AddScript(Script()
                              .ExpectHeader()
                              .Send("HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere.zip\r\n\r\n")
                              .Stall());
    ScriptedSite site;
    site.Page("/index.html", "<a href=" + noContent.Url("/a.zip") + "><a href=" + notModified.Url("/b.zip") +
                                 "><a href=c.zip>");
    site.File("/c.zip", "C");
    preferences.RetryLimit = 2;
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    Go();

    EXPECT_EQ(run.ErrorCount(), 2);
    EXPECT_TRUE(observer.Logged("204:No Content"));
    EXPECT_TRUE(observer.Logged("304:Not Modified"));
    EXPECT_EQ(noContent.ConnectionCount(), 1) << "an answer is not retried";
    EXPECT_EQ(notModified.ConnectionCount(), 1) << "a 304 is no redirect";
    EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{"c.zip", Name(site.server, "index.html")}));
}

TEST_F(DownloadRunEngine, AListEntrysLoginGoesOnlyToItsServerAndItsPasswordIsNeverShown)
{
    ScriptedSite other;
    other.File("/b.zip", "B");
    other.File("/moved.zip", "MOVED");
    ScriptedSite site;
    site.Page("/list.html", "<a href=a.zip><a href=" + other.Url("/b.zip") + "><a href=away.zip>");
    site.File("/a.zip", "A");
    site.Raw("/away.zip", "HTTP/1.0 302 Found\r\nLocation: " + other.Url("/moved.zip") + "\r\n\r\n");
    const std::string port = std::to_string(site.Port());
    const std::string entry = "http://bob:secret@127.0.0.1:" + port + "/list.html->" + Out();
    run.URLList.SetItems({entry});
    Go();

    EXPECT_EQ(home.Read("out/a.zip"), "A");
    EXPECT_EQ(home.Read("out/" + Name(other.server, "b.zip")), "B");
    EXPECT_EQ(home.Read("out/away.zip"), "MOVED");
    EXPECT_EQ(run.ErrorCount(), 0);
    ASSERT_EQ(site.Headers.size(), 3u);
    for (const std::string& header : site.Headers)
        EXPECT_NE(header.find("\r\nAuthorization: Basic Ym9iOnNlY3JldA==\r\n"), npos) << header;
    ASSERT_EQ(other.Headers.size(), 2u);
    for (const std::string& header : other.Headers)
        EXPECT_EQ(header.find("Authorization"), npos) << header;

    const std::string shown = "http://bob:****@127.0.0.1:" + port + "/list.html";
    EXPECT_TRUE(observer.Logged("Processing URL " + shown));
    EXPECT_NE(std::find(observer.Status.begin(), observer.Status.end(), "Downloading " + shown),
              observer.Status.end());
    EXPECT_EQ(LogFile().find("secret"), npos) << LogFile();
    for (const std::string& text : observer.Status)
        EXPECT_EQ(text.find("secret"), npos) << text;
    EXPECT_EQ(run.URLList.Item(0), entry) << "the list keeps the entry whole";
}

TEST_F(DownloadRunEngine, TheWatchdogDoesNotCountTheTimeALoginQuestionIsOpen)
{
    // The user takes twice the time-out over each answer.
    struct SlowUser : platform::ScriptedPrompts
    {
        bool Login(const platform::LoginQuestion& question, platform::LoginAnswer& answer) override
        {
            QElapsedTimer thinking;
            thinking.start();
            while (thinking.elapsed() < 400)
                platform::WaitForEvents(10);
            return ScriptedPrompts::Login(question, answer);
        }
    } slow;
    slow.LoginAnswers = {platform::LoginAnswer{"me", "wrong"}};
    preferences.TimeOutSeconds = 20;
    ScriptedSite site;
    site.Raw("/locked.html", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
    run.URLList.SetItems({site.Url("/locked.html") + "->" + Out()});
    Go();

    EXPECT_EQ(slow.LoginQuestions.size(), 2u);
    EXPECT_TRUE(
        observer.Logged("Failed to download page " + site.Url("/locked.html") + " (Login cancelled)"));
    EXPECT_FALSE(run.WatchdogFired());
}

TEST_F(DownloadRunEngine, APageCutShortFailsAndListsNothing)
{
    ScriptedServer cut;
    cut.AddScript(Script()
                      .ExpectHeader()
                      .Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<a href=only-some.zip>")
                      .Close());
    run.URLList.SetItems({cut.Url("/index.html") + "->" + Out()});
    Go();
    EXPECT_EQ(run.ErrorCount(), 1);
    EXPECT_TRUE(observer.Logged("Failed to download page " + cut.Url("/index.html") +
                                " (Transfer incomplete: 22 of 100 bytes)"));
    EXPECT_EQ(run.FileList.Count(), 0);
    EXPECT_TRUE(FilesIn(Out()).empty()) << "the cut page is not kept either";

    // A preview of it fails the same way, rather than list some of its links.
    cut.AddScript(Script()
                      .ExpectHeader()
                      .Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<a href=only-some.zip>")
                      .Close());
    run.FileList.SetItems({"from before.zip"});
    try
    {
        run.PreviewEntry(cut.Url("/index.html"));
        ADD_FAILURE() << "the preview succeeded";
    }
    catch (const Exception& error)
    {
        EXPECT_EQ(error.Message(),
                  "Cannot access " + cut.Url("/index.html") + "\r\nTransfer incomplete: 22 of 100 bytes");
    }
    EXPECT_EQ(run.FileList.Count(), 0);
    EXPECT_FALSE(home.Exists("HTMLBody.html")) << "nor is the preview's page";
}

TEST_F(DownloadRunEngine, AFileCutPartWayGoesOnFromWhereItStoppedOnlyWhenTheServerSendsThatPart)
{
    std::string first;
    std::string second;
    for (int i = 0; i < 1100; ++i)
    {
        first += i < 1000 ? static_cast<char>('a' + i % 26) : std::string::value_type{};
        second += static_cast<char>('A' + i % 26);
    }
    first.resize(1000);
    preferences.Filter = ".bin";
    const std::string cutAt400 =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nETag: \"v1\"\r\n\r\n" + first.substr(0, 400);
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 1100\r\nETag: \"v2\"\r\n\r\n" + second;
    struct Case
    {
        const char* name;
        std::vector<std::string> answers; // after the cut one
        std::string file;
        bool resumed;
    };
    const std::vector<Case> cases = {
        {"the part asked for",
         {"HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 400-999/1000\r\n"
          "Content-Length: 600\r\n\r\n" +
          first.substr(400)},
         first,
         true},
        {"the whole of another version", {whole}, second, false},
        {"a part of another size",
         {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-1099/1100\r\nContent-Length: "
          "700\r\n\r\n" +
              second.substr(400),
          whole},
         second,
         false},
        {"no part at all",
         {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", whole},
         second,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.AddScript(Script().ExpectHeader().Send(cutAt400).Pause(50).Reset());
        for (const std::string& answer : c.answers)
            server.AddScript(Script().ExpectHeader().Send(answer).Close());
        ScriptedSite site;
        site.Page("/index.html", "<a href=" + server.Url("/data.bin") + ">");
        const std::string out = Out() + std::to_string(&c - cases.data()) + "/";
        run.URLList.SetItems({site.Url("/index.html") + "->" + out});
        preferences.OverwriteOn = true;
        // The first run gives up after the cut, and leaves what came; the next goes on.
        preferences.RetryLimit = 0;
        observer = RecordingObserver();
        Go();
        EXPECT_EQ(run.ErrorCount(), 1);
        // A part that goes on shows where it is in the whole file, never the part as a file.
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        observer.OnFileProgress = [&](std::int64_t received, std::int64_t expected)
        {
            if (received > 0 && expected >= 1000)
                progress.emplace_back(received, expected);
        };
        const std::string name = Name(server, "data.bin");
        EXPECT_EQ(home.Read(out.substr(home.Path().size()) + "." + name + ".part"), first.substr(0, 400));
        EXPECT_FALSE(home.Exists(out.substr(home.Path().size()) + name));
        Go();
        EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
        EXPECT_EQ(home.Read(out.substr(home.Path().size()) + name), c.file);
        ASSERT_GE(server.ConnectionCount(), 2);
        const std::string asked = server.Received(1);
        EXPECT_NE(asked.find("\r\nRange: bytes=400-\r\nIf-Range: \"v1\"\r\n"), npos) << asked;
        EXPECT_EQ(observer.Logged("Resumed at 400 of 1000 bytes"), c.resumed);
        ASSERT_FALSE(progress.empty());
        const auto [lastReceived, lastExpected] = progress.back();
        EXPECT_EQ(lastReceived, static_cast<std::int64_t>(c.file.size()));
        EXPECT_EQ(lastExpected, static_cast<std::int64_t>(c.file.size()));
        if (c.resumed)
        {
            EXPECT_GT(progress.front().first, 400);
        }
        EXPECT_EQ(server.ConnectionCount(), 1 + static_cast<int>(c.answers.size()));
        if (c.answers.size() > 1)
        {
            EXPECT_EQ(server.Received(2).find("Range:"), npos) << "the file comes again from its start";
        }
        std::vector<std::string> expected{Name(site.server, "index.html"), name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesIn(out), expected) << "nothing is left beside the file";
    }

    // Within one run a retry goes on too; a Stop removes what came.
    ScriptedServer server;
    server.AddScript(Script().ExpectHeader().Send(cutAt400).Pause(50).Reset());
    server.AddScript(Script()
                         .ExpectHeader()
                         .Send("HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes "
                               "400-999/1000\r\nContent-Length: 600\r\n\r\n" +
                               first.substr(400, 100))
                         .Stall());
    ScriptedSite site;
    site.Page("/index.html", "<a href=" + server.Url("/data.bin") + ">");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out() + "stop/"});
    preferences.RetryLimit = 3;
    observer = RecordingObserver();
    observer.OnFileProgress = [&](std::int64_t received, std::int64_t expected)
    {
        if (expected == 1000 && received > 400)
            QTimer::singleShot(0, [&] { run.RequestStop(); });
    };
    Go();
    EXPECT_TRUE(observer.Logged("Resumed at 400 of 1000 bytes"));
    EXPECT_EQ(run.ErrorCount(), 0);
    EXPECT_EQ(FilesIn(Out() + "stop/"), std::vector<std::string>{Name(site.server, "index.html")});
}

TEST_F(DownloadRunEngine, ThePauseBetweenFilesIsThePreferences)
{
    ScriptedSite site;
    std::string page;
    for (const char* name : {"a", "b", "c", "d"})
    {
        site.File(std::string("/") + name + ".zip", name);
        page += std::string("<a href=") + name + ".zip>";
    }
    site.Page("/index.html", page);
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.OverwriteOn = true;
    // Without a pause the run waits nowhere; with one, it settles in for half a second, each file
    // starts that long after the one before and settles that long before its request.
    for (const int pause : {0, 3})
    {
        SCOPED_TRACE(pause);
        preferences.Pause = pause;
        const long long before = platform::PausesAskedFor();
        Go();
        const long long paused = platform::PausesAskedFor() - before;
        EXPECT_EQ(run.ErrorCount(), 0);
        EXPECT_EQ(home.Read("out/d.zip"), "d");
        if (pause == 0)
        {
            EXPECT_EQ(paused, 0);
            // The rate is taken over the milliseconds: a run quicker than a second is no second.
            EXPECT_FALSE(observer.LastStatistics.ends_with("@ 4 bytes/Sec")) << observer.LastStatistics;
        }
        else
            EXPECT_GT(paused, 500 + 4 * 2 * 3000 - 1000);
        EXPECT_TRUE(observer.LastStatistics.starts_with("4 downloaded in 4 files @ "))
            << observer.LastStatistics;
    }
}

TEST_F(DownloadRunEngine, LinksAsRealPagesWriteThemAndAListingsOwnLinksPassedOver)
{
    ScriptedSite site;
    ScriptedSite mirror;
    // A folder listing as Apache writes it: sort links, the parent folder, entities in names.
    site.Page("/dir/", "<a href=\"?C=N;O=D\">Name</a><a href=\"?C=M;O=A\">Last modified</a>"
                       "<a href=\"?C=S;O=A\">Size</a><a href=\"?C=D;O=A\">Description</a>"
                       "<a href=\"/\">Parent Directory</a><a href=\"a&amp;b.zip\"><a href=\"with space.zip\">"
                       "<a href=\"Index.html\"><a href=\"index.html\"><a href=nine&#46;zip>"
                       "<a href=\"//127.0.0.1:" +
                           std::to_string(mirror.Port()) + "/x/p.zip\">");
    site.File("/dir/a&b.zip", "AB");
    site.File("/dir/with%20space.zip", "SPACE");
    site.File("/dir/Index.html", "UPPER");
    site.File("/dir/index.html", "LOWER");
    site.File("/dir/nine.zip", "NINE");
    mirror.File("/x/p.zip", "P");
    // A page whose relative links lead where its <base> says.
    site.Page("/other/page.html", "<head><base href=\"/files/\"></head><a href=c.zip><a href=../other/>");
    site.File("/files/c.zip", "C");
    run.URLList.SetItems({site.Url("/dir/") + "->" + Out(), site.Url("/other/page.html") + "->" + Out()});
    preferences.Filter.clear();
    Go();

    EXPECT_EQ(run.ErrorCount(), 0) << LogFile();
    EXPECT_EQ(home.Read("out/a&b.zip"), "AB");
    EXPECT_EQ(home.Read("out/with space.zip"), "SPACE");
    EXPECT_EQ(home.Read("out/Index.html"), "UPPER");
    EXPECT_EQ(home.Read("out/index.html"), "LOWER");
    EXPECT_EQ(home.Read("out/nine.zip"), "NINE");
    EXPECT_EQ(home.Read("out/127.0.0.1-" + std::to_string(mirror.Port()) + "/x/p.zip"), "P");
    EXPECT_EQ(home.Read("out/c.zip"), "C");
    EXPECT_EQ(mirror.Requests, (std::vector<std::string>{"GET /x/p.zip"}));
    for (const std::string& request : site.Requests)
    {
        EXPECT_EQ(request.find("?C="), npos) << "a sort link is the listing again";
        EXPECT_NE(request, "GET /") << "the parent folder is no file";
        EXPECT_EQ(request.find("/other/c.zip"), npos);
    }
    EXPECT_NE(std::find(site.Requests.begin(), site.Requests.end(), "GET /dir/with%20space.zip"),
              site.Requests.end());
}

TEST_F(DownloadRunEngine, AnEndlessFolderListingEndsByStopSkipTheWatchdogAndItsBound)
{
    enum Ending
    {
        Stop,
        SkipURL,
        Watchdog,
        Bound
    };
    const char* const names[] = {"Stop", "Skip URL", "watchdog", "bound"};
    preferences.TimeOutSeconds = 50;
    for (const Ending ending : {Stop, SkipURL, Watchdog, Bound})
    {
        SCOPED_TRACE(names[ending]);
        // A folder whose listing never ends, or that stalls part-way for the watchdog.
        DataPlan listing("type=file;size=1; again.zip\r\n", "426 Transfer aborted.\r\n");
        if (ending == Watchdog)
            listing.stallAfter = listing.payload.size();
        else
            listing.floodTotal = std::size_t{1} << 40;
        ScriptedServer ftp;
        Script script;
        FtpInBinaryType(script)
            .ExpectLine()
            .Send("200 PORT ok\r\n")
            .ExpectLine()
            .Send("150 Here comes the listing.\r\n")
            .Call(ServeData(listing));
        ftp.AddScript(script);
        ScriptedSite site;
        site.Page("/next.html", "<a href=next.zip>");
        site.File("/next.zip", "NEXT");
        const std::string folder = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/";
        run.URLList.SetItems({folder + "->" + Out(), site.Url("/next.html") + "->" + Out()});
        observer = RecordingObserver();
        bool triggered = false;
        observer.OnFileProgress = [&](std::int64_t received, std::int64_t)
        {
            if (triggered || received < 1000000 || (ending != Stop && ending != SkipURL))
                return;
            triggered = true;
            QTimer::singleShot(0, [&] { ending == Stop ? run.RequestStop() : run.RequestSkipURL(); });
        };
        Go(false, 30000);

        const std::string page = "ftp---127.0.0.1-" + std::to_string(ftp.Port()) + "-pub-";
        EXPECT_FALSE(home.Exists("out/" + page)) << "no listing is kept";
        EXPECT_EQ(observer.LastStatus(), ending == Stop ? "Cancelled." : "All done.");
        EXPECT_EQ(home.Read("out/next.zip"), ending == Stop ? "" : "NEXT");
        EXPECT_EQ(run.ErrorCount(), ending == Watchdog || ending == Bound ? 1 : 0);
        const std::string shown = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/";
        const std::string ended =
            ending == Stop      ? shown + " Stopped"
            : ending == SkipURL ? shown + " Skipped"
            : ending == Bound
                ? "Failed to download page " + shown + " (Folder listing too long: more than 67108864 bytes)"
                : "Failed to download page " + shown + " (Socket send aborted: no data for 50 s)";
        EXPECT_EQ(observer.LinesWith(ended), 1) << ::testing::PrintToString(observer.Lines);
        EXPECT_FALSE(run.RunActive());
        std::filesystem::remove_all(Out());
    }
}

TEST_F(DownloadRunEngine, ANameInAFolderListingIsAFileOfThatFolderWhateverItLooksLike)
{
    // Names that read as addresses of another server.
    ScriptedSite elsewhere;
    elsewhere.File("/stolen.zip", "STOLEN");
    const std::string other = "127.0.0.1:" + std::to_string(elsewhere.Port());
    const std::vector<std::string> names = {"http://" + other + "/stolen.zip", "//" + other + "/stolen.zip"};
    ScriptedServer ftp;
    Script listing;
    FtpInBinaryType(listing)
        .ExpectLine()
        .Send("200 PORT ok\r\n")
        .ExpectLine()
        .Send("150 Here comes the listing.\r\n")
        .Call(ServeData(
            DataPlan("type=file;size=4; " + names[0] + "\r\ntype=file;size=4; " + names[1] + "\r\n")));
    // Each file over the same connection, in the same folder.
    for (int i = 0; i < 2; ++i)
        listing.ExpectLine()
            .Send("213 20261201120000\r\n")
            .ExpectLine()
            .Send("200 PORT ok\r\n")
            .ExpectLine()
            .Send("150 Opening data connection.\r\n")
            .Call(ServeData(DataPlan("FILE")));
    listing.ExpectLine().Send("221 Goodbye.\r\n").Close();
    ftp.AddScript(listing);
    run.URLList.SetItems({"ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/->" + Out()});
    Go();

    EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
    EXPECT_EQ(elsewhere.Requests, std::vector<std::string>{});
    ASSERT_EQ(ftp.ConnectionCount(), 1);
    EXPECT_NE(ftp.Received(0).find("\r\nRETR " + names[0] + "\r\n"), npos) << ftp.Received(0);
    EXPECT_NE(ftp.Received(0).find("\r\nRETR " + names[1] + "\r\n"), npos) << ftp.Received(0);
    // Each is saved inside the output folder under a name made of it.
    const std::string port = std::to_string(elsewhere.Port());
    EXPECT_EQ(FilesIn(Out()),
              (std::vector<std::string>{"%2F%2F127.0.0.1-" + port + "%2Fstolen.zip",
                                        "ftp---127.0.0.1-" + std::to_string(ftp.Port()) + "-pub-",
                                        "http-%2F%2F127.0.0.1-" + port + "%2Fstolen.zip"}));
    EXPECT_EQ(home.Read("out/http-%2F%2F127.0.0.1-" + port + "%2Fstolen.zip"), "FILE");
}

TEST_F(DownloadRunEngine, CookiesAndTheIdentityGoWithEveryRequestAndTheCookiesAreSavedAtTheEnd)
{
    ScriptedSite site;
    site.Raw("/index.html",
             "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: visit=1; Path=/\r\n\r\n"
             "<a href=a.zip><a href=b.zip>");
    site.File("/a.zip", "A");
    site.File("/b.zip", "B");
    const std::string cookies =
        home.Write("cookies.txt", "# exported\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ts1\n"
                                  "127.0.0.1\tFALSE\t/\tFALSE\t1\told\tx\nbroken line\n");
    preferences.Cookies = cookies;
    preferences.SaveCookies = home.Path() + "saved.txt";
    preferences.Agent = "Kestrow-Test/2";
    preferences.Headers = {"X-Token: t", "Host: evil.test"};
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    Go();

    EXPECT_EQ(home.Read("out/a.zip"), "A");
    EXPECT_EQ(home.Read("out/b.zip"), "B");
    // The line that is no cookie and the refused header are told, and left out.
    EXPECT_EQ(run.ErrorCount(), 0);
    EXPECT_TRUE(observer.Logged("Cookies file " + cookies +
                                " line 4 skipped: 7 tab-separated fields expected, 1 found"))
        << ::testing::PrintToString(observer.Lines);
    EXPECT_TRUE(observer.Logged("Header not sent: Host is written by Kestrow itself"));
    ASSERT_GE(site.Headers.size(), 3u);
    for (const std::string& request : site.Headers)
    {
        EXPECT_NE(request.find("\r\nUser-Agent: Kestrow-Test/2\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nX-Token: t\r\n"), std::string::npos) << request;
        EXPECT_EQ(request.find("evil.test"), std::string::npos) << request;
        EXPECT_EQ(request.find("old=x"), std::string::npos) << request;
        // The page's own cookie joins the file's for the files that follow it.
        const bool page = request.starts_with("GET /index.html ");
        EXPECT_NE(request.find(page ? "\r\nCookie: sid=s1\r\n" : "\r\nCookie: sid=s1; visit=1\r\n"),
                  std::string::npos)
            << request;
    }
    const std::string saved = home.Read("saved.txt");
    EXPECT_NE(saved.find("\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ts1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n127.0.0.1\tFALSE\t/\tFALSE\t0\tvisit\t1\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("old"), std::string::npos) << saved;
    EXPECT_EQ(std::filesystem::status(home.Path() + "saved.txt").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A cookies file that cannot be read is said so, and the run goes on without it; a file that
    // cannot be written leaves the one saved before as it was.
    preferences.Cookies = home.Path() + "missing.txt";
    preferences.SaveCookies = home.Path() + "no-such-folder/saved.txt";
    preferences.OverwriteOn = true;
    site.Headers.clear();
    observer = RecordingObserver();
    Go();
    EXPECT_EQ(run.ErrorCount(), 2);
    EXPECT_EQ(observer.LinesWith("Cookies file " + home.Path() + "missing.txt not read: "), 1)
        << ::testing::PrintToString(observer.Lines);
    EXPECT_EQ(observer.LinesWith("Cookies file " + home.Path() + "no-such-folder/saved.txt not written: "),
              1);
    EXPECT_EQ(home.Read("out/a.zip"), "A");
    // Each run starts from its own jar: only what the page sets again goes with the files.
    ASSERT_GE(site.Headers.size(), 3u);
    EXPECT_EQ(site.Headers.front().find("Cookie"), std::string::npos) << site.Headers.front();
    EXPECT_NE(site.Headers.back().find("\r\nCookie: visit=1\r\n"), std::string::npos) << site.Headers.back();
}

namespace
{
std::string SumOf(const std::string& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), algorithm).toHex().toStdString();
}
} // namespace

TEST_F(DownloadRunEngine, FilesNamedInAChecksumListAreCheckedAndOneThatDiffersIsRetriedAndNeverKept)
{
    ScriptedSite site;
    site.Page("/d/index.html",
              "<a href=good.zip><a href=bad.zip><a href=free.zip><a href=beside.zip><a href=other/good.zip>"
              "<a href=beside.zip.md5><a href=SHA256SUMS><a href=/gone/SHA512SUMS><a href=/big/MD5SUMS>"
              "<a href=unlisted.zip.sha256>");
    site.File("/d/good.zip", "GOOD BYTES");
    // Of two files of one name, the one the list names at its place is checked; the other is
    // neither checked nor failed.
    site.File("/d/other/good.zip", "ANOTHER FILE");
    site.File("/d/bad.zip", "BYTES THAT CHANGED");
    site.File("/d/free.zip", "FREE");
    site.File("/d/beside.zip", "BESIDE");
    site.File("/big/MD5SUMS", std::string(5 << 20, 'x'));
    site.File("/d/beside.zip.md5", SumOf("BESIDE", QCryptographicHash::Md5) + "\n");
    site.File("/d/SHA256SUMS", SumOf("GOOD BYTES", QCryptographicHash::Sha256) + "  good.zip\n" +
                                   SumOf("BYTES AS PUBLISHED", QCryptographicHash::Sha256) + " *./bad.zip\n" +
                                   SumOf("ELSEWHERE", QCryptographicHash::Sha256) + "  other.zip\n");
    const std::string badSum = SumOf("BYTES AS PUBLISHED", QCryptographicHash::Sha256);
    const std::string gotSum = SumOf("BYTES THAT CHANGED", QCryptographicHash::Sha256);
    run.URLList.SetItems({site.Url("/d/index.html") + "->" + Out()});
    preferences.RetryLimit = 2;
    preferences.OverwriteOn = true;
    home.Write("out/bad.zip", "OLDER FILE");
    prompts.Answers = {false};
    Go();

    const auto requests = [&site](const std::string& target)
    { return std::count(site.Requests.begin(), site.Requests.end(), "GET " + target); };
    // The lists come once, before any file; one that is not there costs nothing but its check.
    EXPECT_EQ(requests("/d/SHA256SUMS"), 1);
    EXPECT_EQ(requests("/d/beside.zip.md5"), 1);
    EXPECT_EQ(requests("/gone/SHA512SUMS"), 1);
    EXPECT_EQ(requests("/d/unlisted.zip.sha256"), 0) << "a list beside a file the run does not take";
    const auto firstFile = std::find_if(site.Requests.begin(), site.Requests.end(),
                                        [](const std::string& r) { return r.ends_with(".zip"); });
    const auto lastList = std::find(site.Requests.begin(), site.Requests.end(), "GET /big/MD5SUMS");
    EXPECT_LT(lastList, firstFile);

    EXPECT_EQ(requests("/d/bad.zip"), 3) << "tried, then retried twice";
    EXPECT_EQ(run.ErrorCount(), 1);
    EXPECT_EQ(observer.LinesWith("(Checksum mismatch: expected " + badSum + " got " + gotSum + ")"), 1);
    EXPECT_EQ(home.Read("out/bad.zip"), "OLDER FILE") << "the older file stays";
    EXPECT_EQ(home.Read("out/good.zip"), "GOOD BYTES");
    EXPECT_EQ(home.Read("out/beside.zip"), "BESIDE");
    EXPECT_EQ(home.Read("out/free.zip"), "FREE");
    EXPECT_EQ(home.Read("out/other/good.zip"), "ANOTHER FILE");
    EXPECT_EQ(FilesIn(Out()), (std::vector<std::string>{"bad.zip", "beside.zip", "free.zip", "good.zip",
                                                        Name(site.server, "d-index.html"), "other/good.zip"}))
        << "no list and no part is left in the output folder";
    EXPECT_EQ(observer.LinesWith("SHA256 checksum matches"), 1);
    EXPECT_EQ(observer.LinesWith("MD5 checksum matches"), 1);
    EXPECT_EQ(
        observer.LinesWith("Checksum list " + site.Url("/d/SHA256SUMS") + " names 2 files of this page"), 1);
    EXPECT_EQ(observer.LinesWith("Checksum list " + site.Url("/gone/SHA512SUMS") +
                                 " not read (404:Not Found): its files are not checked"),
              1);
    EXPECT_EQ(observer.LinesWith("Checksum list " + site.Url("/big/MD5SUMS") +
                                 " not read (More than 4194304 bytes): its files are not checked"),
              1);

    // Checking off: no list is fetched, and what the server sends is kept.
    site.Requests.clear();
    preferences.Checksums = false;
    prompts.Answers = {};
    Go();
    std::sort(site.Requests.begin(), site.Requests.end());
    EXPECT_EQ(site.Requests,
              (std::vector<std::string>{"GET /d/bad.zip", "GET /d/beside.zip", "GET /d/free.zip",
                                        "GET /d/good.zip", "GET /d/index.html", "GET /d/other/good.zip"}));
    EXPECT_EQ(run.ErrorCount(), 0);
    EXPECT_EQ(home.Read("out/bad.zip"), "BYTES THAT CHANGED");
}

TEST_F(DownloadRunEngine, AResumedFileIsSummedFromItsFirstByteAndOneThatFailsItsSumComesAgainFromTheStart)
{
    std::string first(1000, '\0');
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('a' + i % 26);
    std::string spoilt = first;
    spoilt[700] = '!';
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nETag: \"v1\"\r\n\r\n";
    const std::string rest = "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes "
                             "400-999/1000\r\nContent-Length: 600\r\n\r\n";
    const auto cut = Script().ExpectHeader().Send(whole + first.substr(0, 400)).Pause(50).Reset();
    // Cut at 400, then the rest: the kept bytes count in the sum.
    ScriptedServer resumed;
    resumed.AddScript(cut);
    resumed.AddScript(Script().ExpectHeader().Send(rest + first.substr(400)).Close());
    // Cut at 400, then a spoilt rest: the whole fails its sum, and comes again from its start.
    ScriptedServer spoiltRest;
    spoiltRest.AddScript(cut);
    spoiltRest.AddScript(Script().ExpectHeader().Send(rest + spoilt.substr(400)).Close());
    spoiltRest.AddScript(Script().ExpectHeader().Send(whole + first).Close());
    ScriptedSite site;
    site.Page("/index.html", "<a href=" + resumed.Url("/one.bin") + "><a href=" + spoiltRest.Url("/two.bin") +
                                 "><a href=SHA256SUMS>");
    site.File("/SHA256SUMS", SumOf(first, QCryptographicHash::Sha256) + "  one.bin\n" +
                                 SumOf(first, QCryptographicHash::Sha256) + "  two.bin\n");
    run.URLList.SetItems({site.Url("/index.html") + "->" + Out()});
    preferences.Filter = ".bin";
    preferences.RetryLimit = 3;
    Go();

    EXPECT_EQ(run.ErrorCount(), 0) << ::testing::PrintToString(observer.Lines);
    EXPECT_EQ(observer.LinesWith("Resumed at 400 of 1000 bytes"), 2);
    EXPECT_EQ(observer.LinesWith("SHA256 checksum matches"), 2);
    EXPECT_EQ(resumed.ConnectionCount(), 2);
    ASSERT_EQ(spoiltRest.ConnectionCount(), 3);
    EXPECT_NE(spoiltRest.Received(1).find("Range: bytes=400-"), npos);
    EXPECT_EQ(spoiltRest.Received(2).find("Range:"), npos)
        << "a file that failed its sum is not gone on from";
    EXPECT_EQ(home.Read("out/" + Name(resumed, "one.bin")), first);
    EXPECT_EQ(home.Read("out/" + Name(spoiltRest, "two.bin")), first);
}
