#pragma once
// Layer-internal (renderer): the registered extensions (CefRegisterExtension) and their
// installation into each new script context. Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

// Marks the calling thread as the renderer main thread (module start).
void SetRendererMainThread();
// Runs every registered extension in `context`, in order of registration.
void InstallExtensions(JSCContext* context);
