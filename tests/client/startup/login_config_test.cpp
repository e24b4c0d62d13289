// Which pelo.ini can start the client, and what the user and the log are told when it cannot.
#include "client/app/login_config.h"

#include <gtest/gtest.h>

#include "shared/text_encoding.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

// The file must merely be readable, since the address is passed separately. An empty optional
// means usable: the scheme's case does not matter, and a one-letter host suffices.
TEST(LoginConfig, AReadableFileWithAWebAddressIsUsable) {
  TempFolder folder;
  folder.Write("pelo.ini", "[System]\nloginurl=x\n");
  const std::u16string ini = Utf8ToWide(folder / "pelo.ini");
  for (const char16_t* url : {u"http://127.0.0.1:8765/index.html", u"HTTPS://example.org/",
                              u"http://h"}) {
    EXPECT_FALSE(CheckLoginConfig(ini, url).has_value()) << WideToUtf8(url);
  }
}

TEST(LoginConfig, ProblemsNameTheFileTheSectionAndTheKey) {
  TempFolder folder;
  folder.Write("pelo.ini", "[System]\n");
  // A folder named folder.ini exists but cannot be read as a file; it must give the same reason as
  // a missing file.
  folder.MakeFolder("folder.ini");
  const struct {
    std::string file;
    std::u16string url;
    const char* reason;
  } cases[] = {
      {"missing.ini", u"http://127.0.0.1/", "reason=file-unreadable"},
      {"folder.ini", u"http://127.0.0.1/", "reason=file-unreadable"},
      {"pelo.ini", u"", "reason=missing-or-empty"},
      {"pelo.ini", u"ftp://127.0.0.1/login", "reason=not-http"},
      {"pelo.ini", u"http://", "reason=not-http"},
      {"pelo.ini", u"127.0.0.1/login.html", "reason=not-http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + WideToUtf8(c.url));
    const std::u16string ini = Utf8ToWide(folder / c.file);
    const auto problem = CheckLoginConfig(ini, c.url);
    ASSERT_TRUE(problem.has_value());
    // The user's message must name the full file path, the section in brackets and the key, so the
    // user can find what to change.
    EXPECT_NE(problem->strMessage.find(ini), std::u16string::npos);
    EXPECT_NE(problem->strMessage.find(u"[System]"), std::u16string::npos);
    EXPECT_NE(problem->strMessage.find(u"loginurl"), std::u16string::npos);
    EXPECT_NE(problem->strLogDetail.find("file=" + (folder / c.file) + " section=System key=loginurl"),
              std::string::npos)
        << problem->strLogDetail;
    EXPECT_NE(problem->strLogDetail.find(c.reason), std::string::npos) << problem->strLogDetail;
  }
}

// The ftp address fails the check, and its token query must not reach the log detail.
TEST(LoginConfig, TheLogLineKeepsNoQuery) {
  TempFolder folder;
  folder.Write("pelo.ini", "[System]\n");
  const auto problem =
      CheckLoginConfig(Utf8ToWide(folder / "pelo.ini"), u"ftp://host/login?token=secret");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->strLogDetail.find("secret"), std::string::npos) << problem->strLogDetail;
}

}  // namespace
