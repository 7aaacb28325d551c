/*
 * Takes one system dialog from creation to the path the user chose. Options, file filter and title
 * are set before the dialog is shown, and the result is read only after showing succeeds. Each COM
 * pointer sits in a small owner, so every early return releases what was obtained so far.
 */
#include "window/win32/file_dialog.h"

#include <objbase.h>
#include <shobjidl.h>

#include "window/win32/platform.h"

namespace tb::win32 {

namespace {

// Owns one COM interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // The pointer is still null when the call that should have filled it failed.
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  T* operator->() const { return p_; }
  // Overwrites without releasing, so it is meant for a reference that is still empty.
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

window::DialogFailed failure(std::string_view what, HRESULT hr) {
  return window::DialogFailed{std::string(what) + describe_hresult(hr)};
}

}  // namespace

window::FileDialogResult show_file_dialog(HWND owner, window::FileDialogKind kind, std::string_view title) {
  using window::FileDialogKind;
  ComRef<IFileDialog> dialog;
  // Picking a folder uses the open dialog too, switched over by FOS_PICKFOLDERS below.
  const CLSID& clsid = kind == FileDialogKind::SaveFile ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.out_void());
  if (FAILED(hr)) return failure("无法打开文件对话框：", hr);

  // The defaults stay: for saving they include the overwrite prompt.
  FILEOPENDIALOGOPTIONS options = 0;
  hr = dialog->GetOptions(&options);
  if (FAILED(hr)) return failure("无法设置文件对话框：", hr);
  // Limits the choice to file system items, which the SIGDN_FILESYSPATH request at the end depends
  // on.
  options |= FOS_FORCEFILESYSTEM;
  if (kind == FileDialogKind::PickFolder) options |= FOS_PICKFOLDERS;
  hr = dialog->SetOptions(options);
  if (FAILED(hr)) return failure("无法设置文件对话框：", hr);

  if (kind != FileDialogKind::PickFolder) {
    // The filter "Flash 存档 (*.sol)" split into its name and its pattern.
    const COMDLG_FILTERSPEC types[] = {{L"Flash 存档 ", L"*.sol"}};
    hr = dialog->SetFileTypes(1, types);
    if (FAILED(hr)) return failure("无法设置文件对话框：", hr);
  }

  const std::wstring wide_title = widen(title);
  (void)dialog->SetTitle(wide_title.c_str());
  // Any failure to show, the user's cancel included, counts as cancelled.
  if (FAILED(dialog->Show(owner))) return window::DialogCancelled{};

  ComRef<IShellItem> item;
  hr = dialog->GetResult(item.out());
  if (FAILED(hr)) return failure("无法读取所选路径：", hr);
  wchar_t* name = nullptr;
  hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
  if (FAILED(hr)) return failure("无法读取所选路径：", hr);
  if (name == nullptr) return failure("无法读取所选路径：", E_POINTER);
  // The path copies the text, so the shell's buffer can be freed before returning.
  std::filesystem::path chosen(name);
  CoTaskMemFree(name);
  return chosen;
}

}  // namespace tb::win32
