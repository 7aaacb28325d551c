// Owners of the Win32 handles that the window keeps: each handle is released
// by its own function exactly once, when its owner goes, unless it was given
// away (release) to whoever frees it then: the system, for a window it
// destroys or a block the clipboard took.
#pragma once

#include <windows.h>

#include <utility>

namespace tb::win32 {

template <typename Handle, void (*Release)(Handle)>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void reset(Handle handle = nullptr) noexcept {
    if (handle_ != nullptr) Release(handle_);
    handle_ = handle;
  }
  // The handle, no longer owned.
  Handle release() noexcept { return std::exchange(handle_, nullptr); }
  [[nodiscard]] Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 private:
  Handle handle_ = nullptr;
};

inline void delete_font(HFONT font) { DeleteObject(font); }
inline void destroy_menu(HMENU menu) { DestroyMenu(menu); }
inline void destroy_window(HWND window) { DestroyWindow(window); }
inline void free_global(HGLOBAL memory) { GlobalFree(memory); }
inline void close_handle(HANDLE handle) { CloseHandle(handle); }

using Font = UniqueHandle<HFONT, &delete_font>;
using PopupMenu = UniqueHandle<HMENU, &destroy_menu>;
using Window = UniqueHandle<HWND, &destroy_window>;
using GlobalMemory = UniqueHandle<HGLOBAL, &free_global>;
// A process's or thread's handle (null when there is none).
using KernelHandle = UniqueHandle<HANDLE, &close_handle>;

}  // namespace tb::win32
