#pragma once
// Start of the skin kit: GTK is initialised once, on the thread that becomes the thread of
// every window (the main thread). Text helpers shared by the kit's files.
#include <string>
#include <string_view>

namespace skin {

// Initialises GTK and the message queue on the first call; later calls only report whether
// that worked. False when no display can be opened.
bool EnsureKit();
// True on the thread that started the kit.
bool IsMainThread();

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view utf8);

}  // namespace skin
