#pragma once
// Whether the default display can render with a graphics processor, and the engine's renderer
// chosen by it. Main thread only, after GTK is initialised.

// False for an X display without the direct-rendering extensions (DRI2, DRI3): a virtual
// framebuffer or a remote display, where the engine's accelerated compositing would run on
// a software renderer and only cost memory. True for every other display.
bool DisplayHasDirectRendering();

// On a display without direct rendering, where the client process never draws with GL:
// - turns the engine's DMA-BUF renderer off for this process and the engine's processes it
//   starts (they inherit the environment); a value already in the environment is kept;
// - keeps the software GL driver out of this process. The engine still opens an EGL display
//   in the client when it starts a web process, and that loads and starts the driver (Mesa's
//   with LLVM: about 20 MB and 0.05 to 0.1 s, see bench/client/README.md) for nothing. The GL
//   dispatch library reads its list of drivers once, at its first call; that call is made
//   here with an empty list, and the environment is then put back as it was, so the engine's
//   processes (a web process needs its EGL display) find their drivers as before.
// Call before the engine starts and before other threads run: it changes the process
// environment.
void ChooseEngineRenderer();
