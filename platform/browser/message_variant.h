#pragma once
// Layer-internal: the wire form of a process message's value list, a GVariant tuple with one
// element per value (bool "b", int "i", double "d", string "s", null "mv" nothing).
#include <glib.h>

#include "platform/browser/cef_process_message.h"

// A new floating tuple holding the list's values.
GVariant* ListToVariant(const CefListValue& list);
// Appends the elements of `parameters` to `list`: a tuple gives one value per element, any
// other single value one value, null nothing. Elements of other types become null values.
void AppendVariantToList(GVariant* parameters, CefListValue& list);
