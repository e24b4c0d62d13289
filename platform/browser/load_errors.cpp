// Engine load failures as the negative codes of CefLoadHandler::ErrorCode.
//
//   engine error                                        code
//   network: cancelled (302); policy: load interrupted  ERR_ABORTED (-3)
//     by a policy change (102), e.g. turned into a download
//   network: file does not exist (303)                  ERR_FILE_NOT_FOUND (-6)
//   network: unknown protocol (301); policy: cannot     ERR_UNKNOWN_URL_SCHEME (-302)
//     show the address (101)
//   network: transport (300)                            ERR_CONNECTION_FAILED (-104)
//   policy: restricted port (103)                       ERR_UNSAFE_PORT (-312)
//   GIO: connection refused                             ERR_CONNECTION_REFUSED (-102)
//   GIO: host or network unreachable                    ERR_ADDRESS_UNREACHABLE (-109)
//   GIO: network down                                   ERR_INTERNET_DISCONNECTED (-106)
//   GIO: timed out                                      ERR_TIMED_OUT (-7)
//   GIO: connection closed (broken pipe)                ERR_CONNECTION_CLOSED (-100)
//   GIO: permission denied                              ERR_ACCESS_DENIED (-10)
//   GIO: not found                                      ERR_FILE_NOT_FOUND (-6)
//   resolver: not found, temporary failure              ERR_NAME_NOT_RESOLVED (-105)
//   TLS: bad certificate                                ERR_CERT_INVALID (-207)
//   TLS: any other                                      ERR_SSL_PROTOCOL_ERROR (-107)
//   HTTP session: too many redirects                    ERR_TOO_MANY_REDIRECTS (-310)
//   HTTP session: bad redirect address                  ERR_INVALID_URL (-300)
//   anything else                                       ERR_FAILED (-2)
#include "platform/browser/load_errors.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace {

using Code = CefLoadHandler::ErrorCode;

Code FromNetworkError(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED: return CefLoadHandler::ERR_ABORTED;
    case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return CefLoadHandler::ERR_FILE_NOT_FOUND;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return CefLoadHandler::ERR_UNKNOWN_URL_SCHEME;
    case WEBKIT_NETWORK_ERROR_TRANSPORT: return CefLoadHandler::ERR_CONNECTION_FAILED;
    default: return CefLoadHandler::ERR_FAILED;
  }
}

Code FromPolicyError(int code) {
  switch (code) {
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
      return CefLoadHandler::ERR_ABORTED;
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return CefLoadHandler::ERR_UNKNOWN_URL_SCHEME;
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return CefLoadHandler::ERR_UNSAFE_PORT;
    default: return CefLoadHandler::ERR_FAILED;
  }
}

Code FromIoError(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return CefLoadHandler::ERR_CONNECTION_REFUSED;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return CefLoadHandler::ERR_ADDRESS_UNREACHABLE;
    case G_IO_ERROR_TIMED_OUT: return CefLoadHandler::ERR_TIMED_OUT;
    // A body cut short (the server closed before its announced length) is a closed
    // connection too, not an unknown failure.
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT: return CefLoadHandler::ERR_CONNECTION_CLOSED;
    case G_IO_ERROR_PERMISSION_DENIED: return CefLoadHandler::ERR_ACCESS_DENIED;
    case G_IO_ERROR_NOT_FOUND: return CefLoadHandler::ERR_FILE_NOT_FOUND;
    case G_IO_ERROR_CANCELLED: return CefLoadHandler::ERR_ABORTED;
    default: return CefLoadHandler::ERR_FAILED;
  }
}

// The HTTP library's session errors, known by the name of their domain (the library is the
// engine's, not linked here). Codes: 2 too many redirects, 5 redirect to a bad address.
Code FromSessionError(int code) {
  switch (code) {
    case 2: return CefLoadHandler::ERR_TOO_MANY_REDIRECTS;
    case 5: return CefLoadHandler::ERR_INVALID_URL;
    default: return CefLoadHandler::ERR_FAILED;
  }
}

}  // namespace

CefLoadHandler::ErrorCode LoadErrorCode(const GError* error) {
  if (!error) return CefLoadHandler::ERR_FAILED;
  if (error->domain == WEBKIT_NETWORK_ERROR) return FromNetworkError(error->code);
  if (error->domain == WEBKIT_POLICY_ERROR) return FromPolicyError(error->code);
  if (error->domain == G_IO_ERROR) return FromIoError(error->code);
  if (error->domain == G_RESOLVER_ERROR) return CefLoadHandler::ERR_NAME_NOT_RESOLVED;
  if (error->domain == G_TLS_ERROR) {
    return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? CefLoadHandler::ERR_CERT_INVALID
                                                      : CefLoadHandler::ERR_SSL_PROTOCOL_ERROR;
  }
  if (g_strcmp0(g_quark_to_string(error->domain), "soup-session-error-quark") == 0) {
    return FromSessionError(error->code);
  }
  return CefLoadHandler::ERR_FAILED;
}

bool EngineRefusedLoad(const std::string& startedUri, const char* committedUri) {
  return g_strcmp0(committedUri, "about:blank") == 0 && !startedUri.empty() &&
         startedUri != "about:blank";
}
