#include <gtest/gtest.h>

#include "links/urlresolution.h"

namespace
{
void ExpectParts(const TURLParts& parts, const std::string& scheme, const std::string& user,
                 const std::string& password, const std::string& host, const std::string& port,
                 const std::string& directory, const std::string& fileName)
{
    EXPECT_EQ(parts.Scheme, scheme);
    EXPECT_EQ(parts.User, user);
    EXPECT_EQ(parts.Password, password);
    EXPECT_EQ(parts.Host, host);
    EXPECT_EQ(parts.Port, port);
    EXPECT_EQ(parts.Directory, directory);
    EXPECT_EQ(parts.FileName, fileName);
}
} // namespace

TEST(SplitURL, CutsEveryPartOfAFullAddress)
{
    ExpectParts(SplitURL("http://me:secret@server:8080/dir/sub/file.zip"), "http://", "me", "secret",
                "server", "8080", "/dir/sub/", "file.zip");
    ExpectParts(SplitURL("ftp://host:21/pub/x.zip"), "ftp://", "", "", "host", "21", "/pub/", "x.zip");
    ExpectParts(SplitURL("http://host: 81 /a.b"), "http://", "", "", "host", "81", "/", "a.b");
}

TEST(SplitURL, AnIPv6LiteralKeepsItsBracketsAndThePortComesAfterThem)
{
    ExpectParts(SplitURL("http://[::1]:8080/dir/list.html"), "http://", "", "", "[::1]", "8080", "/dir/",
                "list.html");
    ExpectParts(SplitURL("https://me:pw@[2001:db8::1]/f.zip"), "https://", "me", "pw", "[2001:db8::1]", "",
                "/", "f.zip");
    ExpectParts(SplitURL("[::1]:3128"), "", "", "", "[::1]", "3128", "", "");
    EXPECT_EQ(StripCredentials("ftp://u:p@[::1]:2121/pub/x.zip"), "ftp://[::1]:2121/pub/x.zip");
    EXPECT_EQ(ResolveLink("http://[::1]:8080/dir/list.html", "sub/a.zip"), "http://[::1]:8080/dir/sub/a.zip");
    EXPECT_EQ(ResolveLink("http://[::1]:8080/dir/list.html", "/b.zip"), "http://[::1]:8080/b.zip");
}

TEST(SplitURL, EmptyAndBareHostGiveOnlyWhatIsThere)
{
    ExpectParts(SplitURL(""), "", "", "", "", "", "", "");
    ExpectParts(SplitURL("server"), "", "", "", "server", "", "", "");
}

TEST(SplitURL, APathWithoutADotIsAllDirectory)
{
    ExpectParts(SplitURL("http://host/dir/README"), "http://", "", "", "host", "", "/dir/README", "");
    ExpectParts(SplitURL("http://host/a.b/c"), "http://", "", "", "host", "", "/a.b/", "c");
    // Only the scheme of a relative link matters to resolution; the rest splits as text.
    ExpectParts(SplitURL("docs/a.zip"), "", "", "", "docs", "", "/", "a.zip");
}

TEST(SplitURL, UserPartWithTwoAtSigns)
{
    ExpectParts(SplitURL("http://us:p@ss@host/x.zip"), "http://", "us", "p@ss", "host", "", "/", "x.zip");
    ExpectParts(SplitURL("http://onlyuser@host/"), "http://", "onlyuser", "", "host", "", "/", "");
}

TEST(SplitURL, SchemeAndAtSignInTheQueryDoNotCount)
{
    ExpectParts(SplitURL("http://host/get?mail=a@b.com"), "http://", "", "", "host", "", "/",
                "get?mail=a@b.com");
    ExpectParts(SplitURL("jump?to=http://other/x.zip"), "", "", "", "jump?to=http", "", "//other/", "x.zip");
    EXPECT_EQ(ResolveLink("http://server/dir/", "jump?to=http://other/x.zip"),
              "http://server/dir/jump?to=http://other/x.zip");
}

TEST(StripCredentials, DropsUserAndPasswordAndSuppliesTheScheme)
{
    EXPECT_EQ(StripCredentials("http://me:secret@server:8080/dir/sub/file.zip"),
              "http://server:8080/dir/sub/file.zip");
    EXPECT_EQ(StripCredentials("server/list.html"), "http://server/list.html");
    EXPECT_EQ(StripCredentials("ftp://anon@host/pub/"), "ftp://host/pub/");
}

