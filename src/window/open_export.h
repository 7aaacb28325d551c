// Opening a save into the editor, exporting the open save to a file (with a
// backup of the file it replaces), and noticing when another program wrote
// the open save's file meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "window/editor_state.h"

namespace tb::window {

inline constexpr std::string_view kChangedOnDisk =
    "磁盘上的存档已被其他程序修改（例如游戏写入了新进度）；按 Ctrl+R 重新载入";
inline constexpr std::string_view kOverwriteNewerCaption = "覆盖较新的存档？";
inline constexpr std::string_view kOverwriteNewerText =
    "磁盘上的存档在打开后已被其他程序修改。覆盖它会丢失那些修改。仍要覆盖吗？";
inline constexpr std::string_view kBackupFailed = "无法备份原文件：";
inline constexpr std::string_view kBackedUp = "（原文件已备份）";

// Reads the save at path (at most 32 MB) and decodes it; on failure its
// message goes to the status line and nothing else changes.
[[nodiscard]] std::optional<sol::SolDocument> read_save_document(Editor& editor, const std::filesystem::path& path);

// Reads and decodes the save at path and makes it the open save; asks first
// when the open save has unexported changes.  Outcome: the state and the
// status line.
void open_save(Editor& editor, const std::filesystem::path& path);

// Asks for a destination and writes the open save's current bytes there.
// The file it replaces, as it is the instant it is replaced, goes into its
// backup folder; when that folder cannot be made nothing is written.  Over
// the open save's own file, changed on disk since it was read or last
// exported, it asks before going on, and again when the file changed once
// more by the time the new bytes are ready.
void export_save(Editor& editor);

// "重新载入": opens the open save's file again, to take up what another
// program wrote there; unexported changes are asked about first
// ("重新载入会丢失未导出的修改。仍要重新载入吗？").
void reload_save(Editor& editor);

// When the program becomes active again: tells once in the status line that
// the open save's file was changed on disk by another program.  Only size and
// time are read here; a file of the known size is hashed on a worker, whose
// disk_notice brings finish_disk_check.  A file rewritten with the same
// bytes is not a change.
void check_disk_change(Editor& editor);

// Takes the disk check worker's hash and tells what it shows.
void finish_disk_check(Editor& editor);

// "打开备份文件夹": shows the open save's own backup folder in Explorer, or
// the whole backup store when no save is open (made when missing).
void show_backup_folder(Editor& editor);

}  // namespace tb::window
