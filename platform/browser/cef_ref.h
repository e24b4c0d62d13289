#pragma once
// Reference counting of the browser layer's objects. Every interface object derives virtually
// from CefBaseRefCounted, so a class implementing several interfaces has one count; the class
// adds IMPLEMENT_REFCOUNTING(ClassName) to its body. Counts change atomically, so references
// may be taken and dropped on any thread; the object deletes itself when the count drops to 0.
#include <atomic>
#include <cstddef>
#include <utility>

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // True when this call dropped the last reference (the object is then deleted).
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};
// The older name of the base, as the system's classes use it.
using CefBase = CefBaseRefCounted;

// The atomic count behind IMPLEMENT_REFCOUNTING; starts at 0.
class CefRefCount {
 public:
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // True when the count reached 0.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

 private:
  mutable std::atomic<int> count_{0};
};

// Implements the three counting operations in ClassName's body with an atomic count; the
// object is deleted when Release drops the count to 0. Leaves the class body in `private:`.
#define IMPLEMENT_REFCOUNTING(ClassName)                                       \
 public:                                                                       \
  void AddRef() const override { vemlo_ref_count_.AddRef(); }                  \
  bool Release() const override {                                             \
    if (vemlo_ref_count_.Release()) {                                          \
      delete static_cast<const ClassName*>(this);                              \
      return true;                                                             \
    }                                                                          \
    return false;                                                              \
  }                                                                            \
  bool HasOneRef() const override { return vemlo_ref_count_.HasOneRef(); }     \
                                                                               \
 private:                                                                      \
  CefRefCount vemlo_ref_count_

// Intrusive smart pointer: holds one reference on its object while it points to it.
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.ptr_) {}
  CefRefPtr(CefRefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
  template <class U>
  CefRefPtr(CefRefPtr<U>&& other) noexcept : ptr_(other.release()) {}
  ~CefRefPtr() {
    if (ptr_) ptr_->Release();
  }

  CefRefPtr& operator=(T* p) {
    CefRefPtr(p).swap(*this);
    return *this;
  }
  CefRefPtr& operator=(const CefRefPtr& other) {
    CefRefPtr(other).swap(*this);
    return *this;
  }
  CefRefPtr& operator=(CefRefPtr&& other) noexcept {
    CefRefPtr(std::move(other)).swap(*this);
    return *this;
  }
  template <class U>
  CefRefPtr& operator=(const CefRefPtr<U>& other) {
    CefRefPtr(other).swap(*this);
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  operator T*() const { return ptr_; }
  void swap(CefRefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }
  // Drops this pointer's reference.
  void reset() { CefRefPtr().swap(*this); }
  // Hands the reference over to the caller without releasing it.
  T* release() { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};
