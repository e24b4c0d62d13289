// The browser layer's plain parts: text conversion, reference counting, command lines, value
// lists and their wire form, the extension rewrite and the load error codes.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include "platform/browser/cef_app.h"
#include "platform/browser/load_errors.h"
#include "platform/browser/message_variant.h"
#include "platform/browser/native_declarations.h"

namespace {

// Malformed UTF-8 becomes U+FFFD for each rejected piece while later bytes are kept. An embedded
// NUL survives because both strings are built with an explicit length of 3.
TEST(CefStringTest, ConvertsLenientlyBetweenUtf8AndUtf16) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"ascii", u"ascii"},
      {"\xE9\x80\x80\xE5\x87\xBA", u"\u9000\u51FA"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3", u"\uFFFD"},                  // cut sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE9\x80x", u"\uFFFDx"},            // cut inside, next byte kept
  };
  for (const auto& c : cases) {
    // Streaming c.utf8 names the failing case.
    EXPECT_EQ(CefString(c.utf8).ToWString(), c.utf16) << c.utf8;
  }
  EXPECT_EQ(CefString(std::u16string(u"\U0001F600")).ToString(), "\xF0\x9F\x98\x80");
  // Going the other way, an unpaired surrogate at either end becomes the three-byte UTF-8
  // replacement character, and the neighbouring 'x' is kept.
  EXPECT_EQ(CefString(std::u16string(u"\xD800x")).ToString(), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(CefString(std::u16string(u"x\xDC00")).ToString(), "x\xEF\xBF\xBD");
}

// Bumps the caller's counter when destroyed, so a test can see exactly when the last reference let
// go.
class Counted : public CefBaseRefCounted {
 public:
  explicit Counted(int* deletions) : deletions_(deletions) {}
  ~Counted() override { ++*deletions_; }

 private:
  int* deletions_;
  IMPLEMENT_REFCOUNTING(Counted);
};

TEST(CefRefPtrTest, DeletesTheObjectWithItsLastReference) {
  int deletions = 0;
  {
    CefRefPtr<Counted> first = new Counted(&deletions);
    EXPECT_TRUE(first->HasOneRef());
    // Copying into a base-class pointer adds a reference. The move below transfers a reference
    // without adding one and leaves first null.
    CefRefPtr<CefBaseRefCounted> second = first;
    EXPECT_FALSE(first->HasOneRef());
    CefRefPtr<Counted> moved = std::move(first);
    EXPECT_EQ(first.get(), nullptr);
    second = nullptr;
    EXPECT_TRUE(moved->HasOneRef());
    EXPECT_EQ(deletions, 0);
  }
  // Only leaving the scope, which drops moved, deletes the object.
  EXPECT_EQ(deletions, 1);
}

TEST(CefCommandLineTest, KeepsSwitchesInOrderWithoutTheirDashes) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  const char* argv[] = {"/opt/VemloClient", "--a=1", "-b", "plain", "--", "--not-a-switch"};
  // "-b" counts as a switch and "plain" as an argument. Everything after "--" is an argument, even
  // if it looks like a switch.
  line->InitFromArgv(6, argv);
  EXPECT_EQ(line->GetProgram().ToString(), "/opt/VemloClient");
  EXPECT_TRUE(line->HasSwitch("a"));
  // Lookups accept a name with or without leading dashes.
  EXPECT_TRUE(line->HasSwitch("--b"));
  EXPECT_FALSE(line->HasSwitch("not-a-switch"));
  EXPECT_EQ(line->GetSwitchValue("-a").ToString(), "1");
  line->AppendSwitch("--disable-web-security");
  line->AppendSwitchWithValue("a", "2");  // replaces the value, keeps the place
  line->AppendSwitchWithValue("ppapi-flash-path", "pepflashplayer.dll");
  EXPECT_EQ(line->GetSwitchValue("ppapi-flash-path").ToString(), "pepflashplayer.dll");
  EXPECT_EQ(line->GetSwitchValue("disable-web-security").ToString(), "");
  std::vector<CefString> out;
  // GetArgv writes the program, then the switches in first-insertion order with "--" prefixes and
  // "=value" where a value is set, then "--" and the plain arguments.
  line->GetArgv(out);
  std::vector<std::string> text;
  for (const CefString& arg : out) text.push_back(arg.ToString());
  EXPECT_EQ(text, (std::vector<std::string>{"/opt/VemloClient", "--a=2", "--b",
                                            "--disable-web-security",
                                            "--ppapi-flash-path=pepflashplayer.dll", "--",
                                            "plain", "--not-a-switch"}));
}

