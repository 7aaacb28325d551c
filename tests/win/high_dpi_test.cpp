// The window at 96 and at 192 DPI.  Wine takes the DPI from LogPixels under
// HKCU\Control Panel\Desktop when a process starts, so each DPI is measured
// by a child process of this test program, started with the value set.
#include "win_fixture.h"
#include "log_pixels.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "window/layout.h"
#include "window/win32/comparison_window.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;

constexpr wchar_t kProbeVariable[] = L"TB_DPI_PROBE";

struct Measure {
  int dpi = 0;
  int row_height = 0;
  int font_height = 0;
  int font_lf_height = -1;
  // The comparison window: the width of its first column and the height of
  // its filter box, and whether its list has the main window's font.
  int compare_column = 0;
  int compare_filter_height = 0;
  int compare_same_font = 0;
};

// In the child: the real window with two rows in the variable list, measured
// and written to the file named by TB_DPI_PROBE.  Registered only in a
// process started with that variable (below), so it is no test of its own.
class DpiProbe : public ::testing::Test {
 public:
  void TestBody() override;
};

const bool kProbeRegistered = [] {
  wchar_t out[MAX_PATH] = {};
  if (GetEnvironmentVariableW(kProbeVariable, out, MAX_PATH) == 0) return false;
  ::testing::RegisterTest("DpiProbe", "MeasuresTheWindow", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new DpiProbe; });
  return true;
}();

void DpiProbe::TestBody() {
  wchar_t out[MAX_PATH] = {};
  ASSERT_NE(GetEnvironmentVariableW(kProbeVariable, out, MAX_PATH), 0u);
  ASSERT_TRUE(prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc).has_value());
  auto created = MainWindow::create(GetModuleHandleW(nullptr));
  ASSERT_TRUE(created.has_value());
  MainWindow& window = **created;
  window::apply_layout(window.view());
  const std::string cells[] = {"gold", "数字", "10"};
  window.view().list_append(ControlId::var_list, cells, false);
  window.view().list_append(ControlId::var_list, cells, false);
  pump();

  HWND list = window.control(ControlId::var_list);
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_NE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)), 0);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  LOGFONTW logical{};
  GetObjectW(font, sizeof logical, &logical);
  // Left to the end of the process with the main window.
  auto* comparison = new ComparisonWindow(window, GetModuleHandleW(nullptr));
  comparison->show("存档差异");
  pump();
  const auto column = static_cast<int>(SendMessageW(comparison->list(), LVM_GETCOLUMNWIDTH, 0, 0));
  RECT filter{};
  GetWindowRect(comparison->filter(), &filter);
  const bool same_font = reinterpret_cast<HFONT>(SendMessageW(comparison->list(), WM_GETFONT, 0, 0)) == font;
  std::ofstream(std::filesystem::path(out))
      << window.dpi() << ' ' << row.bottom - row.top << ' ' << cell_height(font) << ' ' << logical.lfHeight << ' '
      << column << ' ' << filter.bottom - filter.top << ' ' << (same_font ? 1 : 0);
  (void)created->release();  // left to the end of the process, as the suites leave theirs
}

// Runs the probe in a child process started at this DPI.
std::optional<Measure> measure_at(DWORD dpi) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring out = std::wstring(temp) + L"tallowbrook-dpi-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(dpi) + L".txt";
  DeleteFileW(out.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=DpiProbe.*";

  const LogPixels set(dpi);
  SetEnvironmentVariableW(kProbeVariable, out.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kProbeVariable, nullptr);
  if (started == 0) return std::nullopt;
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  Measure m;
  std::ifstream in{std::filesystem::path(out)};
  if (!(in >> m.dpi >> m.row_height >> m.font_height >> m.font_lf_height >> m.compare_column >>
        m.compare_filter_height >> m.compare_same_font)) {
    return std::nullopt;
  }
  in.close();
  DeleteFileW(out.c_str());
  return m;
}

TEST(DpiTest, TextAndListRowsGrowWithTheDpi) {
  const std::optional<Measure> normal = measure_at(96);
  const std::optional<Measure> double_dpi = measure_at(192);
  ASSERT_TRUE(normal.has_value());
  ASSERT_TRUE(double_dpi.has_value());
  ASSERT_EQ(normal->dpi, 96);
  ASSERT_EQ(double_dpi->dpi, 192);
  // At 96 DPI the default font is the font mapper's default size, as ever.
  EXPECT_EQ(normal->font_lf_height, 0);
  EXPECT_NEAR(double_dpi->font_height, 2 * normal->font_height, 2);
  // "About twice as high": the rows follow the font, plus a margin of a
  // few pixels that the list view does not scale.
  EXPECT_NEAR(double_dpi->row_height, 2 * normal->row_height, 4)
      << normal->row_height << " px at 96 DPI, " << double_dpi->row_height << " px at 192 DPI";
  // The comparison window scales by the main window's rule, in its font.
  EXPECT_NEAR(double_dpi->compare_column, 2 * normal->compare_column, 2);
  EXPECT_NEAR(double_dpi->compare_filter_height, 2 * normal->compare_filter_height, 2);
  EXPECT_EQ(normal->compare_same_font, 1);
  EXPECT_EQ(double_dpi->compare_same_font, 1);
}

}  // namespace
}  // namespace tb::win32::testing
