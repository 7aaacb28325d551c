// tallowbrook-cli set / add / delete: the editor's operations on a file, written
// to OUT atomically.
#include <algorithm>

#include "cli/commands.h"
#include "sol/edit_ops.h"
#include "sol/edit_session.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"

namespace tb::cli {

namespace {

// Writes the new save to OUT and prints the editor's message (on standard
// error when the save itself goes to standard output).
int finish(const Invocation& call, const OutputRequest& request, std::span<const std::uint8_t> bytes,
           std::string_view message) {
  // The message is printed only after the write has succeeded, so a failed write never comes with
  // a line that says the edit was done.
  auto written = write_output(request, bytes, call.out);
  if (!written) return call.fail(written.error().message);
  (request.name == kStandardStream ? call.err : call.out) << message << "\n";
  return kExitOk;
}

// The error is an exit status, not a message: usage_error has already been called, and the caller
// has only to return the number.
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
  // Folds A to Z alone, without regard to the locale, so "number" and "NUMBER" both give Number.
  // Display names are compared exactly.
  const auto same_ignoring_case = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return lower(x) == lower(y);
           });
  };
  // The cast needs the kinds to be numbered from 0 without gaps. Besides --type, the rows read
  // back by find --among go through here, so narrowing this loop would make such rows unreadable.
  for (int i = 0; i < sol::kValueKindCount; ++i) {
    const auto kind = static_cast<sol::ValueKind>(i);
    if (same_ignoring_case(text, sol::kind_name(kind)) || text == sol::display_name(kind)) return kind;
  }
  return std::nullopt;
}

// Names the kinds for the message about an unknown --type. It stops at Array, while parse_kind
// runs to kValueKindCount, so a kind numbered after Array would be accepted but not listed;
// reordering the kinds changes this text.
std::string kind_list() {
  std::string list;
  for (int i = 0; i <= static_cast<int>(sol::ValueKind::Array); ++i) {
    if (!list.empty()) list += "、";
    list += sol::kind_name(static_cast<sol::ValueKind>(i));
  }
  return list;
}

namespace {

// The message of a refused plan, or the question of a conversion that drops
// members, unless --force answers it.  None: commit.
std::optional<std::string> held_back(const sol::EditPlan& plan, bool force) {
  // The refusal is tested first and without regard to force: --force answers the question about
  // dropped members but cannot push through a refused plan.
  if (const sol::SolError* refused = plan.refusal()) return refused->message;
  if (plan.needs_confirmation() && !force) return sol::conversion_refusal(plan.drops()) + "请加 --force";
  return std::nullopt;
}

// Commits the plan and writes the new save to OUT (the bytes as they were
// read when nothing changes).
int commit_and_finish(Invocation& call, const OutputRequest& request, sol::EditSession& session,
                      sol::EditPlan plan) {
  // The plan is used up by the commit. The bytes are taken from the session's document only
  // afterwards, since before the commit they are those of the old save.
  auto change = session.commit(std::move(plan));
  if (!change) return call.fail_in(call.positionals[0], change.error().message);
  return finish(call, request, session.document().bytes(), change->message);
}

}  // namespace

// The output request and --type are checked before the save is loaded, so a usage error is
// reported without reading standard input. After that a nested path and a path of the save's own
// fields take separate ways to a plan and meet again in held_back and commit_and_finish.
int cmd_set(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto& pos = call.positionals;
  std::optional<sol::ValueKind> kind;
  // Optional here, unlike in cmd_add: without it the field keeps the kind it has.
  if (call.has("--type")) {
    const auto chosen = type_option(call);
    if (!chosen) return chosen.error();
    kind = *chosen;
  }
  auto session = load_session(pos[0], call.in);
  if (!session) return call.fail(session.error().message);
  const sol::SolDocument& doc = session->document();
  // Must come before find_field, which looks only among the save's own nodes and would report a
  // nested path as missing.
  if (sol::is_nested_path(pos[1])) {
    // A value inside a byte array or an XML value: one edit of the save.
    auto parsed = sol::parse_nested_path(pos[1]);
    if (!parsed) return call.fail_in(pos[0], parsed.error().message);
    const sol::InnerValues nested = sol::read_nested(doc);
    auto target = sol::resolve_nested_path(doc, nested, *parsed);
    if (!target) return call.fail_in(pos[0], target.error().message);
    // Only the kind of this row is used, as the default when --type is absent.
    const sol::FieldText row = sol::nested_field_text(doc, *target, 0);
    sol::EditPlan plan = session->plan_nested(*target, kind.value_or(row.kind), pos[2]);
    if (auto held = held_back(plan, call.has("--force"))) return call.fail_in(pos[0], *held);
    return commit_and_finish(call, *request, *session, std::move(plan));
  }
  const auto node = find_field(doc, pos[1]);
  // find_field gives the same empty result for a path that is missing, malformed or shared by
  // several fields; explain_missing walks the path again to tell these apart.
  if (!node) return call.fail_in(pos[0], explain_missing(doc, pos[1]).message);
  sol::EditPlan plan = session->plan_value(*node, kind.value_or(doc.nodes()[*node].kind), pos[2]);
  if (auto held = held_back(plan, call.has("--force"))) return call.fail_in(pos[0], *held);
  return commit_and_finish(call, *request, *session, std::move(plan));
}

// A new field has no kind to keep, so --type is required and type_option refuses a call without
// it.
int cmd_add(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto kind = type_option(call);
  if (!kind) return kind.error();
  const auto& pos = call.positionals;
  auto session = load_session(pos[0], call.in);
  if (!session) return call.fail(session.error().message);
  sol::EditPlan plan = session->plan_add(std::nullopt, pos[1], *kind, pos[2]);
  // Handled here and not by held_back, because the error must pass through add_refusal. With two
  // root fields "gold", adding "gold" is first refused as ambiguous and then reported as
  // PathExists.
  if (const sol::SolError* refused = plan.refusal()) {
    return call.fail_in(pos[0], add_refusal(session->document(), pos[1], *refused).message);
  }
  auto change = session->commit(std::move(plan));
  // The commit can fail after a plan that was accepted, and its error needs the same translation.
  if (!change) return call.fail_in(pos[0], add_refusal(session->document(), pos[1], change.error()).message);
  return finish(call, *request, session->document().bytes(), change->message);
}

int cmd_delete(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const auto& pos = call.positionals;
  auto session = load_session(pos[0], call.in);
  if (!session) return call.fail(session.error().message);
  const auto node = find_field(session->document(), pos[1]);
  if (!node) return call.fail_in(pos[0], explain_missing(session->document(), pos[1]).message);
  // The node index belongs to the document as loaded, so it must be used before a commit changes
  // that document. No --force is looked at: a deletion is either refused or carried out.
  sol::EditPlan plan = session->plan_delete(*node);
  if (const sol::SolError* refused = plan.refusal()) return call.fail_in(pos[0], refused->message);
  return commit_and_finish(call, *request, *session, std::move(plan));
}

}  // namespace tb::cli
