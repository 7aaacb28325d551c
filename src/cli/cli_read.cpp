// tallowbrook-cli check, dump and get: reading one save.
#include <charconv>
#include <limits>

#include "cli/commands.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "sol/printed_path.h"
#include "sol/value_text.h"

namespace tb::cli {

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// --limit N, or the default; 0 is no limit (for byte arrays too, which
// value_text otherwise describes by their length).  A usage error when N is
// not a non-negative integer.
std::expected<std::uint64_t, int> value_limit(const Invocation& call, std::uint64_t default_limit) {
  const std::string* text = call.value("--limit");
  if (text == nullptr) return default_limit;
  std::uint64_t limit = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), limit);
  if (ec != std::errc() || end != text->data() + text->size() || text->empty()) {
    return std::unexpected(call.usage_error(UsageKind::BadLimit));
  }
  return limit == 0 ? kNoLimit : limit;
}

}  // namespace

int cmd_check(Invocation& call) {
  const bool json = call.has("--json");
  const std::string& file = call.positionals[0];
  auto loaded = load_save(file, call.in);
  if (!loaded) {
    // The one result object stays on standard output for scripts; the
    // diagnostic goes where every diagnostic goes.
    if (json) {
      std::string line = "{\"ok\":false,";
      append_json_field(line, "error", loaded.error().message);
      call.out << line << "}\n";
    }
    return call.fail(shown_name(file) + "：" + loaded.error().message);
  }
  const sol::SolDocument& doc = *loaded;
  if (json) {
    std::string line = "{\"ok\":true,\"amf\":" + std::to_string(static_cast<int>(doc.amf_version())) + ",";
    append_json_field(line, "root_name", doc.root_name());
    line += ",\"variables\":" + std::to_string(doc.variables().size());
    line += ",\"nodes\":" + std::to_string(doc.nodes().size());
    line += ",\"header_length_mismatch\":";
    line += doc.header_length_mismatch() ? "true" : "false";
    line += "}\n";
    call.out << line;
    return kExitOk;
  }
  std::string root;
  append_terminal_text(root, doc.root_name(), false);
  call.out << "存档可以读取：AMF" << static_cast<int>(doc.amf_version()) << "\n"
           << "根名称：" << root << "\n"
           << "顶层变量：" << doc.variables().size() << " 个\n"
           << "字段：" << doc.nodes().size() << " 个\n";
  if (doc.header_length_mismatch()) call.out << "原存档的文件头长度与实际大小不同\n";
  return kExitOk;
}

int cmd_dump(Invocation& call) {
  const bool json = call.has("--json");
  const auto limit = value_limit(call, sol::kDetailTextLimit);
  if (!limit) return limit.error();
  auto loaded = load_document(call.positionals[0], call.in);
  if (!loaded) return call.fail(loaded.error().message);
  const sol::SolDocument& doc = *loaded;
  // What byte arrays and XML values hold follows each of them as rows of
  // their own, with their nested paths.
  const sol::InnerValues nested = sol::read_nested(doc);
  std::size_t next_nested = 0;
  std::vector<sol::FieldText> nested_rows;
  std::optional<sol::PrintedPaths> printed;
  if (!json) printed.emplace(doc);
  // A failed write ends the rows: the failure is reported once they stop.
  for (sol::NodeIndex i = 0; i < doc.nodes().size() && call.out; ++i) {
    sol::FieldText field = field_text(doc, i, *limit);
    const bool holds = next_nested < nested.size() && nested[next_nested].first == i;
    if (json && holds && doc.nodes().kind(i) == sol::ValueKind::ByteArray) {
      for (const sol::Layer l : nested[next_nested].second->layers) field.layers.push_back(sol::layer_name(l));
    }
    if (printed) field.path = printed->path(i);
    write_row(call.out, json, field);
    if (holds) {
      nested_rows.clear();
      sol::append_nested_rows(doc, i, *nested[next_nested].second, *limit, nested_rows);
      for (const sol::FieldText& row : nested_rows) {
        if (!call.out) break;
        write_row(call.out, json, row);
      }
      ++next_nested;
    }
  }
  return kExitOk;
}

int cmd_get(Invocation& call) {
  const bool json = call.has("--json");
  const auto limit = value_limit(call, kNoLimit);
  if (!limit) return limit.error();
  auto loaded = load_document(call.positionals[0], call.in);
  if (!loaded) return call.fail(loaded.error().message);
  const sol::SolDocument& doc = *loaded;
  const std::string& text = call.positionals[1];
  FieldText field;
  if (sol::is_nested_path(text)) {
    auto row = sol::nested_row(doc, text, *limit);
    if (!row) return call.fail_in(call.positionals[0], row.error().message);
    field = std::move(*row);
  } else {
    const auto node = find_field(doc, text);
    if (!node) return call.fail_in(call.positionals[0], explain_missing(doc, text).message);
    field = field_text(doc, *node, *limit);
    // Shown as it would be pasted back, where other fields share the path.
    if (!json) field.path = sol::PrintedPaths(doc).path(*node);
  }
  if (json) {
    write_row(call.out, true, field);
    return kExitOk;
  }
  std::string shown = "字段路径：";
  append_terminal_path(shown, field.path);
  shown += "\n类型：";
  shown += sol::shown_type(field);
  shown += "\n值：";
  append_shown_value(shown, field, true);
  call.out << shown << "\n";
  return kExitOk;
}

}  // namespace tb::cli
