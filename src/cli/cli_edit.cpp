// tallowbrook-cli set / add / delete: the editor's operations on a file, written
// to OUT atomically.
#include <algorithm>

#include "cli/commands.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"

namespace tb::cli {

namespace {

// Writes the new save to OUT and prints the editor's message (on standard
// error when the save itself goes to standard output).
int finish(const Invocation& call, const OutputRequest& request, std::span<const std::uint8_t> bytes,
           std::string_view message) {
  auto written = write_output(request, bytes, call.out);
  if (!written) return call.fail(written.error().message);
  (request.name == kStandardStream ? call.err : call.out) << message << "\n";
  return kExitOk;
}

std::expected<sol::ValueKind, int> type_option(const Invocation& call) {
  const std::string* text = call.value("--type");
  if (text == nullptr) {
    return std::unexpected(call.usage_error(UsageKind::NeedsType, std::string(call.command.name)));
  }
  const auto kind = parse_kind(*text);
  if (!kind) return std::unexpected(call.usage_error(UsageError::of(UsageKind::UnknownKind, {*text, kind_list()})));
  return *kind;
}

}  // namespace

// A kind by its English name ("Number") or its display name ("数字").
std::optional<sol::ValueKind> parse_kind(std::string_view text) {
  const auto same_ignoring_case = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return lower(x) == lower(y);
           });
  };
  for (int i = 0; i < sol::kValueKindCount; ++i) {
    const auto kind = static_cast<sol::ValueKind>(i);
    if (same_ignoring_case(text, sol::kind_name(kind)) || text == sol::display_name(kind)) return kind;
  }
  return std::nullopt;
}

std::string kind_list() {
  std::string list;
  for (int i = 0; i <= static_cast<int>(sol::ValueKind::Array); ++i) {
    if (!list.empty()) list += "、";
    list += sol::kind_name(static_cast<sol::ValueKind>(i));
  }
  return list;
}

std::optional<std::string> conversion_needs_force(const sol::SolDocument& doc, sol::NodeIndex node, sol::ValueKind kind,
                                                  std::string_view value, bool force) {
  const sol::SolValue& target = doc.nodes()[node];
  // Only a conversion that could go through is held back: a kind the node
  // cannot take or a value that does not parse gets its own message.
  const auto choices = sol::type_choices_for_node(doc, node);
  const bool allowed = std::find(choices.begin(), choices.end(), kind) != choices.end();
  if (force || !allowed || kind == target.kind || target.children_count == 0 ||
      !sol::parse_value_text(kind, value, sol::ScalarEncoding::Amf3Integer)) {
    return std::nullopt;
  }
  return "转换类型会移除这个变量的 " + std::to_string(target.children_count) + " 个子项；确认要转换";
}

int cmd_set(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto& pos = call.positionals;
  std::optional<sol::ValueKind> kind;
  if (call.has("--type")) {
    const auto chosen = type_option(call);
    if (!chosen) return chosen.error();
    kind = *chosen;
  }
  auto doc = load_document(pos[0], call.in);
  if (!doc) return call.fail(doc.error());
  if (sol::is_nested_path(pos[1])) {
    // A value inside a byte array or an XML value: one edit of the save.
    auto parsed = sol::parse_nested_path(pos[1]);
    if (!parsed) return call.fail_in(pos[0], parsed.error().message);
    const sol::InnerValues nested = sol::read_nested(*doc);
    auto target = sol::resolve_nested_path(*doc, nested, *parsed);
    if (!target) return call.fail_in(pos[0], target.error().message);
    const sol::FieldText row = sol::nested_field_text(*doc, *target, 0);
    const sol::ValueKind chosen = kind.value_or(row.kind);
    const sol::NestedStep& step = target->steps.back();
    if (step.value) {
      if (auto held = conversion_needs_force(*step.inner->values, *step.value, chosen, pos[2], call.has("--force"))) {
        return call.fail_in(pos[0], *held + "请加 --force");
      }
    }
    sol::Decoder decoder;
    auto outcome = sol::edit_nested(*doc, *target, chosen, pos[2], decoder);
    if (!outcome) return call.fail_in(pos[0], outcome.error().message);
    if (std::holds_alternative<sol::Unchanged>(*outcome)) return finish(call, *request, doc->bytes(), "变量值没有变化");
    return finish(call, *request, std::get<sol::SolDocument>(*outcome).bytes(), "已应用修改");
  }
  const auto node = find_field(*doc, pos[1]);
  if (!node) return call.fail_in(pos[0], explain_missing(*doc, pos[1]));
  const sol::ValueKind chosen = kind.value_or(doc->nodes()[*node].kind);
  if (auto held = conversion_needs_force(*doc, *node, chosen, pos[2], call.has("--force"))) {
    return call.fail_in(pos[0], *held + "请加 --force");
  }
  auto outcome = sol::edit_value(*doc, *node, chosen, pos[2]);
  if (!outcome) return call.fail_in(pos[0], outcome.error().message);
  if (std::holds_alternative<sol::Unchanged>(*outcome)) {
    // Nothing changed: OUT gets the file's bytes exactly as they were read.
    return finish(call, *request, doc->bytes(), "变量值没有变化");
  }
  return finish(call, *request, std::get<sol::SolDocument>(*outcome).bytes(), "已应用修改");
}

int cmd_add(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto kind = type_option(call);
  if (!kind) return kind.error();
  const auto& pos = call.positionals;
  auto doc = load_document(pos[0], call.in);
  if (!doc) return call.fail(doc.error());
  auto added = sol::add_field(*doc, std::nullopt, pos[1], *kind, pos[2]);
  if (!added) return call.fail_in(pos[0], add_refusal(*doc, pos[1], added.error()));
  return finish(call, *request, added->bytes(), "已新增变量");
}

int cmd_delete(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto& pos = call.positionals;
  auto doc = load_document(pos[0], call.in);
  if (!doc) return call.fail(doc.error());
  const auto node = find_field(*doc, pos[1]);
  if (!node) return call.fail_in(pos[0], explain_missing(*doc, pos[1]));
  auto deleted = sol::delete_field(*doc, *node);
  if (!deleted) return call.fail_in(pos[0], deleted.error().message);
  return finish(call, *request, deleted->bytes(), "已删除变量");
}

}  // namespace tb::cli