TEST(MaskPassword, HidesOnlyThePassword)
{
    EXPECT_EQ(MaskPassword("http://bob:secret@host:8080/dir/a.zip"), "http://bob:****@host:8080/dir/a.zip");
    EXPECT_EQ(MaskPassword("bob:pa:ss@host/list.html"), "bob:****@host/list.html");
    EXPECT_EQ(MaskPassword("http://bob@host/"), "http://bob@host/");
    EXPECT_EQ(MaskPassword("http://host:8080/a?mail=me:x@there"), "http://host:8080/a?mail=me:x@there");
    EXPECT_EQ(MaskPassword("ftp://anon:@host/pub/"), "ftp://anon:@host/pub/");
}

TEST(ResolveLink, WorkedExamplesAgainstAListPage)
{
    const std::string page = "http://server/dir/list.html";
    EXPECT_EQ(ResolveLink(page, "files/a.zip"), "http://server/dir/files/a.zip");
    EXPECT_EQ(ResolveLink(page, "/pub/b.zip"), "http://server/pub/b.zip");
    EXPECT_EQ(ResolveLink(page, "c.zip"), "http://server/dir/c.zip");
    EXPECT_EQ(ResolveLink(page, "http://mirror/d/e.zip"), "http://mirror/d/e.zip");
    EXPECT_EQ(ResolveLink(page, "get.cgi?id=3->label"), "http://server/dir/get.cgi?id=3");
    EXPECT_EQ(ResolveLink(page, "../up.zip"), "http://server/dir/../up.zip");
    EXPECT_EQ(ResolveLink(page, "a//b/c.zip"), "http://server/dir/a//b/c.zip");
    EXPECT_EQ(ResolveLink(page, "Mixed/Case.ZIP#Top?q=1"), "http://server/dir/Mixed/Case.ZIP#Top?q=1");
}

TEST(ResolveLink, OtherPageAddresses)
{
    EXPECT_EQ(ResolveLink("http://server/dir", "a.zip"), "http://server/dir/a.zip");
    EXPECT_EQ(ResolveLink("http://server", "a.zip"), "http://server/a.zip");
    EXPECT_EQ(ResolveLink("server", "a.zip"), "http://server/a.zip");
    EXPECT_EQ(ResolveLink("http://server:8080/x/p.html", "a.zip"), "http://server:8080/x/a.zip");
    EXPECT_EQ(ResolveLink("http://user:pw@server/x/", "a.zip"), "http://server/x/a.zip");
    EXPECT_EQ(ResolveLink("ftp://host/pub/", "/b.zip"), "ftp://host/b.zip");
}

TEST(ResolveLink, ProtocolRelativeLinksTakeThePagesSchemeAndBlanksGoOutEncoded)
{
    EXPECT_EQ(ResolveLink("https://server/dir/list.html", "//mirror:81/x/p.zip"),
              "https://mirror:81/x/p.zip");
    EXPECT_EQ(ResolveLink("HTTP://server/", "//mirror/p.zip->label"), "HTTP://mirror/p.zip");
    EXPECT_EQ(ResolveLink("server", "//mirror/p.zip"), "http://mirror/p.zip");
    EXPECT_EQ(ResolveLink("http://server/my dir/", "with space.zip"),
              "http://server/my%20dir/with%20space.zip");
    EXPECT_EQ(ResolveLink("http://server/", "https://m/a b.zip"), "https://m/a%20b.zip");
    // An FTP command takes the name as it stands.
    EXPECT_EQ(ResolveLink("ftp://host/pub/", "a b.zip"), "ftp://host/pub/a b.zip");
}

TEST(LeadsBackTo, ThePageWithAnyQueryAndTheFoldersHoldingIt)
{
    const std::string page = "http://server/files/sub/list.html?x=1";
    for (const char* back :
         {"http://server/files/sub/list.html", "HTTP://SERVER:80/files/sub/list.html?C=N;O=D",
          "http://user@server/files/sub/./list.html#top", "http://server/files/sub/",
          "http://server/files/sub", "http://server/files/x/../", "http://server/", "http://server",
          "http://server/../../files/"})
        EXPECT_TRUE(LeadsBackTo(page, back)) << back;
    for (const char* other :
         {"http://server/files/sub/list.htm", "http://server/files/sub/list.html/x", "http://server/Files/",
          "http://server/files/su", "http://server:81/files/", "https://server/files/",
          "http://mirror/files/", "/files/", "files/sub/", "http://server/files/other/"})
        EXPECT_FALSE(LeadsBackTo(page, other)) << other;
    EXPECT_TRUE(LeadsBackTo("https://s:443/a b/", "https://s/a%20b/?C=M"));
    EXPECT_TRUE(LeadsBackTo("ftp://h/pub/x.zip", "ftp://h:21/pub/"));
    EXPECT_FALSE(LeadsBackTo("", "http://s/"));
}

