/*
 * A GTK container type that lays out the children of a skin layout control using the fields of
 * their ControlState. Flowing children are stacked along one axis, vertical unless the control is
 * a HorizontalLayout, separated by childPadding and each surrounded by its padding. Floating
 * children are placed at their pos rectangle inside the inset. Size requests sum the flowing
 * children along the stacking axis and take the largest across it; allocation gives fixed sizes
 * first and shares the rest evenly. Each widget's ControlState is found through the object data
 * that AttachControlState sets.
 */
#include "platform/skin/skin_layout.h"

#include <algorithm>
#include <vector>

#include "platform/skin/control_state.h"

namespace skin {
namespace {

// GObject instance layout, so the parent instance must come first. The vector is held by pointer
// because GObject runs no C++ constructors; skin_layout_init creates it and Finalize deletes it.
struct SkinLayout {
  GtkContainer parent;
  ControlState* state;
  std::vector<GtkWidget*>* children;
};

struct SkinLayoutClass {
  GtkContainerClass parentClass;
};

G_DEFINE_TYPE(SkinLayout, skin_layout, GTK_TYPE_CONTAINER)

constexpr const char* kStateKey = "vemlo-skin-control";

SkinLayout* AsLayout(GtkWidget* widget) { return reinterpret_cast<SkinLayout*>(widget); }

bool Vertical(const SkinLayout* layout) {
  return layout->state->kind != ControlKind::HorizontalLayout;
}

struct ChildMetrics {
  GtkWidget* widget;
  const ControlState* state;
};

// Visible, non-floating children that carry a ControlState, in the order they were added.
std::vector<ChildMetrics> Flowing(const SkinLayout* layout) {
  std::vector<ChildMetrics> result;
  for (GtkWidget* child : *layout->children) {
    const ControlState* state = ControlStateOf(child);
    if (!state || !gtk_widget_get_visible(child) || state->floating) continue;
    result.push_back({child, state});
  }
  return result;
}

// A child's size along one axis: fixed, or its own minimum or natural size.
int ChildExtent(const ChildMetrics& child, bool horizontal, bool natural) {
  // A positive fixed size wins; 0 or less means the child is measured.
  int fixed = horizontal ? child.state->fixedWidth : child.state->fixedHeight;
  if (fixed > 0) return fixed;
  int minimum = 0, preferred = 0;
  if (horizontal) {
    gtk_widget_get_preferred_width(child.widget, &minimum, &preferred);
  } else {
    gtk_widget_get_preferred_height(child.widget, &minimum, &preferred);
  }
  return natural ? preferred : minimum;
}

int Margins(const ControlState* state, bool horizontal) {
  const RECT& p = state->padding;
  return horizontal ? p.left + p.right : p.top + p.bottom;
}

void Measure(GtkWidget* widget, bool horizontal, int* minimum, int* natural) {
  SkinLayout* layout = AsLayout(widget);
  const RECT& inset = layout->state->style.inset;
  int frame = horizontal ? inset.left + inset.right : inset.top + inset.bottom;
  // True when measuring along the stacking axis (the height of a vertical layout, the width of a
  // horizontal one): extents are summed along it and the largest is taken across it. Example: a
  // vertical layout with children 20 and 30 high, childPadding 5 and an inset of 2 at top and
  // bottom needs 20 + 30 + 5 + 4 = 59.
  bool alongRow = Vertical(layout) != horizontal;
  auto children = Flowing(layout);
  int sizes[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    int total = 0;
    for (const ChildMetrics& child : children) {
      int extent = ChildExtent(child, horizontal, pass == 1) + Margins(child.state, horizontal);
      total = alongRow ? total + extent : std::max(total, extent);
    }
    if (alongRow && children.size() > 1) {
      total += layout->state->childPadding * static_cast<int>(children.size() - 1);
    }
    sizes[pass] = total + frame;
  }
  // A fixed size of the container itself is handled by its parent; a window root reports
  // what its children need.
  *minimum = sizes[0];
  *natural = std::max(sizes[0], sizes[1]);
}

void GetPreferredWidth(GtkWidget* widget, int* minimum, int* natural) {
  Measure(widget, true, minimum, natural);
}

void GetPreferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  Measure(widget, false, minimum, natural);
}

void Allocate(GtkWidget* child, int x, int y, int width, int height) {
  GtkRequisition ignored;
  // GTK expects a size request before each allocation; the measured result itself is not needed.
  gtk_widget_get_preferred_size(child, &ignored, nullptr);
  // A control gets exactly its slot (text that does not fit is cut), but never less than
  // its own inset and border, which GTK cannot draw inside a smaller box.
  int frameX = 1, frameY = 1;
  // Example: an inset of 4 on each side and a border of 1 give a floor of 1 + 8 + 2 = 11 pixels
  // wide; a widget without a ControlState gets a floor of 1 pixel.
  if (const ControlState* state = ControlStateOf(child)) {
    const ControlStyle& style = state->style;
    frameX += style.inset.left + style.inset.right + 2 * style.borderSize;
    frameY += style.inset.top + style.inset.bottom + 2 * style.borderSize;
  }
  GtkAllocation rect{x, y, std::max(width, frameX), std::max(height, frameY)};
  gtk_widget_size_allocate(child, &rect);
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  // The layout has no window of its own, so its allocation and its children's rectangles are in
  // the parent window's coordinates; that is why children are offset from allocation->x and y.
  gtk_widget_set_allocation(widget, allocation);
  SkinLayout* layout = AsLayout(widget);
  const RECT& inset = layout->state->style.inset;
  const int left = allocation->x + inset.left;
  const int top = allocation->y + inset.top;
  const int width = std::max(0, allocation->width - inset.left - inset.right);
  const int height = std::max(0, allocation->height - inset.top - inset.bottom);
  const bool vertical = Vertical(layout);

  auto children = Flowing(layout);
  int fixedTotal = 0;
  int flexible = 0;
  // First pass: the space taken along the axis by margins, fixed extents and the gaps between
  // children; each child with no fixed extent counts as flexible.
  for (const ChildMetrics& child : children) {
    int fixed = vertical ? child.state->fixedHeight : child.state->fixedWidth;
    fixedTotal += Margins(child.state, !vertical);
    if (fixed > 0) {
      fixedTotal += fixed;
    } else {
      ++flexible;
    }
  }
  if (children.size() > 1) {
    fixedTotal += layout->state->childPadding * static_cast<int>(children.size() - 1);
  }
  const int along = vertical ? height : width;
  const int across = vertical ? width : height;
  int left_over = std::max(0, along - fixedTotal);
  int position = vertical ? top : left;
  for (const ChildMetrics& child : children) {
    const RECT& p = child.state->padding;
    int fixedAlong = vertical ? child.state->fixedHeight : child.state->fixedWidth;
    int fixedAcross = vertical ? child.state->fixedWidth : child.state->fixedHeight;
    int extent = fixedAlong;
    if (extent <= 0) {
      // Each flexible child takes an even share of what remains, so rounding leftovers go to the
      // later children: 100 pixels among three give 33, 33 and 34. When the fixed sizes overflow,
      // flexible children get 0, and Allocate raises that to their floor.
      extent = flexible > 0 ? left_over / flexible : 0;
      left_over -= extent;
      --flexible;
    }
    int marginBefore = vertical ? p.top : p.left;
    int marginAfter = vertical ? p.bottom : p.right;
    int crossBefore = vertical ? p.left : p.top;
    int crossAfter = vertical ? p.right : p.bottom;
    int room = std::max(0, across - crossBefore - crossAfter);
    // Across the axis, a fixed size is centred in the room left by the cross margins; otherwise
    // the child fills that room.
    int size = fixedAcross > 0 ? fixedAcross : room;
    int offset = crossBefore + (fixedAcross > 0 ? (room - size) / 2 : 0);
    position += marginBefore;
    if (vertical) {
      Allocate(child.widget, left + offset, position, size, extent);
    } else {
      Allocate(child.widget, position, top + offset, extent, size);
    }
    position += extent + marginAfter + layout->state->childPadding;
  }

  // Floating children sit outside the flow, placed from their pos (left, top, right, bottom)
  // relative to the inset corner.
  for (GtkWidget* child : *layout->children) {
    const ControlState* state = ControlStateOf(child);
    if (!state || !gtk_widget_get_visible(child) || !state->floating) continue;
    const RECT& pos = state->floatPos;
    Allocate(child, left + pos.left, top + pos.top, pos.right - pos.left, pos.bottom - pos.top);
  }
}

gboolean Draw(GtkWidget* widget, cairo_t* cr) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  gtk_render_background(context, cr, 0, 0, width, height);
  gtk_render_frame(context, cr, 0, 0, width, height);
  // The parent class draws the children over the background and the frame.
  return GTK_WIDGET_CLASS(skin_layout_parent_class)->draw(widget, cr);
}

