/*
 * Checks the message a StartupError builds from its kind and an optional detail: the kind's own
 * text alone, or that text, a full-width colon and the detail. One table covers the kinds in enum
 * order, and its length is held against kStartupTexts. The last part checks that fail_start wraps
 * the same error, with kind, detail and message, in a result that holds a failure.
 */
#include "window/startup_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tb::window {
namespace {

// What the start-up failure box says, kind by kind.
TEST(StartupErrors, EachKindShowsItsOwnText) {
  struct Case {
    StartupError error;
    std::string message;
  };
  const Case cases[] = {
      {StartupError(StartupKind::DpiAwareness, "拒绝访问。 (os error 5)"), "无法声明 DPI 感知：拒绝访问。 (os error 5)"},
      {StartupError(StartupKind::CommonControls), "无法初始化通用控件"},
      {StartupError(StartupKind::WindowClass, "类已存在。 (os error 1410)"), "无法注册窗口类：类已存在。 (os error 1410)"},
      {StartupError(StartupKind::Com, "0x80004005"), "无法初始化 COM：0x80004005"},
      {StartupError(StartupKind::MainWindow, "拒绝访问。 (os error 5)"), "无法创建主窗口：拒绝访问。 (os error 5)"},
      {StartupError(StartupKind::TitleFont), "无法创建标题字体"},
      {StartupError(StartupKind::Control, "列表"), "无法创建控件：列表"},
      {StartupError(StartupKind::ListColumns), "无法创建列表列"},
      {StartupError(StartupKind::PageSizes), "无法填充每页项数"},
  };
  ASSERT_EQ(std::size(cases), kStartupTexts.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The table index must equal the kind's number, so cases stay in enum order and a kind added
    // in the middle needs its case at the same place.
    EXPECT_EQ(static_cast<std::size_t>(c.error.kind), i);
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_FALSE(c.error.position.has_value());
  }
  const auto failed = fail_start(StartupKind::Control, "按钮");
  EXPECT_EQ(failed.error().kind, StartupKind::Control);
  EXPECT_EQ(failed.error().detail, "按钮");
  EXPECT_EQ(failed.error().message, "无法创建控件：按钮");
}

}  // namespace
}  // namespace tb::window
