#pragma once
// Script values, contexts and native functions of a renderer process (the engine's web
// process), over JavaScriptCore's GLib API. Renderer main thread only.
//
// Values are created in the current context: the context of the running native function, or
// the context handed to OnContextCreated while that call runs, or one entered with Enter().
// Without a current context the Create functions return null.
#include <cstdint>
#include <vector>

#include "platform/browser/cef_browser.h"
#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_string.h"

class CefV8Context;
class CefV8Handler;
class CefV8Value;
using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,  // writable, enumerable, deletable
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

// Serves native functions. Execute runs synchronously inside the script's call.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // name: the function's own name (given at creation, or declared by an extension).
  // object: the receiver: for functions of CreateFunction the context's global object (the
  // engine does not hand the receiver to native functions), for an extension's native
  // functions the script's `this`. Return true with retval set to give the script a value;
  // false, or true without retval, gives undefined. A non-empty exception is thrown to the
  // script as an Error with that message.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // A function named `name` whose calls run handler->Execute(name, ...). The function object
  // holds a reference on the handler until the engine collects it.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;  // a number with an integral value in the 32-bit range
  virtual bool IsDouble() = 0;  // any number
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;  // objects, arrays and functions
  virtual bool IsFunction() = 0;

  // The script engine's conversions: ToBoolean, ToInt32, ToNumber, ToString (a value whose
  // conversion throws gives empty text; the exception is dropped).
  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Object properties; false / null when this is not an object or the engine refuses.
  virtual bool HasValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                        cef_v8_propertyattribute_t attribute) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
};

// One script context: the global scope of one frame's document in the page's world.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context of the running native function, else the innermost entered one; null
  // outside both.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static bool InContext();

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Makes this the current context until the matching Exit.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

// Registers script code run in every new context of this process, before the page's own
// script (at the engine's window-object-cleared, before OnContextCreated). Call it from
// OnWebKitInitialized. Inside the code, each declaration
//     native function NAME(PARAMS);
// declares a function NAME whose calls run handler->Execute("NAME", this, arguments, ...).
// The layer rewrites each such declaration, in place, into
//     function NAME() { return HIDDEN("NAME", this, ...arguments); }
// where HIDDEN is a script-scope constant of the page holding the extension's native caller,
// named "__vemloNative" + the extension's number + "_" + 16 random hex digits (chosen per
// process); it is not a property of the global object. Page script can still learn that name
// from a function's source text, so HIDDEN serves the declared NAMEs only: any other name gives
// undefined and never reaches the handler. Function declarations keep their hoisting. False
// when the name is empty or already registered, or on the wrong thread.
bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler);