void Add(GtkContainer* container, GtkWidget* child) {
  // The vector keeps the order of insertion, which is the layout order.
  AsLayout(GTK_WIDGET(container))->children->push_back(child);
  gtk_widget_set_parent(child, GTK_WIDGET(container));
}

void Remove(GtkContainer* container, GtkWidget* child) {
  auto* children = AsLayout(GTK_WIDGET(container))->children;
  auto found = std::find(children->begin(), children->end(), child);
  if (found == children->end()) return;
  bool wasVisible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  children->erase(found);
  // Only a visible child took space, so only then is a new layout needed.
  if (wasVisible) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void Forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  // The callback may remove children (destruction), so walk a copy.
  std::vector<GtkWidget*> children = *AsLayout(GTK_WIDGET(container))->children;
  for (GtkWidget* child : children) callback(child, data);
}

void Finalize(GObject* object) {
  // Frees the vector created in skin_layout_init.
  delete reinterpret_cast<SkinLayout*>(object)->children;
  G_OBJECT_CLASS(skin_layout_parent_class)->finalize(object);
}

void skin_layout_class_init(SkinLayoutClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->get_preferred_width = GetPreferredWidth;
  widgetClass->get_preferred_height = GetPreferredHeight;
  widgetClass->size_allocate = SizeAllocate;
  widgetClass->draw = Draw;
  GtkContainerClass* containerClass = GTK_CONTAINER_CLASS(klass);
  containerClass->add = Add;
  containerClass->remove = Remove;
  containerClass->forall = Forall;
}

