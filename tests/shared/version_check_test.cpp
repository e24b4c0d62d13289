// The version-check URL and both readings of the reply, over tables of reply shapes, and the
// whole exchange against a real server.
#include "shared/version_check.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "shared/http_client.h"
#include "shared/text_encoding.h"
#include "tests/support/http_test_server.h"

namespace {

// Reply text as the HTTP client hands it over.
std::u16string Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

// The part after the path's last '/' is replaced with "common/checkVersions.jhtml". A query or
// fragment is dropped first, and a URL without a path gets "/common/..." appended. The result
// comes back as a UTF-8 std::string.
TEST(CheckVersionUrlTest, ReplacesTheLastPathSegment) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"http://host:8080/app/login.html", "http://host:8080/app/common/checkVersions.jhtml"},
      {u"http://host/login.html", "http://host/common/checkVersions.jhtml"},
      {u"http://host/app/", "http://host/app/common/checkVersions.jhtml"},
      {u"https://host/a/b/c.jsp", "https://host/a/b/common/checkVersions.jhtml"},
      // No path: the server's root is the base.
      {u"http://host", "http://host/common/checkVersions.jhtml"},
      {u"http://host:8080", "http://host:8080/common/checkVersions.jhtml"},
      // A "/" in the query or fragment is not part of the path.
      {u"http://host/app/login.jsp?next=/home/x", "http://host/app/common/checkVersions.jhtml"},
      {u"http://host/app/login#/route/a", "http://host/app/common/checkVersions.jhtml"},
      {u"http://host?next=/a/b", "http://host/common/checkVersions.jhtml"},
      // No "/" after the first character: used unchanged.
      {u"login.html", "login.html"},
      {u"/login.html", "/login.html"},
      {u"", ""},
      {u"?a/b", "?a/b"},
      {u"a/b", "a/common/checkVersions.jhtml"},
      // Kept as UTF-8.
      {u"http://host/\u00e9/x", "http://host/\xC3\xA9/common/checkVersions.jhtml"},
  };
  for (const auto& [login, expected] : cases) {
    // Labels any failure with the expected URL, since one test runs every row.
    SCOPED_TRACE(testing::PrintToString(expected));
    EXPECT_EQ(CheckVersionUrl(login), expected);
  }
}

TEST(IsUpdateDueTest, DecidesOverEveryReplyShape) {
  struct Case {
    std::string reply;
    std::string local;
    bool due;
  };
  const std::vector<Case> cases = {
      {"", "1.0.0.0", false},
      {"not json", "1.0.0.0", false},
      {"{\"version\":\"1.0.0.1\",\"upFiles\":[{}]", "1.0.0.0", false},  // cut off
      {R"({"version":"1.0.0.0","upFiles":[{"name":"a","url":"u"}]})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1","upFiles":[{"name":"a","url":"u"}]})", "1.0.0.0", true},
      {R"({"version":"0.9.0.0","upFiles":[{"name":"a","url":"u"}]})", "1.0.0.0", true},
      {R"({"version":"1.0.0.1","upFiles":[]})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1"})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1","upFiles":null})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1","upFiles":{"name":"a"}})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1","upFiles":"a"})", "1.0.0.0", false},
      {R"({"version":"1.0.0.1","upFiles":3})", "1.0.0.0", false},
      // The elements are not looked at.
      {R"({"version":"1.0.0.1","upFiles":[null]})", "1.0.0.0", true},
      {R"({"version":"1.0.0.1","upFiles":[7,"x"]})", "1.0.0.0", true},
      // Version as other types, read as text.
      {R"({"version":2,"upFiles":[{}]})", "2", false},
      {R"({"version":2,"upFiles":[{}]})", "1.0.0.0", true},
      {R"({"version":-3,"upFiles":[{}]})", "-3", false},
      {R"({"version":1.5,"upFiles":[{}]})", "1.5", false},
      {R"({"version":true,"upFiles":[{}]})", "true", false},
      {R"({"version":false,"upFiles":[{}]})", "false", false},
      // Missing, null, array and object versions read as empty text.
      {R"({"upFiles":[{}]})", "1.0.0.0", true},
      {R"({"upFiles":[{}]})", "", false},
      {R"({"version":null,"upFiles":[{}]})", "", false},
      {R"({"version":["1.0.0.0"],"upFiles":[{}]})", "1.0.0.0", true},
      {R"({"version":{"v":"1.0.0.0"},"upFiles":[{}]})", "1.0.0.0", true},
      {R"({"version":[],"upFiles":[{}]})", "", false},
      // Roots that are not objects have no members.
      {"null", "", false},
      {R"([{"version":"2","upFiles":[{}]}])", "1.0.0.0", false},
      {"\"text\"", "1.0.0.0", false},
      {"42", "1.0.0.0", false},
      // Unknown members are ignored.
      {R"({"version":"1.0.0.1","upFiles":[{}],"extra":{"deep":[1,2]}})", "1.0.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + " / local " + c.local);
    EXPECT_EQ(IsUpdateDue(Wide(c.reply), c.local), c.due);
  }
}

