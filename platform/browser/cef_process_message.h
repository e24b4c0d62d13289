#pragma once
// Messages between the browser process (the client program) and the renderer processes (the
// engine's web processes): a name and a list of typed values. On the wire a message is a
// WebKit user message: the name, and a GVariant tuple with one element per list value
// (bool "b", int "i", double "d", string "s", null as an empty maybe "mv").
// A message object is used on one thread at a time.
#include <cstddef>
#include <variant>
#include <vector>

#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_string.h"

enum CefProcessId {
  PID_BROWSER = 0,
  PID_RENDERER = 1,
};

enum CefValueType {
  VTYPE_INVALID = 0,  // index out of range
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
};

// An ordered list of values addressed by index from 0.
class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  // Grows with null values or cuts the list to `size` elements.
  bool SetSize(size_t size);
  size_t GetSize() const;
  bool Clear();
  CefValueType GetType(size_t index) const;

  // Getters give the element when it has the asked type, else false / 0 / 0.0 / empty text
  // (GetDouble also reads an int element).
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;

  // Setters grow the list with null values when `index` is past its end.
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);

 private:
  using Value = std::variant<std::monostate, bool, int, double, CefString>;
  CefListValue() = default;
  Value& At(size_t index);

  std::vector<Value> values_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  CefString GetName() const { return name_; }
  // The message's own list (not a copy); filled by the sender, read by the receiver.
  CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }

 private:
  explicit CefProcessMessage(const CefString& name);

  CefString name_;
  CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
