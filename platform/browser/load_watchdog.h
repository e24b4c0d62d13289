#pragma once
// Layer-internal: the commit limit of a browser's main-frame loads (SetLoadCommitLimit). The
// timer holds a plain pointer to the browser: Close ends the watch before the browser can go.
// Main thread only.
class BrowserImpl;

// A main-frame load started: the watch starts afresh, when the browser has a limit.
void StartCommitWatch(BrowserImpl& browser);
// The load committed or failed, or the browser closes.
void EndCommitWatch(BrowserImpl& browser);