TEST(IsUpdateDueTest, SurvivesDeepNesting) {
  // 100,000 nested arrays: the reply must be refused without exhausting the stack, and the file
  // list must stay untouched.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(IsUpdateDue(Wide(deep), "1.0.0.0"));
  std::vector<UpdateFileInfo> files;
  EXPECT_FALSE(ReadUpdateFileList(Wide(deep), files));
  EXPECT_TRUE(files.empty());
}

// Each of these replies lacks a non-empty "upFiles" array at an object root; an object with
// numbered keys does not count as one.
TEST(ReadUpdateFileListTest, RefusesRepliesWithoutFiles) {
  const std::vector<std::string> replies = {
      "",
      "not json",
      "null",
      "[]",
      R"([{"name":"a","url":"u"}])",
      R"({"version":"1.0.0.1"})",
      R"({"upFiles":[]})",
      R"({"upFiles":{}})",
      R"({"upFiles":{"0":{"name":"a","url":"u"}}})",
      R"({"upFiles":"a"})",
      R"({"upFiles":null})",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    std::vector<UpdateFileInfo> files;
    EXPECT_FALSE(ReadUpdateFileList(Wide(reply), files));
    EXPECT_TRUE(files.empty());
  }
}

struct Entry {
  std::string name, url, sig, sha256;
};

// Reduces each entry to the four compared fields. Along the way it checks that every temporary
// name is the name with "_tmp" appended; a mismatch fails the calling test.
std::vector<Entry> Entries(const std::vector<UpdateFileInfo>& files) {
  std::vector<Entry> entries;
  for (const auto& f : files) {
    EXPECT_EQ(f.strTmpName, f.strName + "_tmp");
    entries.push_back({f.strName, f.strUrl, f.strSig, f.strSha256});
  }
  return entries;
}

// Defined in the same namespace as Entry so that EXPECT_EQ on vectors of Entry finds it by
// argument-dependent lookup.
bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.url == b.url && a.sig == b.sig && a.sha256 == b.sha256;
}

// googletest finds PrintTo the same way and uses it to show mismatched entries instead of raw
// bytes.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.name << ", " << e.url << ", " << e.sig << ", " << e.sha256 << "}";
}

