/*
 * Turns a skin XML document into controls and GTK widgets held by a PaintManagerState. BuildSkin
 * loads the file and checks its root, then a Builder reads the root's <Font> elements into
 * numbered fonts before walking the element tree depth first. Each element becomes a ControlState
 * owned by a new CControlUI and gets a widget, its attributes, signal handlers and style; its
 * widget is then added to the parent's layout. The first unreadable value stops the build with a
 * message naming the element, and BuildSkin clears the manager. Unknown elements and attributes
 * are only reported and skipped.
 */
#include "platform/skin/skin_builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/skin/kit.h"
#include "platform/skin/skin_layout.h"
#include "platform/skin/skin_style.h"

namespace skin {
namespace {

// Each unknown element or attribute is reported once per process.
void ReportOnce(const std::string& what) {
  // Keyed by the full message text, which includes the element name, so one unknown attribute is
  // reported once for each element name it appears on.
  static std::set<std::string> reported;
  if (reported.insert(what).second) std::fprintf(stderr, "skin: %s skipped\n", what.c_str());
}

// Element names that build a control. Window is absent, so <Window> is accepted only as the
// document root, and a nested one is reported as unknown.
const std::map<std::string, ControlKind>& Kinds() {
  static const std::map<std::string, ControlKind> kinds = {
      {"VerticalLayout", ControlKind::VerticalLayout},
      {"HorizontalLayout", ControlKind::HorizontalLayout},
      {"Control", ControlKind::Control},
      {"Label", ControlKind::Label},
      {"Text", ControlKind::Text},
      {"Button", ControlKind::Button},
      {"Progress", ControlKind::Progress}};
  return kinds;
}

// Kinds whose widget is a skin layout. Control is one of them, but BuildChildren refuses children
// for it, so it gets a layout widget that stays empty.
bool IsLayout(ControlKind kind) {
  return kind == ControlKind::Window || kind == ControlKind::VerticalLayout ||
         kind == ControlKind::HorizontalLayout || kind == ControlKind::Control;
}

bool HasText(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::Text || kind == ControlKind::Button;
}

void OnClicked(GtkButton*, gpointer data) {
  auto* state = static_cast<ControlState*>(data);
  state->manager->Notify(u"click", state->control);
}

// Runs on every size-allocate of a non-root control, so the manager hears of each change in
// position or size.
void OnAllocated(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* state = static_cast<ControlState*>(data);
  state->manager->QueuePosChanged(state->control);
}

// The radius is capped at half the width and at half the height so opposite arcs never cross; a
// fill 6 pixels wide with radius 10 uses radius 3. The arcs go from the top right corner round to
// the top left.
void RoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius) {
  radius = std::min({radius, width / 2, height / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

gboolean DrawProgress(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* state = static_cast<ControlState*>(data);
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  gtk_render_background(context, cr, 0, 0, width, height);
  gtk_render_frame(context, cr, 0, 0, width, height);
  // Computed in double so max minus min cannot overflow int; an empty or reversed range draws no
  // fill. Example: min 0, max 200 and value 50 on a widget 120 pixels wide give fraction 0.25 and
  // a 30-pixel fill. Values outside the range are clamped to an empty or a full bar.
  double range = static_cast<double>(state->maxValue) - state->minValue;
  double fraction = range > 0 ? (state->value - state->minValue) / range : 0.0;
  double filled = std::round(width * std::clamp(fraction, 0.0, 1.0));
  if (filled <= 0) return FALSE;
  // Colours are AARRGGBB, with alpha in the top byte; the fixed value applies when the skin sets
  // no forecolor.
  std::uint32_t color = state->style.foreColor.value_or(0xFF2F80EDu);
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
  RoundedRect(cr, 0, 0, filled, height, state->style.borderRound);
  cairo_fill(cr);
  // FALSE lets the remaining draw handlers run after this one.
  return FALSE;
}

class Builder {
 public:
  Builder(PaintManagerState& manager, std::string folder)
      : m_manager(manager), m_folder(std::move(folder)) {}

  // Fonts are read first so the default font and every font id exist before any control is built.
  // A later <Font> with the same id replaces an earlier one, and the last one marked default wins.
  std::string Build(const pugi::xml_node& window) {
    for (const pugi::xml_node& child : window.children("Font")) {
      if (!ReadFont(child)) return m_error;
    }
    CControlUI* root = NewControl(window, ControlKind::Window);
    if (!root) return m_error;
    if (!BuildChildren(window, root->State())) return m_error;
    // The root widget is recorded only once the whole tree has been built.
    m_manager.root = root->State().widget;
    gtk_widget_show(m_manager.root);
    return {};
  }

 private:
  // Only the first message is kept, so a later Fail cannot hide the reason the build stopped.
  bool Fail(const std::string& message) {
    if (m_error.empty()) m_error = message;
    return false;
  }

  bool ReadFont(const pugi::xml_node& node) {
    FontSpec font;
    std::optional<int> id;
    bool isDefault = false;
    for (const pugi::xml_attribute& a : node.attributes()) {
      std::string name = a.name();
      std::string value = a.value();
      if (name == "id") {
        id = ParseInt(value);
        if (!id) return Fail("<Font> id \"" + value + "\" is not a number");
      } else if (name == "name") {
        font.family = value;
      } else if (name == "size") {
        auto size = ParseInt(value);
        if (!size || *size <= 0) return Fail("<Font> size \"" + value + "\" is not a size");
        font.size = *size;
      } else if (name == "bold" || name == "italic" || name == "default") {
        auto flag = ParseBool(value);
        if (!flag) return Fail("<Font> " + name + " \"" + value + "\" is not true or false");
        (name == "bold" ? font.bold : name == "italic" ? font.italic : isDefault) = *flag;
      } else {
        ReportOnce("unknown attribute " + name + " on <Font>");
      }
    }
    // The id may stand anywhere among the attributes, so its absence is known only after the loop.
    if (!id) return Fail("<Font> has no id");
    m_fonts[*id] = font;
    if (isDefault) m_defaultFont = font;
    return true;
  }

  bool BuildChildren(const pugi::xml_node& node, ControlState& parent) {
    for (const pugi::xml_node& child : node.children()) {
      // Text and comment nodes between elements are skipped.
      if (child.type() != pugi::node_element) continue;
      std::string element = child.name();
      // Build has already read the root's fonts.
      if (parent.kind == ControlKind::Window && element == "Font") continue;
      auto kind = Kinds().find(element);
      if (kind == Kinds().end()) {
        ReportOnce("unknown element <" + element + ">");
        // An unknown element is skipped together with everything inside it.
        continue;
      }
      if (!IsLayout(parent.kind) || parent.kind == ControlKind::Control) {
        ReportOnce("<" + element + "> inside a control that holds no children");
        continue;
      }
      // Children are added in document order, which is the order their layout places them in.
      CControlUI* control = NewControl(child, kind->second);
      if (!control) return false;
      SkinLayoutAdd(parent.widget, control->State().widget);
      if (!BuildChildren(child, control->State())) return false;
    }
    return true;
  }

  CControlUI* NewControl(const pugi::xml_node& node, ControlKind kind) {
    // The state lives on the heap and moves into the control, so the reference s and the pointers
    // handed to the widget and to its signals stay valid.
    auto state = std::make_unique<ControlState>();
    ControlState& s = *state;
    s.kind = kind;
    s.manager = &m_manager;
    s.widget = NewWidget(s);
    // Sinks the floating reference so the widget keeps a reference of its own beyond the one its
    // container takes later.
    g_object_ref_sink(s.widget);
    AttachControlState(s.widget, &s);
    // Set before the attributes are read, so a font attribute overrides the default.
    if (HasText(kind) && m_defaultFont) s.style.font = m_defaultFont;
    std::unique_ptr<CControlUI> control;
    if (kind == ControlKind::Progress) {
      control = std::make_unique<CProgressUI>(std::move(state));
    } else {
      control = std::make_unique<CControlUI>(std::move(state));
    }
    CControlUI* result = control.get();
    // The manager owns the control before its attributes are read, so a failure below still leaves
    // the control in manager.controls, and BuildSkin then clears the manager.
    m_manager.controls.push_back(std::move(control));
    if (!ApplyAttributes(node, s)) return nullptr;
    ConnectSignals(s);
    // The style fields collected from all the attributes are applied to the widget once, after
    // every attribute has been read.
    s.ApplyStyle();
    gtk_widget_set_visible(s.widget, s.visible);
    // emplace keeps an existing entry, so when two controls share a name, FindControl returns the
    // first one built.
    if (!s.name.empty()) m_manager.byName.emplace(s.name, result);
    return result;
  }

  GtkWidget* NewWidget(ControlState& s) {
    switch (s.kind) {
      case ControlKind::Label:
      case ControlKind::Text: {
        GtkWidget* label = gtk_label_new("");
        // Text starts at the left and is centred vertically until an align attribute changes it.
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
        // A Label stays on one line and is cut with an ellipsis; a Text wraps between words, and
        // inside a word when the word alone does not fit.
        if (s.kind == ControlKind::Label) {
          gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
          gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        } else {
          gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
          gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        }
        return label;
      }
      case ControlKind::Button: {
        GtkWidget* button = gtk_button_new_with_label("");
        // The button takes no focus when clicked and draws no relief.
        gtk_widget_set_focus_on_click(button, FALSE);
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
        if (GTK_IS_LABEL(label)) gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        return button;
      }
      case ControlKind::Progress:
        // Drawn entirely by DrawProgress.
        return gtk_drawing_area_new();
      default:
        // Window, the two layouts and Control all get a skin layout container.
        return NewSkinLayout(&s);
    }
  }

  void ConnectSignals(ControlState& s) {
    if (s.kind == ControlKind::Button) {
      s.signals.push_back(g_signal_connect(s.widget, "clicked", G_CALLBACK(OnClicked), &s));
    }
    if (s.kind == ControlKind::Progress) {
      s.signals.push_back(g_signal_connect(s.widget, "draw", G_CALLBACK(DrawProgress), &s));
    }
    // The root is not watched for allocation; only controls report changes in position or size.
    if (s.kind != ControlKind::Window) {
      s.signals.push_back(g_signal_connect(s.widget, "size-allocate", G_CALLBACK(OnAllocated), &s));
    }
  }

  // Three outcomes: nullopt when the value names no file (a build error), an empty string when the
  // file is absent (reported, and the attribute then holds no image), or the path. Relative names
  // resolve against the skin file's folder, so btn.png in /opt/app/skin/main.xml gives
  // /opt/app/skin/btn.png.
  std::optional<std::string> Image(const std::string& attribute, const std::string& value) {
    auto file = ParseImageFile(value);
    if (!file) {
      Fail(attribute + " \"" + value + "\" names no image file");
      return std::nullopt;
    }
    std::string path = file->starts_with("/") ? *file : m_folder + "/" + *file;
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
      ReportOnce("missing image " + path);
      return std::string();
    }
    return path;
  }

  // Applies one attribute; false (with m_error set) for a value that cannot be read,
  // nullopt for an attribute the element does not know.
  std::optional<bool> Apply(ControlState& s, const std::string& name, const std::string& value) {
    // Each helper returns false only through Fail, so m_error holds the reason whenever Apply
    // returns false.
    auto bad = [&](const char* what) {
      return Fail("attribute " + name + "=\"" + value + "\" is not " + what);
    };
    auto color = [&](std::optional<std::uint32_t>& target) {
      target = ParseColor(value);
      return target ? true : bad("a colour (#AARRGGBB)");
    };
    auto rect = [&](RECT& target) {
      auto parsed = ParseRect(value);
      if (!parsed) return bad("four numbers");
      target = *parsed;
      return true;
    };
    auto number = [&](int& target) {
      auto parsed = ParseInt(value);
      if (!parsed) return bad("a number");
      target = *parsed;
      return true;
    };
    auto flag = [&](bool& target) {
      auto parsed = ParseBool(value);
      if (!parsed) return bad("true or false");
      target = *parsed;
      return true;
    };
    auto image = [&](std::string& target) {
      auto path = Image(name, value);
      if (!path) return false;
      target = *path;
      return true;
    };
    // Attributes are matched in groups: those for every element, then the root's frame attributes,
    // then those for every control, then text attributes, then the Button and Progress ones. The
    // first match returns.
    const bool window = s.kind == ControlKind::Window;
    ControlStyle& st = s.style;
    FrameAttributes& frame = m_manager.frame;

    // Every element.
    if (name == "bkcolor") return color(st.bkColor);
    if (name == "bkimage") return image(st.bkImage);
    if (name == "bordersize") return number(st.borderSize);
    if (name == "bordercolor") return color(st.borderColor);
    if (name == "borderround") return number(st.borderRound);
    if (name == "inset") return rect(st.inset);
    // Only containers take childpadding; on any other kind the name falls through and is reported
    // as unknown.
    if (IsLayout(s.kind) && name == "childpadding") return number(s.childPadding);
    if (window) {
      if (name == "size") {
        auto size = ParseSize(value);
        if (!size) return bad("two numbers");
        frame.width = size->first;
        frame.height = size->second;
        return true;
      }
      if (name == "mininfo") {
        auto size = ParseSize(value);
        if (!size) return bad("two numbers");
        frame.minWidth = size->first;
        frame.minHeight = size->second;
        return true;
      }
      if (name == "caption") return rect(frame.caption);
      if (name == "sizebox") return rect(frame.sizeBox);
      // Only the first of the two numbers is used, both for the frame and for the root's own
      // border rounding.
      if (name == "roundcorner") {
        auto size = ParseSize(value);
        if (!size) return bad("two numbers");
        frame.roundCorner = size->first;
        st.borderRound = size->first;
        return true;
      }
      // Attributes meant for controls are unknown on the root.
      return std::nullopt;
    }
    // Every control.
    if (name == "name") {
      s.name = ToUtf16(value);
      return true;
    }
    if (name == "width") return number(s.fixedWidth);
    if (name == "height") return number(s.fixedHeight);
    if (name == "padding") return rect(s.padding);
    if (name == "visible") return flag(s.visible);
    if (name == "float") return flag(s.floating);
    if (name == "pos") return rect(s.floatPos);
    if (name == "tooltip") {
      gtk_widget_set_tooltip_text(s.widget, value.c_str());
      return true;
    }
    if (name == "accessiblename") {
      // What screen readers announce instead of the text (a glyph button's name).
      atk_object_set_name(gtk_widget_get_accessible(s.widget), value.c_str());
      return true;
    }
    if (HasText(s.kind)) {
      if (name == "text") {
        s.control->SetText(ToUtf16(value));
        return true;
      }
      if (name == "textcolor") return color(st.textColor);
      if (name == "font") {
        auto id = ParseInt(value);
        if (!id) return bad("a font id");
        auto font = m_fonts.find(*id);
        if (font == m_fonts.end()) return Fail("font " + value + " is not defined by a <Font>");
        st.font = font->second;
        return true;
      }
      if (name == "align") {
        // -1 marks a value that is none of the three words.
        float x = value == "left" ? 0.0f : value == "center" ? 0.5f : value == "right" ? 1.0f : -1.0f;
        if (x < 0) return bad("left, center or right");
        // A button's text is the label inside it; if that child is not a label, the alignment is
        // skipped without an error.
        GtkWidget* label = s.kind == ControlKind::Button ? gtk_bin_get_child(GTK_BIN(s.widget)) : s.widget;
        if (GTK_IS_LABEL(label)) {
          gtk_label_set_xalign(GTK_LABEL(label), x);
          // Wrapped lines are justified to match the horizontal alignment.
          gtk_label_set_justify(GTK_LABEL(label), x == 0.0f   ? GTK_JUSTIFY_LEFT
                                                  : x == 0.5f ? GTK_JUSTIFY_CENTER
                                                              : GTK_JUSTIFY_RIGHT);
        }
        return true;
      }
    }
    if (s.kind == ControlKind::Button) {
      if (name == "normalimage") return image(st.normalImage);
      if (name == "hotimage") return image(st.hotImage);
      if (name == "pushedimage") return image(st.pushedImage);
      if (name == "hotbkcolor") return color(st.hotBkColor);
      if (name == "pushedbkcolor") return color(st.pushedBkColor);
      if (name == "hottextcolor") return color(st.hotTextColor);
      if (name == "pushedtextcolor") return color(st.pushedTextColor);
      if (name == "focusbordercolor") return color(st.focusBorderColor);
    }
    if (s.kind == ControlKind::Progress) {
      if (name == "min") return number(s.minValue);
      if (name == "max") return number(s.maxValue);
      if (name == "value") return number(s.value);
      if (name == "forecolor") return color(st.foreColor);
    }
    return std::nullopt;
  }

  bool ApplyAttributes(const pugi::xml_node& node, ControlState& s) {
    for (const pugi::xml_attribute& a : node.attributes()) {
      std::string name = a.name();
      auto applied = Apply(s, name, a.value());
      // nullopt means an unknown name, which is reported and skipped. false means a bad value,
      // which ends the build with the element name in front, e.g. <Button> attribute width="x" is
      // not a number.
      if (!applied) {
        ReportOnce("unknown attribute " + name + " on <" + std::string(node.name()) + ">");
      } else if (!*applied) {
        m_error = "<" + std::string(node.name()) + "> " + m_error;
        return false;
      }
    }
    return true;
  }

  PaintManagerState& m_manager;
  std::string m_folder;
  // Font ids mapped to fonts, filled from the root's <Font> elements.
  std::map<int, FontSpec> m_fonts;
  // The last <Font> marked default; text controls get it before their own attributes are read.
  std::optional<FontSpec> m_defaultFont;
  std::string m_error;
};

}  // namespace

std::string BuildSkin(const std::string& path, PaintManagerState& manager) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) {
    if (parsed.status == pugi::status_file_not_found) return "the file does not exist";
    if (parsed.status == pugi::status_io_error) return "the file cannot be read";
    // A parse error carries pugixml's description and the byte offset where parsing stopped.
    return std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
  }
  pugi::xml_node window = document.document_element();
  if (std::string(window.name()) != "Window") return "the root element is not <Window>";
  // Image names in the skin are resolved against this folder.
  std::string folder = path.substr(0, path.find_last_of('/'));
  std::string error = Builder(manager, folder).Build(window);
  // A failed build clears the manager before the reason is returned.
  if (!error.empty()) manager.Clear();
  return error;
}

}  // namespace skin
