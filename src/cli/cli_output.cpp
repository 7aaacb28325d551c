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

std::expected<OutputRequest, UsageError> output_request(const Invocation& call) {
  const std::string* out = call.value("-o");
  if (out == nullptr) return std::unexpected(UsageError(UsageKind::NeedsOutput));
  OutputRequest request{*out, call.has("--overwrite"), BackupMode::None, {}};
  if (const std::string* backup = call.value("--backup")) {
    if (*backup == "simple" || backup->empty()) {
      request.backup = BackupMode::Simple;
    } else if (*backup == "numbered") {
      request.backup = BackupMode::Numbered;
    } else {
      return std::unexpected(UsageError(UsageKind::BadBackup));
    }
    if (request.name == kStandardStream) return std::unexpected(UsageError(UsageKind::BackupToStandardOutput));
  }
  if (request.name != kStandardStream) request.seen = fileio::snapshot_file(native_path(request.name));
  return request;
}

std::expected<void, OutputError> write_output(const OutputRequest& request, std::span<const std::uint8_t> bytes,
                                              std::ostream& out) {
  if (request.name == kStandardStream) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      OutputError failure(OutputKind::StandardOutput, output_failure(out));
      // Reported here, once: the stream's state is not reported again.
      out.clear();
      return std::unexpected(std::move(failure));
    }
    return {};
  }
  const std::string shown = shown_name(request.name);
  const auto cannot_write = [&](const base::Error& why) {
    return std::unexpected(OutputError::of(OutputKind::CannotWrite, {shown, why.message}));
  };
  const std::filesystem::path given = native_path(request.name);
  auto target = fileio::resolve_output(given, request.overwrite);
  if (!target) return cannot_write(target.error());

  // Another program that wrote OUT since this one looked at it would lose
  // its bytes: refused, and whatever was staged is removed.  The last look
  // and the replace are one step (commit_checked), which keeps the replaced
  // file as the backup.
  const auto changed = [&] { return std::unexpected(OutputError(OutputKind::ChangedSinceRead, shown)); };
  const auto replace_if_unchanged = [&](fileio::StagedFile& file, const std::filesystem::path* backup,
                                        std::span<const std::uint8_t> previous) -> std::expected<void, OutputError> {
    if (fileio::snapshot_file(given) != request.seen) return changed();
    fileio::before_replace(target->file);
    if (!request.seen.exists) {
      // An OUT that was not there is taken only while it still is not.
      if (auto done = file.commit(false); !done) {
        if (fileio::something_exists(target->file)) return changed();
        return cannot_write(done.error());
      }
      return {};
    }
    auto done = file.commit_checked(request.seen, backup, request.backup == BackupMode::Simple, previous);
    if (!done && done.error().keeping && backup != nullptr) {
      return std::unexpected(OutputError::of(OutputKind::CannotBackUp,
                                             {shown_name(fileio::path_to_text(*backup)), done.error().error.message}));
    }
    if (!done) return cannot_write(done.error().error);
    if (!*done) return changed();
    return {};
  };

  if (!target->exists || request.backup == BackupMode::None) {
    auto staged_out = fileio::stage_file(target->file, bytes);
    if (!staged_out) return cannot_write(staged_out.error());
    return replace_if_unchanged(*staged_out, nullptr, {});
  }

  // A backup keeps what OUT holds now, and only beside a new OUT: when
  // nothing would change, neither file is written, and a failure of either
  // (the full disk comes first: the new OUT is written and flushed before
  // anything is renamed) leaves both as they were.
  auto previous = read_regular_file(target->file, kMaxInputFileSize);
  if (!previous && previous.error() == InputProblem::TooLarge) {
    return std::unexpected(OutputError(OutputKind::BackupTooLarge, shown));
  }
  if (!previous) return std::unexpected(OutputError(OutputKind::BackupUnreadable, shown));
  if (std::equal(bytes.begin(), bytes.end(), as_bytes(*previous).begin(), as_bytes(*previous).end())) return {};

  // The backup is made by name beside OUT as given: a link there is
  // replaced, never written through.  It is the replaced file itself.
  std::filesystem::path backup = given;
  if (request.backup == BackupMode::Numbered) {
    backup = fileio::next_numbered_backup(given);
  } else {
    backup += ".bak";
    if (auto allowed = fileio::check_replaceable_name(backup, request.overwrite); !allowed) {
      return std::unexpected(
          OutputError::of(OutputKind::CannotBackUp, {shown_name(request.name + ".bak"), allowed.error().message}));
    }
  }
  auto staged_out = fileio::stage_file(target->file, bytes);
  if (!staged_out) return cannot_write(staged_out.error());
  // A numbered backup never replaces a file, even one made since its name was chosen.
  return replace_if_unchanged(*staged_out, &backup, as_bytes(*previous));
}

}  // namespace tb::cli