TEST(CefListValueTest, TypedElementsAndTheirWireForm) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("setTitleColor");
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, 255);
  // Index 3 on a one-element list grows it to four, filling 1 and 2 with nulls. SetBool then
  // replaces index 1, and SetDouble appends index 4.
  list->SetString(3, u"\u9000\u51FA");  // grows with nulls
  list->SetBool(1, true);
  list->SetDouble(4, 2.5);
  ASSERT_EQ(list->GetSize(), 5u);
  EXPECT_EQ(list->GetType(2), VTYPE_NULL);
  EXPECT_EQ(list->GetType(5), VTYPE_INVALID);
  // Typed getters return 0 or empty on a type mismatch, except that an int reads as a double.
  EXPECT_EQ(list->GetInt(3), 0);            // not an int
  EXPECT_EQ(list->GetString(0).ToString(), "");
  EXPECT_EQ(list->GetDouble(0), 255.0);     // ints read as doubles

  // ref_sink takes the floating reference, so one unref frees it. In GVariant type notation the
  // tuple is int32, boolean, a maybe-variant for the null, string and double.
  GVariant* wire = g_variant_ref_sink(ListToVariant(*list));
  EXPECT_STREQ(g_variant_get_type_string(wire), "(ibmvsd)");
  CefRefPtr<CefListValue> back = CefListValue::Create();
  AppendVariantToList(wire, *back);
  g_variant_unref(wire);
  ASSERT_EQ(back->GetSize(), 5u);
  EXPECT_EQ(back->GetInt(0), 255);
  EXPECT_TRUE(back->GetBool(1));
  EXPECT_EQ(back->GetType(2), VTYPE_NULL);
  EXPECT_EQ(back->GetString(3).ToWString(), u"\u9000\u51FA");
  EXPECT_EQ(back->GetDouble(4), 2.5);

  CefRefPtr<CefListValue> other = CefListValue::Create();
  // A null variant appends nothing. A single value that is not one of the list's types appends one
  // null.
  AppendVariantToList(nullptr, *other);
  EXPECT_EQ(other->GetSize(), 0u);
  GVariant* single = g_variant_ref_sink(g_variant_new_uint32(7));  // a type lists do not hold
  AppendVariantToList(single, *other);
  g_variant_unref(single);
  ASSERT_EQ(other->GetSize(), 1u);
  EXPECT_EQ(other->GetType(0), VTYPE_NULL);
}

TEST(NativeDeclarationsTest, RewritesEachDeclarationInPlace) {
  const std::string code =
      "var g_value=\"global value here\";var test;if (!test)  test = {};(function() {  "
      "test.myfunc = function() {    native function hehe(int,int);    return hehe(10, 50);  "
      "};})();";
  // Each "native function NAME(...);" is replaced by a plain function that forwards its name, this
  // and all arguments to the given callee, dropping the declared parameters. Everything around it
  // is left as it was.
  EXPECT_EQ(RewriteNativeDeclarations(code, "C"),
            "var g_value=\"global value here\";var test;if (!test)  test = {};(function() {  "
            "test.myfunc = function() {    function hehe() { return C(\"hehe\", this, "
            "...arguments); }    return hehe(10, 50);  };})();");
  // Any whitespace may sit between the tokens, and names may start with '$'.
  EXPECT_EQ(RewriteNativeDeclarations("native function a();\nnative  function $b ( x ) ;", "C"),
            "function a() { return C(\"a\", this, ...arguments); }\n"
            "function $b() { return C(\"$b\", this, ...arguments); }");
  // Not a declaration: part of a longer name, or no semicolon.
  EXPECT_EQ(RewriteNativeDeclarations("mynative function a(); native function b()", "C"),
            "mynative function a(); native function b()");
}

TEST(NativeDeclarationsTest, NamesTheDeclaredFunctionsOnly) {
  // Same matching rules as the rewrite, with names in order of appearance: c is part of mynative,
  // and d has no semicolon.
  EXPECT_EQ(DeclaredNativeNames("native function a();\nnative  function $b ( x ) ;"
                                "mynative function c(); native function d()"),
            (std::vector<std::string>{"a", "$b"}));
}

// Cancellation and a policy interruption both give -3. Unknown domains and generic failures fall
// back to -2, as does a null error.
TEST(LoadErrorCodeTest, MapsEngineErrorsOntoNegativeCodes) {
  const struct {
    GQuark domain;
    int code;
    int expected;
  } cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -3},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, -6},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -302},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, -312},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, -102},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, -109},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, -100},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, -100},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -105},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, -207},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, -107},
      {g_quark_from_string("soup-session-error-quark"), 2, -310},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, -2},
      {g_quark_from_string("some-other-quark"), 1, -2},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "text");
    // Streaming the domain name and code shows which case failed.
    EXPECT_EQ(LoadErrorCode(error), c.expected) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(LoadErrorCode(nullptr), -2);
}

}  // namespace
