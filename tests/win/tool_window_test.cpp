// A failure inside a tool window, where the player meets it: a list row
// whose texts cannot be made, or a step of the logic that fails on a key,
// is said in the main window's status line, in the comparison window as in
// the find window, and the window goes on working.
#include "journey_support.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "window/win32/comparison_window.h"
#include "window/win32/find_window.h"

namespace tb::win32::testing {
namespace {

using journey::chord;
using journey::settle;
using window::Event;
using window::EventType;

enum class Tool { Comparison, Find };
enum class Fails { Cells, Handler };  // the list's texts, or the logic behind an event
enum class Thrown { Runtime, OutOfMemory };

[[noreturn]] void fail(Thrown thrown) {
  if (thrown == Thrown::OutOfMemory) throw std::bad_alloc();
  throw std::runtime_error("a step that fails");
}

class ToolWindowTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    // Kept to the end of the process, as the main window is.
    comparison_ = new ComparisonWindow(*window_, GetModuleHandleW(nullptr));
    finder_ = new FindWindow(*window_, GetModuleHandleW(nullptr));
  }
  static void TearDownTestSuite() {
    if (comparison_ != nullptr) {
      comparison_->set_handler({});
      comparison_->set_cells({});
    }
    if (finder_ != nullptr) {
      finder_->set_handler({});
      finder_->set_cells({});
    }
    MainWindowTest::TearDownTestSuite();
  }

  static inline ComparisonWindow* comparison_ = nullptr;
  static inline FindWindow* finder_ = nullptr;
};

// Binds the case's failure to one tool window, shows it with three rows,
// the first focused, and returns its list.
template <class Window>
HWND show_failing(Window& tool, Fails fails, Thrown thrown, std::function<bool(const Event&)> fails_on) {
  tool.set_cells([fails, thrown](std::size_t, int) -> std::string {
    if (fails == Fails::Cells) fail(thrown);
    return "格";
  });
  tool.set_handler([fails, thrown, fails_on = std::move(fails_on)](const Event& event) {
    if (fails == Fails::Handler && fails_on(event)) fail(thrown);
  });
  tool.show("工具窗口");
  tool.set_row_count(3, 0);
  return tool.list();
}

TEST_F(ToolWindowTest, AFailureInsideEitherToolWindowIsSaidInTheStatusLine) {
  struct Case {
    const char* what;
    Tool tool;
    Fails fails;
    Thrown thrown;
    WORD key;  // pressed in the tool window, where its show leaves the keyboard
    std::wstring said;
  };
  const Case cases[] = {
      {"comparison rows without texts", Tool::Comparison, Fails::Cells, Thrown::Runtime, VK_DOWN,
       L"内部错误，操作未完成"},
      {"comparison rows, out of memory", Tool::Comparison, Fails::Cells, Thrown::OutOfMemory, VK_DOWN,
       L"内存不足，操作未完成"},
      {"comparison closed by Esc fails", Tool::Comparison, Fails::Handler, Thrown::Runtime, VK_ESCAPE,
       L"内部错误，操作未完成"},
      {"comparison row opened by Enter, out of memory", Tool::Comparison, Fails::Handler, Thrown::OutOfMemory,
       VK_RETURN, L"内存不足，操作未完成"},
      {"find rows without texts", Tool::Find, Fails::Cells, Thrown::Runtime, VK_DOWN, L"内部错误，操作未完成"},
      {"find by Enter, out of memory", Tool::Find, Fails::Handler, Thrown::OutOfMemory, VK_RETURN,
       L"内存不足，操作未完成"},
      {"find closed by Esc fails", Tool::Find, Fails::Handler, Thrown::Runtime, VK_ESCAPE, L"内部错误，操作未完成"},
  };
  const HWND status = control(window::ControlId::status_label);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(status, L"就绪");
    // The logic's own events fail; the window's other events (its keys) pass.
    const auto fails_on = [](const Event& e) {
      return e.type == EventType::Close || e.type == EventType::ItemActivate || e.type == EventType::EnterKey;
    };
    HWND window = nullptr;
    HWND list = nullptr;
    if (c.tool == Tool::Comparison) {
      list = show_failing(*comparison_, c.fails, c.thrown, fails_on);
      window = comparison_->hwnd();
    } else {
      list = show_failing(*finder_, c.fails, c.thrown, fails_on);
      window = finder_->hwnd();
    }
    ASSERT_NE(window, nullptr);
    settle();
    if (c.fails == Fails::Handler) {
      // Nothing failed yet: the rows were drawn.
      EXPECT_EQ(window_text(status), L"就绪");
    }
    chord({}, c.key);
    EXPECT_EQ(window_text(status), c.said);
    // Still working: a failed close leaves the window open, and its list answers.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    if (c.tool == Tool::Comparison) {
      comparison_->set_handler({});
      comparison_->set_cells({});
      comparison_->close();
    } else {
      finder_->set_handler({});
      finder_->set_cells({});
      finder_->close();
    }
    settle();
  }
}

}  // namespace
}  // namespace tb::win32::testing
