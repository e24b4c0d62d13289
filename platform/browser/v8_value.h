#pragma once
// Layer-internal (renderer): script values over JSCValue, and the call of a native handler.
// Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

#include "platform/browser/cef_v8.h"

// A value object holding its own reference on `value`; null for a null value.
CefRefPtr<CefV8Value> WrapValue(JSCValue* value);
// The JSCValue behind a value of this layer (no new reference), or null.
JSCValue* UnwrapValue(const CefRefPtr<CefV8Value>& value);
// Runs handler.Execute for a native call made in `context` and turns its outcome into the
// call's result (a new reference): retval when handled with a value, else undefined; a
// non-empty exception text is thrown to the script.
JSCValue* RunNativeHandler(JSCContext* context, CefV8Handler& handler, const CefString& name,
                           CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