void skin_layout_init(SkinLayout* layout) {
  layout->children = new std::vector<GtkWidget*>();
  layout->state = nullptr;
  // The layout draws into its parent's window, which is why SizeAllocate offsets children by the
  // layout's own allocation.
  gtk_widget_set_has_window(GTK_WIDGET(layout), FALSE);
}

}  // namespace

GtkWidget* NewSkinLayout(ControlState* state) {
  // Vertical, Measure and SizeAllocate all read state, so it is set here, right after creation.
  auto* layout = static_cast<SkinLayout*>(g_object_new(skin_layout_get_type(), nullptr));
  layout->state = state;
  return GTK_WIDGET(layout);
}

void SkinLayoutAdd(GtkWidget* layout, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(layout), child);
}

// Gives an unmapped window a full layout pass at its current size, raised to its minimum, so its
// children have positions and sizes before it is shown. Mapped windows and other widgets are left
// alone.
void LayOutHiddenWindow(GtkWidget* window) {
  if (!GTK_IS_WINDOW(window) || gtk_widget_get_mapped(window)) return;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(window, &minimum, nullptr);
  GtkAllocation allocation{0, 0, std::max(width, minimum.width), std::max(height, minimum.height)};
  gtk_widget_size_allocate(window, &allocation);
}

void AttachControlState(GtkWidget* widget, ControlState* state) {
  g_object_set_data(G_OBJECT(widget), kStateKey, state);
}

// Returns nullptr for a widget that never had a state attached; Flowing skips such children.
ControlState* ControlStateOf(GtkWidget* widget) {
  return static_cast<ControlState*>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

}  // namespace skin
