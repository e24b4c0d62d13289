/*
 * Implements the controls and the kit state behind them. Each CControlUI owns a ControlState that
 * holds its GTK widget, style and layout values. Setters update that state, then regenerate CSS,
 * redraw or ask the parent layout to resize. PaintManagerState owns every control of one window
 * and batches position changes: QueuePosChanged collects allocated controls. An idle callback
 * later sends one "PosChanged" notification per control whose position really changed, through the
 * window's counted Notify dispatch.
 */
#include <algorithm>

#include "platform/skin/control_state.h"
#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"
#include "platform/skin/skin_layout.h"
#include "platform/skin/skin_style.h"
#include "platform/skin/window_impl_base.h"

namespace skin {

ControlState::~ControlState() {
  if (!widget) return;
  // Destroying a widget already drops its handlers.
  for (gulong id : signals) {
    if (g_signal_handler_is_connected(widget, id)) g_signal_handler_disconnect(widget, id);
  }
  AttachControlState(widget, nullptr);
  // The CSS provider is taken off the widget's style context before it is released; then the
  // reference the state holds on its widget is dropped.
  if (css) {
    gtk_style_context_remove_provider(gtk_widget_get_style_context(widget),
                                      GTK_STYLE_PROVIDER(css));
    g_object_unref(css);
  }
  g_object_unref(widget);
}

void ControlState::ApplyStyle() {
  if (!widget) return;
  // The provider is made once per control and added at application priority, so later calls only
  // replace its CSS text; parse errors are ignored.
  if (!css) {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string text = BuildCss(kind, style);
  gtk_css_provider_load_from_data(css, text.c_str(), static_cast<gssize>(text.size()), nullptr);
}

void ControlState::Relayout() {
  GtkWidget* parent = widget ? gtk_widget_get_parent(widget) : nullptr;
  // An unparented control has no layout to update.
  if (!parent) return;
  gtk_widget_queue_resize(parent);
  LayOutHiddenWindow(gtk_widget_get_toplevel(widget));
}

PaintManagerState::~PaintManagerState() { Clear(); }

void PaintManagerState::Clear() {
  // The idle callback is removed first so it cannot run on a cleared state. moved and byName hold
  // plain pointers into controls, so they are emptied before the controls are destroyed.
  if (posIdle) {
    g_source_remove(posIdle);
    posIdle = 0;
  }
  moved.clear();
  byName.clear();
  controls.clear();
  root = nullptr;
}

void PaintManagerState::Notify(const char16_t* type, CControlUI* sender) {
  // Dropped when no window object is set or the window's handle is already stale.
  if (!window || !IsLiveHandle(hwnd)) return;
  TNotifyUI notification{type, sender};
  WindowAccess::DeliverNotify(*window, hwnd, notification);
}

void PaintManagerState::QueuePosChanged(CControlUI* control) {
  // A control allocated several times before the idle runs is listed once.
  if (std::find(moved.begin(), moved.end(), control) == moved.end()) moved.push_back(control);
  // Only one idle callback is pending at a time. It runs at G_PRIORITY_HIGH_IDLE + 30, behind
  // GTK's redraw priority of G_PRIORITY_HIGH_IDLE + 20.
  if (posIdle) return;
  // After layout and painting have run, so handlers see the settled positions.
  posIdle = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE + 30,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PaintManagerState*>(data);
        // Cleared first and the list swapped out, so controls allocated during a handler go into a
        // fresh list with a new idle callback.
        self->posIdle = 0;
        std::vector<CControlUI*> controls;
        controls.swap(self->moved);
        // Copied because a handler may free this state along with the window.
        HWND hwnd = self->hwnd;
        for (CControlUI* control : controls) {
          // A handler may have destroyed the window (and the controls with it).
          if (!IsLiveHandle(hwnd)) break;
          RECT pos = control->GetPos();
          auto& last = control->State().notifiedPos;
          // Positions equal to the last one notified are skipped; a control's first position is
          // always reported.
          if (last && last->left == pos.left && last->top == pos.top &&
              last->right == pos.right && last->bottom == pos.bottom) {
            continue;
          }
          last = pos;
          self->Notify(u"PosChanged", control);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace skin

using skin::ControlKind;

CControlUI::CControlUI(std::unique_ptr<skin::ControlState> state) : m_pState(std::move(state)) {
  // The state points back at its control, so kit code that starts from a state can reach the
  // control.
  m_pState->control = this;
}

CControlUI::~CControlUI() = default;

const std::u16string& CControlUI::GetName() const { return m_pState->name; }

void CControlUI::SetText(const std::u16string& text) {
  skin::ControlState& s = *m_pState;
  // The text is stored for every kind, but only labels, text controls and buttons show it.
  s.text = text;
  std::string utf8 = skin::ToUtf8(text);
  if (s.kind == ControlKind::Label || s.kind == ControlKind::Text) {
    gtk_label_set_text(GTK_LABEL(s.widget), utf8.c_str());
  } else if (s.kind == ControlKind::Button) {
    gtk_button_set_label(GTK_BUTTON(s.widget), utf8.c_str());
  }
}

std::u16string CControlUI::GetText() const { return m_pState->text; }

void CControlUI::SetBkColor(std::uint32_t argb) {
  m_pState->style.bkColor = argb;
  m_pState->ApplyStyle();
  gtk_widget_queue_draw(m_pState->widget);
}

// 0 when the skin set no background colour.
std::uint32_t CControlUI::GetBkColor() const { return m_pState->style.bkColor.value_or(0); }

void CControlUI::SetVisible(bool visible) {
  m_pState->visible = visible;
  gtk_widget_set_visible(m_pState->widget, visible);
  m_pState->Relayout();
}

bool CControlUI::IsVisible() const { return m_pState->visible; }

void CControlUI::SetFixedWidth(int width) {
  // Negative widths become 0, which means the width is not fixed.
  m_pState->fixedWidth = std::max(width, 0);
  m_pState->Relayout();
}

int CControlUI::GetFixedWidth() const { return m_pState->fixedWidth; }

void CControlUI::SetFocus() {
  GtkWidget* widget = m_pState->widget;
  // Other kinds take no focus.
  if (widget && m_pState->kind == skin::ControlKind::Button) gtk_widget_grab_focus(widget);
}

bool CControlUI::IsFocused() const {
  return m_pState->widget && gtk_widget_is_focus(m_pState->widget);
}

RECT CControlUI::GetPos() const {
  GtkWidget* widget = m_pState->widget;
  if (!widget || !gtk_widget_get_visible(widget)) return {};
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // GTK's mark of a widget not laid out yet.
  if (allocation.x < 0 && allocation.y < 0 && allocation.width <= 1 && allocation.height <= 1) {
    return {};
  }
  int x = allocation.x, y = allocation.y;
  // Skin widgets draw into their window's surface, so their allocation is already in client
  // coordinates; ask GTK where it can answer.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (top != widget && gtk_widget_get_realized(widget) && GTK_IS_WINDOW(top)) {
    int tx = 0, ty = 0;
    if (gtk_widget_translate_coordinates(widget, top, 0, 0, &tx, &ty)) {
      x = tx;
      y = ty;
    }
  }
  return {x, y, x + allocation.width, y + allocation.height};
}

void CProgressUI::SetValue(int value) {
  skin::ControlState& s = State();
  // std::clamp needs its lower bound not above its upper one, so the bounds are ordered first:
  // with minValue 100 and maxValue 0, a value of 150 becomes 100.
  s.value = std::clamp(value, std::min(s.minValue, s.maxValue), std::max(s.minValue, s.maxValue));
  gtk_widget_queue_draw(s.widget);
}

int CProgressUI::GetValue() const { return State().value; }
