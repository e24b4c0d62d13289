#pragma once
// Layer-internal: the load error code reported for an engine load failure.
#include <glib.h>

#include "platform/browser/cef_client.h"

CefLoadHandler::ErrorCode LoadErrorCode(const GError* error);
