#pragma once
// The browser layer's text type: UTF-16 text (std::u16string), built from and turned into
// UTF-8. Conversions are lenient: an ill-formed UTF-8 sequence becomes U+FFFD, and so does
// an unpaired surrogate on the way to UTF-8, so UTF-8 produced here is always well-formed.
// A plain value type; safe on any thread.
#include <string>
#include <string_view>

class CefString {
 public:
  CefString() = default;
  CefString(const char16_t* text) : text_(text ? text : u"") {}
  CefString(std::u16string text) : text_(std::move(text)) {}
  // UTF-8 text.
  CefString(const char* utf8) { FromString(utf8 ? std::string_view(utf8) : std::string_view()); }
  CefString(const std::string& utf8) { FromString(utf8); }

  // Replaces the text with UTF-8 text.
  void FromString(std::string_view utf8);
  // Replaces the text with UTF-16 text.
  void FromWString(std::u16string text) { text_ = std::move(text); }
  // The text as UTF-8.
  std::string ToString() const;
  // The text as UTF-16 (the system's wide text).
  const std::u16string& ToWString() const { return text_; }
  operator const std::u16string&() const { return text_; }

  const char16_t* c_str() const { return text_.c_str(); }
  size_t length() const { return text_.size(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

  friend bool operator==(const CefString& a, const CefString& b) = default;
  friend auto operator<=>(const CefString& a, const CefString& b) = default;

 private:
  std::u16string text_;
};

// The two lenient conversions behind CefString.
std::u16string CefUtf8ToUtf16(std::string_view utf8);
std::string CefUtf16ToUtf8(std::u16string_view text);
