// tallowbrook-cli: reading EDITS and backups, and writing OUT safely.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "fileio/file_io.h"

namespace tb::cli {

namespace {

// Reads the stream to its end, at most limit bytes.  istream::read turns a
// failing buffer (a folder read as a file throws inside libstdc++'s filebuf)
// into badbit; the catch is for streams that ask for exceptions.
std::expected<std::string, InputProblem> read_stream(std::istream& in, std::uint64_t limit) {
  try {
    std::string text;
    char chunk[65536];
    while (in) {
      in.read(chunk, sizeof chunk);
      const auto got = static_cast<std::size_t>(in.gcount());
      if (text.size() + got > limit) return std::unexpected(InputProblem::TooLarge);
      text.append(chunk, got);
    }
    if (in.bad()) return std::unexpected(InputProblem::Unreadable);
    return text;
  } catch (const std::exception&) {
    return std::unexpected(InputProblem::Unreadable);
  }
}

// A staged file, how it takes its name and the prefix of its failure.
struct Placement {
  fileio::StagedFile file;
  bool replace = true;
  std::string failure;
};

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::expected<std::string, InputProblem> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(InputProblem::Unreadable);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > limit) return std::unexpected(InputProblem::TooLarge);
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::unexpected(InputProblem::Unreadable);
  return read_stream(file, limit);
}

std::expected<std::string, InputProblem> read_input(const std::string& name, std::istream& in, std::uint64_t limit) {
  if (name == kStandardStream) {
    auto text = read_stream(in, limit);
    // std::cin reads through stdio, which takes a read error (standard input
    // redirected from a folder) for the end of the file: ask stdio.
    if (text && &in == &std::cin && std::ferror(stdin) != 0) return std::unexpected(InputProblem::Unreadable);
    return text;
  }
  const std::filesystem::path path = native_path(name);
  std::error_code ec;
  if (std::filesystem::is_fifo(path, ec)) {
    // A pipe by name (a shell's <(…)): read to its end, as standard input is.
    std::ifstream pipe(path, std::ios::binary);
    if (!pipe.is_open()) return std::unexpected(InputProblem::Unreadable);
    return read_stream(pipe, limit);
  }
  return read_regular_file(path, limit);
}

std::expected<OutputRequest, std::string> output_request(const Invocation& call) {
  const std::string* out = call.value("-o");
  if (out == nullptr) return std::unexpected("需要用 -o OUT 指定输出文件");
  OutputRequest request{*out, call.has("--overwrite"), BackupMode::None, {}};
  if (const std::string* backup = call.value("--backup")) {
    if (*backup == "simple" || backup->empty()) {
      request.backup = BackupMode::Simple;
    } else if (*backup == "numbered") {
      request.backup = BackupMode::Numbered;
    } else {
      return std::unexpected("--backup 只能是 simple 或 numbered");
    }
    if (request.name == kStandardStream) return std::unexpected("写到标准输出（-o -）时不能用 --backup");
  }
  if (request.name != kStandardStream) request.seen = fileio::snapshot_file(native_path(request.name));
  return request;
}

std::expected<void, std::string> write_output(const OutputRequest& request, std::span<const std::uint8_t> bytes,
                                              std::ostream& out) {
  if (request.name == kStandardStream) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::string failure = output_failure(out);
      // Reported here, once: the stream's state is not reported again.
      out.clear();
      return std::unexpected(std::move(failure));
    }
    return {};
  }
  const std::string cannot_write = "无法写入 " + shown_name(request.name) + "：";
  const std::filesystem::path given = native_path(request.name);
  auto target = fileio::resolve_output(given, request.overwrite);
  if (!target) return std::unexpected(cannot_write + target.error().message);

  // Another program that wrote OUT since this one looked at it would lose
  // its bytes: refused, and whatever was staged is removed.  Files are
  // moved into place in order, OUT last.
  const auto replace_if_unchanged = [&](std::vector<Placement>& files) -> std::expected<void, std::string> {
    fileio::before_replace(target->file);
    const std::string changed = shown_name(request.name) + " 在读取后已被其他程序修改，未写入";
    if (fileio::snapshot_file(given) != request.seen) return std::unexpected(changed);
    for (Placement& p : files) {
      if (auto done = p.file.commit(p.replace); !done) {
        // OUT made since it was seen missing: the new link did not replace it.
        if (&p == &files.back() && !request.seen.exists && fileio::something_exists(target->file)) {
          return std::unexpected(changed);
        }
        return std::unexpected(p.failure + done.error().message);
      }
    }
    return {};
  };

  if (!target->exists || request.backup == BackupMode::None) {
    auto staged_out = fileio::stage_file(target->file, bytes);
    if (!staged_out) return std::unexpected(cannot_write + staged_out.error().message);
    std::vector<Placement> files;
    // An OUT that was not there is taken only while it still is not.
    files.push_back(Placement{std::move(*staged_out), request.seen.exists, cannot_write});
    return replace_if_unchanged(files);
  }

  // A backup keeps what OUT holds now, and only beside a new OUT: when
  // nothing would change, neither file is written, and a failure of either
  // write (the full disk comes first: both files are written and flushed
  // before either is renamed) leaves both as they were.
  auto previous = read_regular_file(target->file, kMaxInputFileSize);
  if (!previous && previous.error() == InputProblem::TooLarge) {
    return std::unexpected("要备份的文件超过 256 MB 上限：" + shown_name(request.name));
  }
  if (!previous) return std::unexpected("无法读取要备份的文件：" + shown_name(request.name));
  if (std::equal(bytes.begin(), bytes.end(), as_bytes(*previous).begin(), as_bytes(*previous).end())) return {};

  // The backup is made by name beside OUT as given: a link there is
  // replaced, never written through.
  std::filesystem::path backup = given;
  if (request.backup == BackupMode::Numbered) {
    backup = fileio::next_numbered_backup(given);
  } else {
    backup += ".bak";
    if (auto allowed = fileio::check_replaceable_name(backup, request.overwrite); !allowed) {
      return std::unexpected("无法写入备份文件 " + shown_name(request.name + ".bak") + "：" + allowed.error().message);
    }
  }
  const std::string cannot_back_up = "无法写入备份文件 " + shown_name(fileio::path_to_text(backup)) + "：";
  auto staged_out = fileio::stage_file(target->file, bytes);
  if (!staged_out) return std::unexpected(cannot_write + staged_out.error().message);
  auto staged_backup = fileio::stage_file(backup, as_bytes(*previous), &target->file);
  if (!staged_backup) return std::unexpected(cannot_back_up + staged_backup.error().message);
  std::vector<Placement> files;
  // A numbered backup never replaces a file, even one made since its name was chosen.
  files.push_back(Placement{std::move(*staged_backup), request.backup == BackupMode::Simple, cannot_back_up});
  files.push_back(Placement{std::move(*staged_out), true, cannot_write});
  return replace_if_unchanged(files);
}

}  // namespace tb::cli
