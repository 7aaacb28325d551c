// A test fixture with an Editor on a FakeView, the dispatcher bound as the
// view's event sink, and a private temporary folder for save files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "sol/decode.h"
#include "window/browser.h"
#include "window/dispatcher.h"
#include "window/edit_actions.h"
#include "window/edit_seam.h"
#include "window/editor_state.h"
#include "window/fake_view.h"
#include "window/local_store.h"
#include "window/sol_builder.h"

namespace tb::window::testing {

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    // Unique per process run and per test, so parallel runs never share files.
    static const unsigned run = std::random_device{}();
    static std::atomic<int> serial{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("tb-window-" + std::to_string(run) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(folder_);
    store_.emplace(local_app_data());
    editor.state.files = &*store_;
    view.sink = [this](const Event& e) { dispatch(editor, e); };
  }
  ~EditorTest() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    std::filesystem::remove_all(local_app_data(), ec);
  }

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  // Where %LOCALAPPDATA% is for the editor: beside folder(), not in it.
  [[nodiscard]] std::filesystem::path local_app_data() const {
    std::filesystem::path local = folder_;
    local += "-local";
    return local;
  }

  std::filesystem::path write_file(const std::string& name, const sol::Bytes& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  void send(Event e) { dispatch(editor, e); }
  void click(ControlId id) { send(Event{.control = id, .type = EventType::Clicked}); }
  void drop(std::vector<std::filesystem::path> paths) {
    send(Event{.control = ControlId::main_window, .type = EventType::DropFiles, .paths = std::move(paths)});
  }
  void type_search(std::string text) {
    view.type_text(ControlId::search_box, std::move(text));
    send(Event{.control = ControlId::search_box, .type = EventType::TextChanged});
  }
  void click_column(int column) {
    send(Event{.control = ControlId::var_list, .type = EventType::ColumnClick, .column = column});
  }
  void select_item(int item) {
    send(Event{.control = ControlId::var_list, .type = EventType::ItemChanged, .item = item, .selected = true});
  }

  // Enters the container `node` through "进入目录".
  void enter(NodeIndex node) {
    editor.state.selected = node;
    click(ControlId::enter_button);
  }

  // Writes the file and opens it by dropping it onto the window.
  std::filesystem::path open(const sol::Bytes& bytes, const std::string& name = "game.sol") {
    std::filesystem::path path = write_file(name, bytes);
    drop({path});
    return path;
  }

  // Commits `bytes` (decoded here) as an edit of the open save, as the edit
  // actions commit within an event.
  void commit_bytes(sol::Bytes bytes) {
    auto doc = sol::decode_sol(std::move(bytes));
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    run_held(editor, [&] { seam::commit_edit(editor, std::move(*doc), "已应用修改"); });
  }

  [[nodiscard]] const sol::SolDocument& doc() const { return editor.state.session.document(); }
  [[nodiscard]] std::string status() const { return view.text(ControlId::status_label); }

  // The first column of every row of the variable list.
  [[nodiscard]] std::vector<std::string> first_cells() const {
    std::vector<std::string> out;
    for (const auto& row : view.list(ControlId::var_list).rows) out.push_back(row.cells.at(0));
    return out;
  }
  [[nodiscard]] std::vector<std::string> column(int c) const {
    std::vector<std::string> out;
    for (const auto& row : view.list(ControlId::var_list).rows) out.push_back(row.cells.at(static_cast<std::size_t>(c)));
    return out;
  }

  FakeView view;
  Editor editor{view};

 private:
  std::filesystem::path folder_;
  std::optional<LocalStore> store_;
};

}  // namespace tb::window::testing
