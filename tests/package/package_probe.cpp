// Checks the unpacked release folder from inside Windows (run under Wine by
// scripts/package-test.sh): the folder holds the four files and nothing else,
// both programs carry the version resource and the icon, and the window
// starts, shows its title and closes.
//
// usage: tb-package-probe FOLDER VERSION
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Compared as a whole with the window's title, so a title that only contains this text does not
// count.
constexpr wchar_t kTitle[] = L"Flash 存档编辑器 · TallowBrook";
// Every failed check adds one and the run goes on, so a single run reports all it finds; wmain
// turns the total into the exit status.
int g_failures = 0;

// The flush after each line keeps the results so far visible even if a later step hangs or ends
// the program.
void check(bool ok, const std::wstring& what) {
  std::fwprintf(stdout, L"%ls: %ls\n", ok ? L"ok" : L"FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Looks up one named string under the first language and code page pair the resource lists.
// Language 0x0409 with code page 0x04b0 gives the key \StringFileInfo\040904b0\ProductName. A
// missing table or string comes back empty, which the caller's comparisons then report as a
// failure. The block must already be filled by GetFileVersionInfoW.
std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
      size < sizeof(Translation)) {
    return {};
  }
  wchar_t key[128];
  swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].code_page, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &size) || value == nullptr) return {};
  // The value points into the block; returning it as a std::wstring makes a copy that no longer
  // depends on it.
  return value;
}

void check_resources(const std::wstring& exe, const std::wstring& version, bool window) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::vector<BYTE> block(size);
  // A size of 0 means there is no version resource, and the short circuit then skips the read into
  // an empty vector.
  const bool has_info = size > 0 && GetFileVersionInfoW(exe.c_str(), 0, size, block.data());
  check(has_info, exe + L" has a version resource");
  if (has_info) {
    check(version_string(block, L"ProductName") == L"TallowBrook", exe + L" product name");
    check(version_string(block, L"ProductVersion") == version, exe + L" product version " + version);
    check(version_string(block, L"FileVersion") == version, exe + L" file version " + version);
    check(!version_string(block, L"FileDescription").empty(), exe + L" description");
  }
  // Mapped as data, the program's own code does not run; only its resources can be looked up.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  check(module != nullptr, exe + L" loads as a resource file");
  if (module == nullptr) return;
  check(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) != nullptr, exe + L" has an icon");
  // FindResourceW shows that the icon entry exists, this call that an image can be made from it.
  // Without LR_SHARED the icon belongs to the caller, hence the DestroyIcon.
  HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0);
  check(icon != nullptr, exe + L" icon loads at 32x32");
  if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  if (window) {
    // ID 1 is where Windows looks for a program's manifest when it starts the process.
    check(FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) != nullptr, exe + L" keeps its manifest");
  }
  FreeLibrary(module);
}

struct Search {
  DWORD process = 0;
  HWND found = nullptr;
};

// EnumWindows calls this for each top-level window until it returns FALSE. The process ID is
// compared too, so another running copy with the same title is not mistaken for the one started
// here.
BOOL CALLBACK find_title(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t title[128] = {};
  if (pid == search->process && IsWindowVisible(hwnd) && GetWindowTextW(hwnd, title, 128) > 0 &&
      std::wstring(title) == kTitle) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

void check_window_starts(const std::wstring& exe, const std::wstring& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it needs a modifiable buffer; the quotes
  // keep a path with blanks as one argument.
  std::wstring command = L"\"" + exe + L"\"";
  const bool started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      folder.c_str(), &startup, &process);
  check(started, L"the window program starts");
  if (!started) return;
  Search search{process.dwProcessId, nullptr};
  for (int i = 0; i < 300 && search.found == nullptr; ++i) {
    // The wait is also the pause between looks: 300 rounds of 100 ms give the window about 30
    // seconds, and a process that has already ended stops the search at once.
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(find_title, reinterpret_cast<LPARAM>(&search));
  }
  check(search.found != nullptr, L"the window shows its title");
  if (search.found != nullptr) PostMessageW(search.found, WM_CLOSE, 0, 0);
  // Posting WM_CLOSE does not wait for its effect, so the end of the process is awaited here. A
  // process still running after 15 seconds is terminated, so the probe does not leave it behind.
  const bool closed = WaitForSingleObject(process.hProcess, 15000) == WAIT_OBJECT_0;
  check(closed, L"the window closes");
  if (!closed) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fwprintf(stderr, L"usage: tb-package-probe FOLDER VERSION\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const std::wstring version = argv[2];

  // A set makes the comparison independent of the order in which the system lists the files. If
  // the listing cannot be opened the set stays empty and the check below fails.
  std::set<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  check(names == std::set<std::wstring>{L"LICENSE", L"README.txt", L"TallowBrook.exe", L"tallowbrook-cli.exe"},
        L"the folder holds exactly TallowBrook.exe, tallowbrook-cli.exe, README.txt and LICENSE");

  check_resources(folder + L"\\tallowbrook-cli.exe", version, false);
  check_resources(folder + L"\\TallowBrook.exe", version, true);
  check_window_starts(folder + L"\\TallowBrook.exe", folder);
  return g_failures == 0 ? 0 : 1;
}
