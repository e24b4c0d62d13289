// Command lines kept by the runtime and handed to the renderer module.
#include <algorithm>
#include <string_view>

#include "platform/browser/cef_app.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

// SwitchKey strips one leading "--", or else one "-", so "--foo", "-foo" and "foo" all give the
// key "foo". Every insert and lookup goes through it, so any of these spellings finds the same
// switch; "---x" keeps one dash and gives "-x".
CefString CefCommandLine::SwitchKey(const CefString& name) {
  std::u16string_view key = name.ToWString();
  if (key.starts_with(u"--")) {
    key.remove_prefix(2);
  } else if (key.starts_with(u"-")) {
    key.remove_prefix(1);
  }
  return std::u16string(key);
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  // All state is reset first, so a second call replaces the earlier command line instead of
  // merging with it.
  program_ = CefString();
  switches_.clear();
  arguments_.clear();
  if (argc <= 0 || !argv) return;
  program_ = CefString(argv[0]);
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry is read as empty text, and with fewer than 2 characters it becomes a plain
    // argument.
    const std::string_view arg = argv[i] ? argv[i] : "";
    // A lone "-", an empty string and anything not starting with '-' count as arguments, and after
    // a "--" every entry is an argument.
    if (switchesEnded || arg.size() < 2 || arg[0] != '-') {
      arguments_.emplace_back(std::string(arg));
    } else if (arg == "--") {
      switchesEnded = true;
    } else {
      // The split happens at the first '=': "--a=b=c" gives switch "a" with value "b=c", and
      // "--=x" leaves an empty key that AppendSwitchWithValue drops.
      const size_t eq = arg.find('=');
      if (eq == std::string_view::npos) {
        AppendSwitch(std::string(arg));
      } else {
        AppendSwitchWithValue(std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1)));
      }
    }
  }
}

void CefCommandLine::SetProgram(const CefString& program) { program_ = program; }

CefString CefCommandLine::GetProgram() const { return program_; }

void CefCommandLine::AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, {}); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  const CefString key = SwitchKey(name);
  if (key.empty()) return;
  // A repeated switch takes the later value but keeps its first position, so switches_ stays in
  // first-insertion order with no duplicate keys.
  auto it = std::find_if(switches_.begin(), switches_.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it != switches_.end()) {
    it->second = value;
  } else {
    switches_.emplace_back(key, value);
  }
}

void CefCommandLine::AppendArgument(const CefString& argument) { arguments_.push_back(argument); }

bool CefCommandLine::HasSwitch(const CefString& name) const {
  const CefString key = SwitchKey(name);
  return std::any_of(switches_.begin(), switches_.end(),
                     [&](const auto& entry) { return entry.first == key; });
}

// Empty text is returned both for a missing switch and for one without a value; HasSwitch tells
// them apart.
CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  const CefString key = SwitchKey(name);
  for (const auto& [switchName, value] : switches_) {
    if (switchName == key) return value;
  }
  return {};
}

void CefCommandLine::GetArgv(std::vector<CefString>& argv) const {
  argv.clear();
  argv.push_back(program_);
  for (const auto& [name, value] : switches_) {
    std::u16string text = u"--";
    text += name.ToWString();
    // An empty value is written as a bare "--name", which InitFromArgv reads back as the same
    // value-less switch.
    if (!value.empty()) {
      text += u'=';
      text += value.ToWString();
    }
    argv.push_back(CefString(text));
  }
  // If any argument starts with '-', a "--" goes before all arguments so InitFromArgv reads them
  // back as arguments. For example, {"x", "-y"} is emitted as "--", "x", "-y".
  const bool needSeparator = std::any_of(arguments_.begin(), arguments_.end(), [](const auto& a) {
    return a.ToWString().starts_with(u"-");
  });
  if (needSeparator) argv.push_back(CefString(u"--"));
  for (const auto& argument : arguments_) argv.push_back(argument);
}