TEST(ReadUpdateFileListTest, ReadsEveryElementInOrder) {
  struct Case {
    std::string reply;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {R"({"version":"9","upFiles":[{"name":"VemloClient","url":"http://h/c"},
                                   {"name":"skin/update.xml","url":"http://h/u.xml"}]})",
       {{"VemloClient", "http://h/c", "", ""}, {"skin/update.xml", "http://h/u.xml", "", ""}}},
      // The version is not read.
      {R"({"upFiles":[{"name":"a","url":"u"}]})", {{"a", "u", "", ""}}},
      {R"({"version":[1],"upFiles":[{"name":"a","url":"u"}]})", {{"a", "u", "", ""}}},
      // Signature and digest when given.
      {R"({"upFiles":[{"name":"a","url":"u","sig":"c2ln","sha256":"ab12"}]})",
       {{"a", "u", "c2ln", "ab12"}}},
      // Members missing or of other types.
      {R"({"upFiles":[{"url":"u"},{"name":"n"}]})", {{"", "u", "", ""}, {"n", "", "", ""}}},
      {R"({"upFiles":[{"name":7,"url":true,"sig":1.5,"sha256":null}]})", {{"7", "true", "1.5", ""}}},
      {R"({"upFiles":[{"name":["a"],"url":{"u":1},"sig":[],"sha256":{}}]})", {{"", "", "", ""}}},
      // Elements that are not objects have no members.
      {R"({"upFiles":[null,"text",3,["a","u"],{"name":"b","url":"v"}]})",
       {{"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}, {"b", "v", "", ""}}},
      // Names stay UTF-8; escapes are decoded.
      {"{\"upFiles\":[{\"name\":\"d\xC3\xA9j\xC3\xA0/\\u65e5.txt\",\"url\":\"http://h/\\u0041\"}]}",
       {{"d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5.txt", "http://h/A", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::vector<UpdateFileInfo> files;
    ASSERT_TRUE(ReadUpdateFileList(Wide(c.reply), files));
    EXPECT_EQ(Entries(files), c.expected);
  }
}

TEST(ReadUpdateFileListTest, AppendsToTheList) {
  // The list starts with one default element, which must survive: results are appended, not
  // assigned.
  std::vector<UpdateFileInfo> files(1);
  ASSERT_TRUE(ReadUpdateFileList(Wide(R"({"upFiles":[{"name":"a","url":"u"}]})"), files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].strName, "a");
}

// The whole exchange as both programs make it: URL from the login URL, POST, reading.
class VersionExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proxy variables are cleared so the request's route does not depend on the environment
    // the tests run in.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The second entry's name and URL carry characters outside ASCII, sent as UTF-8 under a
    // charset=utf-8 header, so the locale tests below can tell how they arrive.
    server.Serve("/app/common/checkVersions.jhtml",
                 {.headers = {{"Content-Type", "application/json; charset=utf-8"}},
                  .body = R"({"version":"1.0.0.1","upFiles":[)"
                          R"({"name":"VemloClient","url":"http://h/c"},)"
                          "{\"name\":\"skin/\xE6\x97\xA5\xC3\xA9.xml\",\"url\":\"http://h/\xC3\xA9\"}]}"});
  }
  // The tests change the process locale; this puts back the C locale for the tests after them.
  void TearDown() override { setlocale(LC_ALL, "C"); }

  std::u16string Exchange() {
    // The login URL's last segment is replaced, so the POST goes to
    // /app/common/checkVersions.jhtml, the path SetUp serves.
    const std::string url = CheckVersionUrl(Utf8ToWide(server.Url("/app/login.html")));
    return CHttpClient().HttpPost(url);
  }

  vemlo::test::HttpTestServer server;
};

TEST_F(VersionExchangeTest, ClientAndUpdaterReadTheSameReply) {
  // Under C.UTF-8 the non-ASCII name and URL come back with their original UTF-8 bytes.
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const std::u16string reply = Exchange();
  EXPECT_TRUE(IsUpdateDue(reply, "1.0.0.0"));
  EXPECT_FALSE(IsUpdateDue(reply, "1.0.0.1"));

  std::vector<UpdateFileInfo> files;
  ASSERT_TRUE(ReadUpdateFileList(reply, files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].strName, "VemloClient");
  EXPECT_EQ(files[1].strName, "skin/\xE6\x97\xA5\xC3\xA9.xml");
  EXPECT_EQ(files[1].strUrl, "http://h/\xC3\xA9");

  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The POST carries a body of exactly one zero byte.
  EXPECT_EQ(request.body, std::string(1, '\0'));
}

TEST_F(VersionExchangeTest, CharactersTheLocaleLacksArriveAsQuestionMarks) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);  // an ASCII character set
  std::vector<UpdateFileInfo> files;
  ASSERT_TRUE(ReadUpdateFileList(Exchange(), files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].strName, "skin/??.xml");
  EXPECT_EQ(files[1].strUrl, "http://h/?");
}

TEST_F(VersionExchangeTest, NoReplyMeansNoUpdate) {
  // Replaces SetUp's route for the same path. The client still hands back the error page's text,
  // and the error page's text is not JSON, so both readings refuse it.
  server.Serve("/app/common/checkVersions.jhtml", {.status = 500, .body = "<html>error</html>"});
  const std::u16string reply = Exchange();
  EXPECT_EQ(reply, u"<html>error</html>");
  EXPECT_FALSE(IsUpdateDue(reply, "1.0.0.0"));
  std::vector<UpdateFileInfo> files;
  EXPECT_FALSE(ReadUpdateFileList(reply, files));
}

}  // namespace
