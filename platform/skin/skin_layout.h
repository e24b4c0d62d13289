#pragma once
// The container behind Window, VerticalLayout, HorizontalLayout and Control: lays its
// children out in a row or a column the way the skin markup describes. Fixed sizes are
// exact; children without a fixed size along the row share what is left equally; padding
// is each child's outer margin, inset the container's inner margin, childpadding the gap
// between children; a child with a fixed size across the row is centred across it; floating
// children sit at their own position.
#include <gtk/gtk.h>

namespace skin {

struct ControlState;

// A new container (floating reference) laid out by `state` (kind and inset); its children
// are laid out by their own ControlState, found through ControlStateOf.
GtkWidget* NewSkinLayout(ControlState* state);
void SkinLayoutAdd(GtkWidget* layout, GtkWidget* child);

// Lays out a window that is not on screen yet at its current size (one on screen does it by
// itself), so its controls report their positions before it is shown.
void LayOutHiddenWindow(GtkWidget* window);

void AttachControlState(GtkWidget* widget, ControlState* state);
ControlState* ControlStateOf(GtkWidget* widget);

}  // namespace skin
