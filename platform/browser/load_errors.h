#pragma once
// Layer-internal: the load error code reported for an engine load failure.
#include <glib.h>

#include <string>

#include "platform/browser/cef_client.h"

CefLoadHandler::ErrorCode LoadErrorCode(const GError* error);

// Failures the layer finds itself, with their texts:
// - a load stopped by the browser's commit limit: ERR_TIMED_OUT;
// - a load the engine refused to make (a restricted port such as 9, a disallowed address such
//   as 0.0.0.0): instead of failing, the engine commits an empty "about:blank" in its place.
//   It is ERR_UNSAFE_PORT, with the engine's own text for a restricted port.
inline constexpr char kCommitLimitText[] = "The page did not start to arrive in time";
inline constexpr char kRefusedLoadText[] = "Not allowed to use restricted network port";
// True when a main-frame load that started with `startedUri` committed `committedUri` because
// the engine refused the address.
bool EngineRefusedLoad(const std::string& startedUri, const char* committedUri);
