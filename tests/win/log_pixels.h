// LogPixels under HKCU\Control Panel\Desktop, from which Wine takes the DPI
// of a program when it starts: set for as long as a LogPixels lives.
#pragma once

#include <windows.h>

#include <optional>

namespace tb::win32::testing {

inline constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Sets LogPixels for as long as it lives, then puts back what was there.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS) {
      previous_ = value;
    }
    RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;
  ~LogPixels() {
    if (previous_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &*previous_, sizeof *previous_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
    }
  }

 private:
  std::optional<DWORD> previous_;
};

}  // namespace tb::win32::testing
