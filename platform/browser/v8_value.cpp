// Script values and native functions.
#include "platform/browser/v8_value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/browser/current_context.h"

namespace {

// Runs a conversion that may call page script (valueOf, toString) and drops an exception it
// leaves behind, so that it does not surface in the calling script.
template <class Convert>
auto WithoutNewException(JSCValue* value, Convert convert) {
  JSCContext* context = jsc_value_get_context(value);
  // An exception already pending before the conversion is left alone. Only one raised by the
  // conversion itself is cleared.
  const bool hadException = jsc_context_get_exception(context) != nullptr;
  auto result = convert();
  if (!hadException && jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return result;
}

// Wraps one JSCValue with a strong reference for the wrapper's life. Conversions and property
// calls that can run page script go through WithoutNewException, or through a similar check in
// SetValue.
class V8Value : public CefV8Value {
 public:
  explicit V8Value(JSCValue* value) : value_(JSC_VALUE(g_object_ref(value))) {}
  ~V8Value() override { g_object_unref(value_); }

  JSCValue* Value() const { return value_; }

  bool IsUndefined() override { return jsc_value_is_undefined(value_); }
  bool IsNull() override { return jsc_value_is_null(value_); }
  bool IsBool() override { return jsc_value_is_boolean(value_); }
  // True only for finite whole numbers in the int32 range. For example, 3 and -2147483648 pass,
  // while 3.5, 2147483648 and NaN do not.
  bool IsInt() override {
    if (!jsc_value_is_number(value_)) return false;
    const double number = jsc_value_to_double(value_);
    return std::isfinite(number) && std::trunc(number) == number &&
           number >= std::numeric_limits<int32_t>::min() &&
           number <= std::numeric_limits<int32_t>::max();
  }
  // Any number counts, so a value for which IsInt is true is also IsDouble.
  bool IsDouble() override { return jsc_value_is_number(value_); }
  bool IsString() override { return jsc_value_is_string(value_); }
  bool IsObject() override { return jsc_value_is_object(value_); }
  bool IsFunction() override { return jsc_value_is_function(value_); }

  // No exception guard is used here, because converting to a boolean runs no script.
  bool GetBoolValue() override { return jsc_value_to_boolean(value_); }
  int32_t GetIntValue() override {
    return WithoutNewException(value_, [&] { return jsc_value_to_int32(value_); });
  }
  double GetDoubleValue() override {
    return WithoutNewException(value_, [&] { return jsc_value_to_double(value_); });
  }
  CefString GetStringValue() override {
    return WithoutNewException(value_, [&] {
      gchar* text = jsc_value_to_string(value_);
      CefString result(text ? text : "");
      g_free(text);
      return result;
    });
  }

  bool HasValue(const CefString& key) override {
    // Non-objects give false without touching script.
    return jsc_value_is_object(value_) &&
           WithoutNewException(value_, [&] {
             return jsc_value_object_has_property(value_, key.ToString().c_str());
           });
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!jsc_value_is_object(value_)) return nullptr;
    // The property read returns a new reference. The wrapper takes its own reference, and this one
    // is released below.
    JSCValue* property = WithoutNewException(value_, [&] {
      return jsc_value_object_get_property(value_, key.ToString().c_str());
    });
    CefRefPtr<CefV8Value> result = WrapValue(property);
    if (property) g_object_unref(property);
    return result;
  }
  // Each CEF attribute bit removes the matching JSC flag. V8_PROPERTY_ATTRIBUTE_NONE gives a
  // writable, enumerable, configurable property, and READONLY plus DONTENUM leave only
  // configurable.
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                cef_v8_propertyattribute_t attribute) override {
    JSCValue* raw = UnwrapValue(value);
    // Fails for a non-object target, or for a value not made by V8Value, for which UnwrapValue
    // gives null.
    if (!jsc_value_is_object(value_) || !raw) return false;
    int flags = 0;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= JSC_VALUE_PROPERTY_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= JSC_VALUE_PROPERTY_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= JSC_VALUE_PROPERTY_CONFIGURABLE;
    JSCContext* context = jsc_value_get_context(value_);
    const bool hadException = jsc_context_get_exception(context) != nullptr;
    jsc_value_object_define_property_data(value_, key.ToString().c_str(),
                                          static_cast<JSCValuePropertyFlags>(flags), raw);
    // A failed definition shows up only as a new exception. That exception is cleared and false is
    // returned; an exception that was already pending is kept and reported as success.
    if (!hadException && jsc_context_get_exception(context)) {
      jsc_context_clear_exception(context);
      return false;
    }
    return true;
  }
  bool DeleteValue(const CefString& key) override {
    return jsc_value_is_object(value_) &&
           WithoutNewException(value_, [&] {
             return jsc_value_object_delete_property(value_, key.ToString().c_str());
           });
  }