TEST(LinkFileName, TakesTheLastSegmentOrTheWholeAbsoluteLink)
{
    EXPECT_EQ(LinkFileName("files/a.zip"), "a.zip");
    EXPECT_EQ(LinkFileName("/pub/b.zip"), "b.zip");
    EXPECT_EQ(LinkFileName("c.zip"), "c.zip");
    EXPECT_EQ(LinkFileName("http://mirror/d/e.zip"), "http---mirror-d-e.zip");
    EXPECT_EQ(LinkFileName("HTTP://Mirror/E.zip"), "HTTP---Mirror-E.zip");
    EXPECT_EQ(LinkFileName("get.cgi?id=3->label"), "get.cgi-id=3--label");
    EXPECT_EQ(LinkFileName("docs/"), "");
}

TEST(LinkDirectory, KeepsFoldersAndCollapsesSlashes)
{
    EXPECT_EQ(LinkDirectory("files/a.zip"), "files/");
    EXPECT_EQ(LinkDirectory("/pub/b.zip"), "pub/");
    EXPECT_EQ(LinkDirectory("c.zip"), "");
    EXPECT_EQ(LinkDirectory("http://mirror/d/e.zip"), "");
    EXPECT_EQ(LinkDirectory("a//b/c.zip"), "a/b/");
    EXPECT_EQ(LinkDirectory("a:b/c<d>/x.zip"), "a-b/c-d-/");
}

TEST(LinkDirectory, NeverClimbsAboveTheOutputDirectory)
{
    EXPECT_EQ(LinkDirectory("../up.zip"), "");
    EXPECT_EQ(LinkDirectory("../../.bashrc"), "");
    EXPECT_EQ(LinkDirectory("/../../etc/x"), "etc/");
    EXPECT_EQ(LinkDirectory("a/../b.zip"), "");
    EXPECT_EQ(LinkDirectory("a/./b/../c/d.zip"), "a/c/");
    EXPECT_EQ(LinkDirectory("a/b/../../../../x.zip"), "");
    EXPECT_EQ(LinkDirectory(".../x.zip"), ".../");
}

TEST(ResolveLink, HttpsLinksAreTakenResolvedAndNamedLikeHttpLinks)
{
    const std::string page = "https://server/dir/list.html";
    EXPECT_EQ(ResolveLink(page, "files/a.zip"), "https://server/dir/files/a.zip");
    EXPECT_EQ(ResolveLink(page, "/pub/b.zip"), "https://server/pub/b.zip");
    EXPECT_EQ(ResolveLink("HTTPS://server:8443/x/p.html", "a.zip"), "HTTPS://server:8443/x/a.zip");
    EXPECT_EQ(ResolveLink(page, "http://mirror/d/e.zip"), "http://mirror/d/e.zip");
    EXPECT_EQ(ResolveLink("http://server/p.html", "HTTPS://mirror/e.zip"), "HTTPS://mirror/e.zip");
    EXPECT_EQ(StripCredentials("https://me:pw@server/list.html"), "https://server/list.html");

    EXPECT_EQ(LinkFileName("https://host/d/e.zip"), "https---host-d-e.zip");
    EXPECT_EQ(LinkFileName("HtTpS://Host:8443/E.zip"), "HtTpS---Host-8443-E.zip");
    EXPECT_EQ(LinkDirectory("https://host/d/e.zip"), "");
    // Only a whole scheme makes a link absolute.
    EXPECT_EQ(LinkDirectory("https/d/e.zip"), "https/d/");
    EXPECT_EQ(LinkFileName("https/d/e.zip"), "e.zip");
}

TEST(SafeFileName, ReplacesTheSevenUnsafeCharactersAndEveryControlByte)
{
    EXPECT_EQ(SafeFileName("http://h/a?b=1,2"), "http---h-a-b=1-2");
    EXPECT_EQ(SafeFileName("<a>*b\\c"), "-a--b\\c");
    for (int byte = 1; byte < 0x20; ++byte)
        EXPECT_EQ(SafeFileName("a" + std::string(1, static_cast<char>(byte)) + "b"), "a-b") << byte;
    EXPECT_EQ(SafeFileName("bell\x07"
                           "esc\x1b[2Jdel\x7f.zip"),
              "bell-esc-[2Jdel-.zip");
    EXPECT_EQ(SafeFileName("caf\xc3\xa9.zip"), "caf\xc3\xa9.zip") << "bytes above 0x7F are names";
    EXPECT_EQ(LinkDirectory("a\x1b/b\x07/c.zip"), "a-/b-/");
    EXPECT_EQ(SlashesToBackslashes("a///b"), "a/b");
    EXPECT_EQ(SlashesToBackslashes("//a/b//"), "/a/b/");
}
