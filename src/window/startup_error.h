// What stops the window from starting: a kind, the system's description
// where it has one, and the text shown in the start-up failure box.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/kinds.h"

namespace tb::window {

enum class StartupKind : std::uint8_t {
  DpiAwareness,  // detail: the system's description
  CommonControls,
  WindowClass,  // detail: the system's description
  Com,          // detail: the system's description
  MainWindow,   // detail: the system's description
  TitleFont,
  Control,  // detail: the control, or the system's description
  ListColumns,
  PageSizes,
  Count,  // not a kind: the number of kinds, for the text tables' check
};

// Every text a StartupError shows, keyed by kind; "{}" is where the detail goes.
inline constexpr auto kStartupTexts = std::to_array<base::KindText<StartupKind>>({
    {StartupKind::DpiAwareness, "无法声明 DPI 感知：{}"},
    {StartupKind::CommonControls, "无法初始化通用控件"},
    {StartupKind::WindowClass, "无法注册窗口类：{}"},
    {StartupKind::Com, "无法初始化 COM：{}"},
    {StartupKind::MainWindow, "无法创建主窗口：{}"},
    {StartupKind::TitleFont, "无法创建标题字体"},
    {StartupKind::Control, "无法创建控件：{}"},
    {StartupKind::ListColumns, "无法创建列表列"},
    {StartupKind::PageSizes, "无法填充每页项数"},
});
static_assert(base::names_every_kind(kStartupTexts),
              "every StartupKind has its text, in order");

[[nodiscard]] constexpr std::string_view error_text(StartupKind kind) { return base::text_of(kStartupTexts, kind); }

using StartupError = base::KindedError<StartupKind>;

template <typename T>
using StartupResult = std::expected<T, StartupError>;

[[nodiscard]] inline std::unexpected<StartupError> fail_start(StartupKind kind, std::string detail = {}) {
  return std::unexpected(StartupError(kind, std::move(detail)));
}

}  // namespace tb::window
