/*
 * Keeps every window handle in one mutex-guarded vector of slots. A handle packs the slot index
 * plus one into its low 32 bits and the slot's generation into its high 32 bits. Find accepts a
 * handle only while the slot is live with that generation. Releasing a slot bumps its generation
 * and puts its index on a free list, which Allocate reuses before growing the vector. An old
 * handle to a reused slot therefore no longer matches.
 */
#include "platform/skin/handle_table.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace skin {
namespace {

struct Slot {
  // Starts at 1 and stays between 1 and 0x7FFFFFFF.
  std::uint32_t generation = 1;
  bool live = false;
  TopWindow* top = nullptr;
  ChildWindow* child = nullptr;
  std::u16string className;
  std::u16string caption;
};

std::mutex g_lock;
std::vector<Slot> g_slots;
std::vector<std::uint32_t> g_free;

HWND Encode(std::uint32_t index, std::uint32_t generation) {
  // Index + 1 keeps every handle non-null; generations stay below 2^31 so no handle collides
  // with the HWND_TOPMOST / HWND_NOTOPMOST markers.
  auto value = (static_cast<std::uint64_t>(generation) << 32) | (index + 1u);
  // Example: slot 0 with generation 1 gives 0x0000000100000001.
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// The live slot a handle names, or nullptr. Caller holds g_lock.
Slot* Find(HWND hwnd) {
  auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd));
  auto low = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
  auto generation = static_cast<std::uint32_t>(value >> 32);
  // A low half of 0 (the null handle) or one past the table names no slot.
  if (low == 0 || low > g_slots.size()) return nullptr;
  Slot& slot = g_slots[low - 1];
  if (!slot.live || slot.generation != generation) return nullptr;
  return &slot;
}

HWND Allocate(TopWindow* top, ChildWindow* child, std::u16string className,
              std::u16string caption) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::uint32_t index;
  // The most recently freed index is reused first.
  if (!g_free.empty()) {
    index = g_free.back();
    g_free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(g_slots.size());
    g_slots.emplace_back();
  }
  Slot& slot = g_slots[index];
  slot.live = true;
  slot.top = top;
  slot.child = child;
  slot.className = std::move(className);
  slot.caption = std::move(caption);
  return Encode(index, slot.generation);
}

}  // namespace

HWND AllocateHandle(TopWindow* window, std::u16string className, std::u16string caption) {
  return Allocate(window, nullptr, std::move(className), std::move(caption));
}

HWND AllocateHandle(ChildWindow* window) { return Allocate(nullptr, window, {}, {}); }

void ReleaseHandle(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  Slot* slot = Find(hwnd);
  if (!slot) return;
  Slot released;
  // Wraps from 0x7FFFFFFF back to 1, and a generation of 5 becomes 6; every other field returns to
  // its default.
  released.generation = (slot->generation % 0x7FFFFFFFu) + 1;
  *slot = std::move(released);
  g_free.push_back(static_cast<std::uint32_t>(slot - g_slots.data()));
}

bool IsLiveHandle(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  return Find(hwnd) != nullptr;
}

TopWindow* LookupTop(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  Slot* slot = Find(hwnd);
  return slot ? slot->top : nullptr;
}

ChildWindow* LookupChild(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  Slot* slot = Find(hwnd);
  return slot ? slot->child : nullptr;
}

HWND FindTopWindow(const char16_t* className, const char16_t* caption) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (std::uint32_t i = 0; i < g_slots.size(); ++i) {
    const Slot& slot = g_slots[i];
    if (!slot.live || !slot.top) continue;
    // A null className or caption matches any value; the first live top-level slot in index order
    // wins.
    if (className && slot.className != className) continue;
    if (caption && slot.caption != caption) continue;
    return Encode(i, slot.generation);
  }
  return nullptr;
}

}  // namespace skin
