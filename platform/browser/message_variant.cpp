// Process message values to and from GVariant tuples.
#include "platform/browser/message_variant.h"

#include <vector>

// Each list value becomes one tuple element, in order; any type other than bool, int, double or
// string becomes an empty "mv" maybe. For example, [true, 3, "a"] gives (true, 3, 'a').
GVariant* ListToVariant(const CefListValue& list) {
  std::vector<GVariant*> children;
  children.reserve(list.GetSize());
  for (size_t i = 0; i < list.GetSize(); ++i) {
    switch (list.GetType(i)) {
      case VTYPE_BOOL:
        children.push_back(g_variant_new_boolean(list.GetBool(i)));
        break;
      case VTYPE_INT:
        children.push_back(g_variant_new_int32(list.GetInt(i)));
        break;
      case VTYPE_DOUBLE:
        children.push_back(g_variant_new_double(list.GetDouble(i)));
        break;
      case VTYPE_STRING:
        children.push_back(g_variant_new_string(list.GetString(i).ToString().c_str()));
        break;
      default:
        children.push_back(g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr));
        break;
    }
  }
  // The children are floating, so the tuple takes them over; an empty list gives the empty tuple
  // "()".
  return g_variant_new_tuple(children.data(), children.size());
}

namespace {

// Writes at index GetSize(), so each call grows the list by exactly one value.
void AppendOne(GVariant* value, CefListValue& list) {
  const size_t index = list.GetSize();
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    list.SetBool(index, g_variant_get_boolean(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    list.SetInt(index, g_variant_get_int32(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
    list.SetDouble(index, g_variant_get_double(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    list.SetString(index, CefString(g_variant_get_string(value, nullptr)));
  } else {
    // Any other type, including the empty maybe ListToVariant writes, becomes null.
    list.SetNull(index);
  }
}

}  // namespace

void AppendVariantToList(GVariant* parameters, CefListValue& list) {
  if (!parameters) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE)) {
    AppendOne(parameters, list);
    return;
  }
  const gsize count = g_variant_n_children(parameters);
  for (gsize i = 0; i < count; ++i) {
    // g_variant_get_child_value returns a new reference, released once the value has been copied
    // into the list.
    GVariant* child = g_variant_get_child_value(parameters, i);
    AppendOne(child, list);
    g_variant_unref(child);
  }
}