 private:
  JSCValue* value_;
  IMPLEMENT_REFCOUNTING(V8Value);
};

// A function of CreateFunction: its name and handler, freed when the engine collects it.
struct NativeFunction {
  CefString name;
  CefRefPtr<CefV8Handler> handler;
};

// Every argument is wrapped in order. The global object is passed as the receiver, whatever `this`
// the script used.
JSCValue* CallNativeFunction(GPtrArray* args, gpointer data) {
  auto* function = static_cast<NativeFunction*>(data);
  JSCContext* context = jsc_context_get_current();
  // Makes the calling context current, so values the handler creates through the Create functions
  // land in it.
  ScopedCurrentContext scope(context);
  CefV8ValueList arguments;
  for (guint i = 0; args && i < args->len; ++i) {
    arguments.push_back(WrapValue(static_cast<JSCValue*>(g_ptr_array_index(args, i))));
  }
  JSCValue* global = jsc_context_get_global_object(context);
  CefRefPtr<CefV8Value> object = WrapValue(global);
  g_object_unref(global);
  return RunNativeHandler(context, *function->handler, function->name, object, arguments);
}

// A new value in the current context, or null without one.
template <class Make>
CefRefPtr<CefV8Value> CreateInCurrent(Make make) {
  JSCContext* context = CurrentJscContext();
  if (!context) return nullptr;
  // make returns a new reference, which is released once the wrapper has taken its own.
  JSCValue* value = make(context);
  CefRefPtr<CefV8Value> result = WrapValue(value);
  g_object_unref(value);
  return result;
}

}  // namespace

// A null value gives a null wrapper.
CefRefPtr<CefV8Value> WrapValue(JSCValue* value) { return value ? new V8Value(value) : nullptr; }

// Null for a null pointer or for a CefV8Value not made by V8Value.
JSCValue* UnwrapValue(const CefRefPtr<CefV8Value>& value) {
  auto* own = dynamic_cast<V8Value*>(value.get());
  return own ? own->Value() : nullptr;
}

// A non-empty exception text wins over any return value: it is thrown and undefined is returned.
// Otherwise an unhandled call, or a missing or foreign retval, gives undefined. The result is
// always a new reference for the engine callback to return.
JSCValue* RunNativeHandler(JSCContext* context, CefV8Handler& handler, const CefString& name,
                           CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  const bool handled = handler.Execute(name, object, arguments, retval, exception);
  if (!exception.empty()) {
    jsc_context_throw(context, exception.ToString().c_str());
    return jsc_value_new_undefined(context);
  }
  JSCValue* result = handled ? UnwrapValue(retval) : nullptr;
  return result ? JSC_VALUE(g_object_ref(result)) : jsc_value_new_undefined(context);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return CreateInCurrent([](JSCContext* c) { return jsc_value_new_undefined(c); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return CreateInCurrent([](JSCContext* c) { return jsc_value_new_null(c); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return CreateInCurrent([&](JSCContext* c) { return jsc_value_new_boolean(c, value); });
}

// Stored as a plain number, so CreateInt(5) later reads as both IsInt and IsDouble.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return CreateInCurrent([&](JSCContext* c) { return jsc_value_new_number(c, value); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return CreateInCurrent([&](JSCContext* c) { return jsc_value_new_number(c, value); });
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return CreateInCurrent([&](JSCContext* c) {
    const std::string text = value.ToString();  // may hold zero characters
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* result = jsc_value_new_string_from_bytes(c, bytes);
    g_bytes_unref(bytes);
    return result;
  });
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  // A null handler gives null before the current context is even checked.
  if (!handler) return nullptr;
  return CreateInCurrent([&](JSCContext* c) {
    // The name also becomes the script function's name. The NativeFunction is deleted when the
    // engine collects the function.
    return jsc_value_new_function_variadic(
        c, name.ToString().c_str(), G_CALLBACK(CallNativeFunction),
        new NativeFunction{name, handler},
        [](gpointer data) { delete static_cast<NativeFunction*>(data); }, JSC_TYPE_VALUE);
  });
}
