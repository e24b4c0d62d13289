#pragma once
// Layer-internal: what the pages of the client's views may reach on this machine. Main thread.
//
// The engine's web security stays on in every view. So the engine itself refuses, for each
// document and in every frame, any load, fetch, request, frame or navigation from a document
// whose origin is not local to an address of a local scheme. The local schemes are the
// engine's own "file:" and "resource:" (files built into the engine's libraries, such as its
// inspector and PDF viewer), which the runtime marks local. Local documents keep reading local
// files. The client's "disable-web-security" switch lifts the cross-origin rule for requests to
// http and https addresses only: fetch and XMLHttpRequest read such responses from any origin
// without the server's consent; documents of different origins still cannot script each other.
//
// One path the engine leaves open is closed here: a page's request for a new window carries
// any address to the client, which loads it into the main frame (window.open with a file:
// address reaches the view's "create" signal unchecked).
#include <webkit2/webkit2.h>

// Marks the engine's local schemes other than "file:" local in `context`.
void RegisterLocalSchemes(WebKitWebContext* context);
// A new view's settings: web security on, local documents may read local files.
void ApplyLocalFileRule(WebKitSettings* settings);
// With `relaxed`, requests of `view`'s documents to http and https addresses skip the
// cross-origin checks.
void ApplyCrossOriginRule(WebKitWebView* view, bool relaxed);
// False when `target` is an address of a local scheme and the document `view` shows is not
// local: the new window asked for would show what that page may not load itself.
bool MayOpenWindowFrom(WebKitWebView* view, const char* target);
