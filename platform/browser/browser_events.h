#pragma once
// Layer-internal: the signals of a browser's view as the client's display, load, life-span,
// request, context-menu and process-message callbacks. Main thread only.
class BrowserImpl;

void ConnectBrowserEvents(BrowserImpl& browser);
void DisconnectBrowserEvents(BrowserImpl& browser);
