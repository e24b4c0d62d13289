#pragma once
// Whether the default display can render with a graphics processor, and the engine's renderer
// chosen by it. Main thread only, after GTK is initialised.

// False for an X display without the direct-rendering extensions (DRI2, DRI3): a virtual
// framebuffer or a remote display, where the engine's accelerated compositing would run on
// a software renderer and only cost memory. True for every other display.
bool DisplayHasDirectRendering();

// On a display without direct rendering, turns the engine's DMA-BUF renderer off for this
// process and the engine's processes it starts (they inherit the environment): without it the
// engine sets up no EGL display, so neither the client nor a web process loads and starts the
// software GL driver (under Xvfb about 0.15 s less to the first page and 4 MB less, see
// bench/client/README.md). A value already in the environment is kept. Call before the engine
// starts and before other threads run: it changes the process environment.
void ChooseEngineRenderer();
