// Value lists and process messages (plain data; the wire form is in message_variant.cpp).
#include "platform/browser/cef_process_message.h"

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

bool CefListValue::SetSize(size_t size) {
  // New slots are std::monostate, which is the variant's default alternative, so the list grows
  // with null values.
  values_.resize(size);
  return true;
}

size_t CefListValue::GetSize() const { return values_.size(); }

bool CefListValue::Clear() {
  values_.clear();
  return true;
}

CefValueType CefListValue::GetType(size_t index) const {
  if (index >= values_.size()) return VTYPE_INVALID;
  // These numbers follow the order of the Value variant's alternatives (monostate, bool, int,
  // double, CefString). Index 0, monostate, falls to the default and reports VTYPE_NULL;
  // reordering the variant means changing these cases.
  switch (values_[index].index()) {
    case 1: return VTYPE_BOOL;
    case 2: return VTYPE_INT;
    case 3: return VTYPE_DOUBLE;
    case 4: return VTYPE_STRING;
    default: return VTYPE_NULL;
  }
}

bool CefListValue::GetBool(size_t index) const {
  if (index >= values_.size()) return false;
  // A type mismatch gives the default value and does no conversion, so a double element read by
  // GetInt gives 0.
  const bool* v = std::get_if<bool>(&values_[index]);
  return v ? *v : false;
}

int CefListValue::GetInt(size_t index) const {
  if (index >= values_.size()) return 0;
  const int* v = std::get_if<int>(&values_[index]);
  return v ? *v : 0;
}

double CefListValue::GetDouble(size_t index) const {
  if (index >= values_.size()) return 0.0;
  if (const double* v = std::get_if<double>(&values_[index])) return *v;
  // An int element is widened to double; no getter converts the other way.
  if (const int* v = std::get_if<int>(&values_[index])) return *v;
  return 0.0;
}

CefString CefListValue::GetString(size_t index) const {
  if (index >= values_.size()) return {};
  const CefString* v = std::get_if<CefString>(&values_[index]);
  return v ? *v : CefString();
}

CefListValue::Value& CefListValue::At(size_t index) {
  // Setters grow the list through At. SetInt(5, x) on an empty list leaves size 6 with elements 0
  // to 4 null, and every setter returns true.
  if (index >= values_.size()) values_.resize(index + 1);
  return values_[index];
}

bool CefListValue::SetNull(size_t index) {
  At(index) = std::monostate();
  return true;
}

bool CefListValue::SetBool(size_t index, bool value) {
  At(index) = value;
  return true;
}

bool CefListValue::SetInt(size_t index, int value) {
  At(index) = value;
  return true;
}

bool CefListValue::SetDouble(size_t index, double value) {
  At(index) = value;
  return true;
}

bool CefListValue::SetString(size_t index, const CefString& value) {
  At(index) = value;
  return true;
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new CefProcessMessage(name);
}

CefProcessMessage::CefProcessMessage(const CefString& name)
    : name_(name), arguments_(CefListValue::Create()) {}
