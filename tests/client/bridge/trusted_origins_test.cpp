// Which documents get the native functions: the login page's site, the configured origins and
// site patterns, and nothing else.
#include "client/bridge/trusted_origins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table below: the login address and the configured list handed to the
// CTrustedOrigins constructor, the document address asked about, and the answer Allows must give.
struct TrustCase {
  const char* name;
  const char* loginUrl;
  const char* list;
  const char* document;
  bool allowed;
  // gtest prints a row through this when a case fails, so the output shows only the row's name
  // instead of the struct's raw bytes.
  friend void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }
};

class TrustTest : public testing::TestWithParam<TrustCase> {};

// Each row builds its own CTrustedOrigins, so no row depends on another, and the streamed document
// address shows which address was misjudged.
TEST_P(TrustTest, JudgesTheDocumentByItsOrigin) {
  const TrustCase& c = GetParam();
  EXPECT_EQ(CTrustedOrigins(c.loginUrl, c.list).Allows(c.document), c.allowed) << c.document;
}

// Most rows reuse one of these two logins: a numeric loopback host with a port, and a host below a
// suffix that spans two labels, which the PublicSuffixNeighbour and LookAlikeDomain rows rely on.
constexpr const char* kLocal = "http://127.0.0.1:8765/index.html";
constexpr const char* kSite = "https://www.example.co.uk/login/index.html";

// Rows with an empty list test the login-derived site alone. List entries may be separated by a
// comma and space, as in SecondListedEntry. The last lambda turns each row's name into the test
// name, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustTest,
    testing::Values(
        TrustCase{"LoginPageItself", kLocal, "", "http://127.0.0.1:8765/index.html", true},
        TrustCase{"SameIpOtherPort", kLocal, "", "http://127.0.0.1:9000/frame.html", true},
        TrustCase{"LocalhostIsAnotherSite", kLocal, "", "http://localhost:8765/index.html", false},
        TrustCase{"OtherScheme", kLocal, "", "https://127.0.0.1:8765/index.html", false},
        TrustCase{"OtherIp", kLocal, "", "http://127.0.0.2:8765/", false},
        TrustCase{"SingleLabelHostExact", "http://localhost:1/", "", "http://localhost:2/x", true},
        TrustCase{"SingleLabelHostNotBelow", "http://localhost:1/", "", "http://a.localhost:1/", false},
        TrustCase{"SameRegistrableDomain", kSite, "", "https://pay.example.co.uk/x?q=1", true},
        TrustCase{"RegistrableDomainItself", kSite, "", "https://EXAMPLE.co.uk/", true},
        TrustCase{"PublicSuffixNeighbour", kSite, "", "https://other.co.uk/", false},
        TrustCase{"LookAlikeDomain", kSite, "", "https://www.badexample.co.uk/", false},
        TrustCase{"PrivateSuffixSplitsSites", "https://a.github.io/", "", "https://b.github.io/", false},
        TrustCase{"BlobOfTheSite", kLocal, "", "blob:http://127.0.0.1:8765/0b6b2e0c", true},
        TrustCase{"BlobOfAnotherSite", kLocal, "", "blob:http://localhost:8765/0b6b2e0c", false},
        TrustCase{"BlankFrame", kLocal, "", "about:blank", false},
        TrustCase{"SrcdocFrame", kLocal, "", "about:srcdoc", false},
        TrustCase{"DataAddress", kLocal, "", "data:text/html,<p>x</p>", false},
        TrustCase{"LocalFileFromNetworkLogin", kLocal, "", "file:///etc/passwd", false},
        TrustCase{"LocalFileLogin", "file:///opt/vemlo/index.html", "", "file:///opt/vemlo/a.html", true},
        TrustCase{"NoLoginAddress", "", "", "http://127.0.0.1:8765/", false},
        TrustCase{"EveryOrigin", kLocal, "*", "http://localhost:1/", true},
        TrustCase{"EveryOriginWithoutHost", kLocal, "*", "about:srcdoc", true},
        TrustCase{"ListedOrigin", kLocal, "https://pay.example.com", "https://pay.example.com/a", true},
        TrustCase{"ListedOriginDefaultPort", kLocal, "https://pay.example.com", "https://pay.example.com:443/", true},
        TrustCase{"ListedOriginOtherPort", kLocal, "https://pay.example.com", "https://pay.example.com:8443/", false},
        TrustCase{"ListedOriginOtherScheme", kLocal, "https://pay.example.com", "http://pay.example.com/", false},
        TrustCase{"ListedOriginNotBelow", kLocal, "https://pay.example.com", "https://a.pay.example.com/", false},
        TrustCase{"ListedOriginWithPort", kLocal, "http://10.0.0.5:8080/", "http://10.0.0.5:8080/x", true},
        TrustCase{"SecondListedEntry", kLocal, "https://a.example.com, http://localhost:5", "http://localhost:5/", true},
        TrustCase{"PatternDomainItself", kLocal, "https://*.example.org", "https://example.org/", true},
        TrustCase{"PatternBelow", kLocal, "https://*.example.org", "https://a.b.example.org:444/", true},
        TrustCase{"PatternLookAlike", kLocal, "https://*.example.org", "https://badexample.org/", false},
        TrustCase{"PatternOtherScheme", kLocal, "https://*.example.org", "http://a.example.org/", false},
        TrustCase{"FilePattern", kLocal, "file://", "file:///tmp/a.html", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The double space produces no empty entry in Rejected. A pattern without a scheme, a pattern with
// a port and a bare word are each refused, in list order, while the valid entry after them still
// counts. a.example.com is refused because the dropped *.example.com pattern does not apply.
TEST(TrustedOrigins, EntriesItDoesNotUnderstandAreRejectedAndTheRestKept) {
  CTrustedOrigins trust(kLocal, "*.example.com  https://*.example.net:8443 nonsense https://ok.example.com");
  EXPECT_EQ(trust.Rejected(),
            (std::vector<std::string>{"*.example.com", "https://*.example.net:8443", "nonsense"}));
  EXPECT_TRUE(trust.Allows("https://ok.example.com/"));
  EXPECT_FALSE(trust.Allows("https://a.example.com/"));
}

// A default-constructed object has neither a login address nor a list, so it does not allow even a
// loopback address.
TEST(TrustedOrigins, DefaultTrustsNothing) {
  EXPECT_FALSE(CTrustedOrigins().Allows("http://127.0.0.1/"));
}

TEST(TrustedOrigins, OriginOfAnAddress) {
  EXPECT_EQ(CTrustedOrigins::OriginOf("http://LocalHost:81/a?b#c"), "http://localhost:81");
  EXPECT_EQ(CTrustedOrigins::OriginOf("https://example.com/"), "https://example.com:443");
  EXPECT_EQ(CTrustedOrigins::OriginOf("file:///etc/passwd"), "file://");
  EXPECT_EQ(CTrustedOrigins::OriginOf("about:srcdoc"), "null");
}

}  // namespace
