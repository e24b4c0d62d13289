#pragma once
// The kit's state behind the controls and the paint manager. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/win_types.h"
#include "platform/skin/controls.h"

class WindowImplBase;

namespace skin {

enum class ControlKind { Window, VerticalLayout, HorizontalLayout, Control, Label, Text, Button, Progress };

struct FontSpec {
  std::string family;
  int size = 0;  // pixels; 0: the theme's size
  bool bold = false;
  bool italic = false;
};

// What the control's GTK CSS is generated from.
struct ControlStyle {
  std::optional<std::uint32_t> bkColor, hotBkColor, pushedBkColor;
  std::optional<std::uint32_t> textColor, hotTextColor, pushedTextColor;
  std::optional<std::uint32_t> borderColor, foreColor;
  std::optional<std::uint32_t> focusBorderColor;  // ring drawn while a button has the focus
  int borderSize = 0;
  int borderRound = 0;
  std::string bkImage, normalImage, hotImage, pushedImage;  // absolute paths
  std::optional<FontSpec> font;
  RECT inset;  // inner space (text padding for text controls)
};

struct PaintManagerState;

struct ControlState {
  ControlKind kind = ControlKind::Control;
  PaintManagerState* manager = nullptr;
  CControlUI* control = nullptr;  // the control this state belongs to
  GtkWidget* widget = nullptr;    // referenced while the control lives
  GtkCssProvider* css = nullptr;
  std::vector<gulong> signals;    // handlers connected on `widget`

  std::u16string name;
  std::u16string text;
  ControlStyle style;

  // Layout, in pixels. A width or height of 0 is not fixed: the control shares the space left.
  int fixedWidth = 0;
  int fixedHeight = 0;
  RECT padding;  // outer margin inside the parent
  int childPadding = 0;
  bool floating = false;
  RECT floatPos;  // left, top, right, bottom in the parent's coordinates
  bool visible = true;

  // Progress range and value.
  int minValue = 0;
  int maxValue = 100;
  int value = 0;

  std::optional<RECT> notifiedPos;  // last position reported with "PosChanged"

  ~ControlState();
  // Regenerates the control's CSS from `style`.
  void ApplyStyle();
  // The parent layout recomputes positions.
  void Relayout();
};

// Frame settings from the skin's Window element.
struct FrameAttributes {
  int width = 0;
  int height = 0;
  RECT caption;  // left, top, right offsets and the caption's bottom edge
  RECT sizeBox;  // widths of the resize borders
  int minWidth = 0;
  int minHeight = 0;
  int roundCorner = 0;
};

struct PaintManagerState {
  HWND hwnd = nullptr;
  WindowImplBase* window = nullptr;
  std::vector<std::unique_ptr<CControlUI>> controls;  // in document order
  std::unordered_map<std::u16string, CControlUI*> byName;  // first control of each name
  GtkWidget* root = nullptr;
  FrameAttributes frame;
  std::vector<CControlUI*> moved;  // controls allocated since the last "PosChanged" pass
  guint posIdle = 0;

  ~PaintManagerState();
  // Sends a notification to the window (if it is still alive).
  void Notify(const char16_t* type, CControlUI* sender);
  // A control got an allocation: "PosChanged" goes out once layout has settled.
  void QueuePosChanged(CControlUI* control);
  // Releases every control and widget reference.
  void Clear();
};

}  // namespace skin
