// The find window as the logic draws it, for the tests of the window logic.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/fake_tool_view.h"
#include "window/value_find.h"

namespace tb::window::testing {

// The find window as the logic draws it.
class FakeFindView final : public FakeToolView<FindView> {
 public:
  [[nodiscard]] std::string value_text() const override { return value; }
  [[nodiscard]] int mode() const override { return static_cast<int>(chosen); }
  void set_narrow_enabled(bool enabled) override { narrow_enabled = enabled; }
  void set_previous_column(bool shown) override { previous_column = shown; }
  void focus_list() override { ++list_focused; }

  std::string value;
  FindMode chosen = FindMode::Equals;
  bool narrow_enabled = false;
  bool previous_column = false;
  int list_focused = 0;
};

}  // namespace tb::window::testing
