#pragma once
// Layer-internal: whether the default display can render with a graphics processor.
// Main thread only, after GTK is initialised.

// False for an X display without the direct-rendering extensions (DRI2, DRI3): a virtual
// framebuffer or a remote display, where the engine's accelerated compositing would run on
// a software renderer and only cost memory. True for every other display.
bool DisplayHasDirectRendering();
