// tallowbrook-cli apply: a batch of edits from JSON Lines, each on the result
// of the one before, written once at the end or not at all.
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/json_lines.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/path_index.h"
#include "sol/scalar_batch.h"
#include "sol/value_text.h"
#include "text/utf8.h"

namespace tb::cli {

namespace {

constexpr std::uint64_t kWholeValue = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kEllipsis = "…";

// op, path, value, type, kind, force, cut and target.
constexpr std::size_t kRowMembers = 8;

enum class Op { Set, Add, Delete };

struct EditRow {
  std::size_t line = 0;
  Op op = Op::Set;
  std::string path;
  std::optional<sol::ValueKind> kind;
  std::string value;
  bool force = false;
  bool cut = false;
  std::optional<std::string> target;  // a reference's target as dump wrote it
};

std::expected<sol::ValueKind, std::string> kind_member(const JsonScalar& v) {
  if (v.type == JsonScalar::Type::String) {
    if (auto kind = parse_kind(v.text)) return *kind;
  }
  return std::unexpected("未知类型：" + v.text + "（可用：" + kind_list() + "）");
}

std::expected<bool, std::string> bool_member(std::string_view name, const JsonScalar& v) {
  if (v.type != JsonScalar::Type::Boolean) return std::unexpected("\"" + std::string(name) + "\" 应是 true 或 false");
  return v.text == "true";
}

std::expected<EditRow, std::string> read_row(std::string_view line) {
  auto record = parse_json_record(line, kRowMembers);
  if (!record) return std::unexpected(record.error());
  EditRow row;
  bool has_path = false;
  for (const auto& [name, v] : *record) {
    if (name == "op") {
      if (v.type == JsonScalar::Type::String && v.text == "set") {
        row.op = Op::Set;
      } else if (v.type == JsonScalar::Type::String && v.text == "add") {
        row.op = Op::Add;
      } else if (v.type == JsonScalar::Type::String && v.text == "delete") {
        row.op = Op::Delete;
      } else {
        return std::unexpected("\"op\" 只能是 \"set\"、\"add\" 或 \"delete\"");
      }
    } else if (name == "path") {
      if (v.type != JsonScalar::Type::String) return std::unexpected("\"path\" 应是字符串");
      row.path = v.text;
      has_path = true;
    } else if (name == "value") {
      // Numbers and booleans stand for the text they are written as.
      if (v.type == JsonScalar::Type::Null) return std::unexpected("\"value\" 应是字符串、数字或布尔值");
      row.value = v.text;
    } else if (name == "type" && v.type == JsonScalar::Type::String && sol::is_nested_type_text(v.text)) {
      // "XML 元素", "XML 属性", "文本": what a nested row is; its "kind" says how it is written.
    } else if (name == "type" || name == "kind") {
      auto kind = kind_member(v);
      if (!kind) return std::unexpected(kind.error());
      if (row.kind && *row.kind != *kind) return std::unexpected("\"type\" 和 \"kind\" 指的不是同一种类型");
      row.kind = *kind;
    } else if (name == "target") {
      if (v.type != JsonScalar::Type::String) return std::unexpected("\"target\" 应是字符串");
      row.target = v.text;
    } else if (name == "layers") {
      // What dump found inside a byte array: read from the save, never from the row.
      if (v.type != JsonScalar::Type::Strings) return std::unexpected("\"layers\" 应是字符串数组");
    } else if (name == "force" || name == "cut") {
      auto flag = bool_member(name, v);
      if (!flag) return std::unexpected(flag.error());
      (name == "force" ? row.force : row.cut) = *flag;
    } else {
      return std::unexpected("未知的成员 \"" + name + "\"");
    }
  }
  if (!has_path) return std::unexpected("缺少 \"path\"");
  if (row.op == Op::Add && !row.kind) return std::unexpected("add 需要 \"type\"");
  if (row.cut && row.op != Op::Set) return std::unexpected("只有 set 行可以带 \"cut\"");
  if (row.target && row.op != Op::Set) return std::unexpected("只有 set 行可以带 \"target\"");
  return row;
}

// Whether `shown` is the node's value cut the way dump cuts it: a text cut
// after some number of code points with "…", or a byte array given by its length.
bool is_same_cut_value(const sol::SolDocument& doc, sol::NodeIndex node, std::string_view shown) {
  const sol::ValuePayload& payload = doc.nodes[node].payload;
  std::uint64_t limit = 0;
  if (std::holds_alternative<std::string_view>(payload)) {
    if (!shown.ends_with(kEllipsis)) return false;
    limit = text::count_code_points(shown) - 1;
    if (limit == 0) return false;
  } else if (!std::holds_alternative<sol::ByteRange>(payload)) {
    return false;
  }
  return value_is_cut(doc, node, limit) && sol::value_text(doc, node, limit) == shown;
}

// A refused row: its line and the operation's message.
struct RowError {
  std::size_t line = 0;
  std::string message;
};
using RowResult = std::expected<void, RowError>;

class BatchRun {
 public:
  explicit BatchRun(sol::SolDocument doc) : doc_(std::move(doc)) {}

  // Runs one row; the error is the operation's message.
  RowResult run(const EditRow& row) {
    line_ = row.line;
    if (row.op == Op::Set) return set(row);
    if (auto flushed = flush(); !flushed) return flushed;
    if (row.op == Op::Add) {
      return replace(sol::add_field(doc_, std::nullopt, row.path, *row.kind, row.value, decoder_));
    }
    auto node = resolve(row.path, false);
    if (!node) return refused(node.error());
    return replace(sol::delete_field(doc_, *node, decoder_));
  }

  // Applies the planned value changes: the in-place scalars in one splice,
  // then the AMF3 strings in one replay of the string table (neither moves
  // a node).  A failure is reported for the line that causes it, found by
  // applying that batch's changes one by one.
  RowResult flush() {
    if (auto done = flush_batch(batch_, false); !done) return done;
    return flush_batch(strings_, true);
  }

  [[nodiscard]] const sol::SolDocument& document() const { return doc_; }
  [[nodiscard]] std::uint64_t applied() const { return applied_; }
  [[nodiscard]] std::uint64_t skipped() const { return skipped_; }

  static std::string line_prefix(std::size_t line) { return "第 " + std::to_string(line) + " 行："; }

 private:
  struct Pending {
    std::size_t line = 0;
    sol::NodeIndex node = 0;
    sol::ValueKind kind = sol::ValueKind::Undefined;
    std::string value;
    bool string = false;  // in strings_, not batch_
  };

  template <typename Batch>
  RowResult flush_batch(Batch& batch, bool strings) {
    if (batch.empty()) return {};
    auto spliced = batch.apply(doc_, decoder_);
    std::vector<Pending> pending;
    for (Pending& p : pending_) {
      if (p.string == strings) pending.push_back(std::move(p));
    }
    std::erase_if(pending_, [&](const Pending& p) { return p.string == strings; });
    batch.clear();
    if (spliced) {
      // Values changed in place: the nodes and their paths stay as they were.
      applied_ += pending.size();
      take(std::move(*spliced));
      return {};
    }
    for (const Pending& p : pending) {
      auto outcome = sol::edit_value(doc_, p.node, p.kind, p.value, decoder_);
      if (!outcome) return std::unexpected(RowError{p.line, outcome.error().message});
      if (auto* next = std::get_if<sol::SolDocument>(&*outcome)) {
        take(std::move(*next));
        ++applied_;
      }
    }
    return {};
  }

  std::unexpected<RowError> refused(std::string message) const {
    return std::unexpected(RowError{line_, std::move(message)});
  }

  // A value inside a byte array or an XML value: one edit of the save.
  RowResult set_nested(const EditRow& row) {
    // The rows inside a byte array or XML value that an earlier row of the
    // batch replaced describe what it held before: that row's value stands.
    for (const std::string& replaced : replaced_) {
      if (row.path.starts_with(replaced)) {
        ++skipped_;
        return {};
      }
    }
    if (auto flushed = flush(); !flushed) return flushed;
    if (!nested_) nested_ = sol::read_nested(doc_);
    auto parsed = sol::parse_nested_path(row.path);
    if (!parsed) return refused(parsed.error().message);
    auto target = sol::resolve_nested_path(doc_, *nested_, *parsed);
    if (!target) return refused(target.error().message);
    const sol::FieldText now = sol::nested_field_text(doc_, *target, row.cut ? sol::kDetailTextLimit : 0);
    const sol::ValueKind kind = row.kind.value_or(now.kind);
    if (kind == now.kind && now.value == row.value && now.cut == row.cut) {
      ++skipped_;
      return {};
    }
    if (row.cut) {
      return refused(
          "这一行的值是 dump 截断的文本（\"cut\":true），与存档中的值不同；请写出完整的值并去掉 \"cut\"");
    }
    const sol::NestedStep& step = target->steps.back();
    if (step.value) {
      if (auto held = conversion_needs_force(*step.inner->values, *step.value, kind, row.value, row.force)) {
        return refused(*held + "请在这一行加 \"force\":true");
      }
    }
    auto outcome = sol::edit_nested(doc_, *target, kind, row.value, decoder_);
    if (!outcome) return refused(outcome.error().message);
    if (auto* next = std::get_if<sol::SolDocument>(&*outcome)) {
      note_replaced(row.path, now.kind, kind);
      ++applied_;
      take(std::move(*next));
      occurrences_.clear();
    } else {
      ++skipped_;
    }
    return {};
  }

  RowResult set(const EditRow& row) {
    if (sol::is_nested_path(row.path)) return set_nested(row);
    auto found = resolve(row.path, true);
    if (!found) return refused(found.error());
    const sol::NodeIndex node = *found;
    // A second change of a node waits for the first to be applied.
    if (batch_.contains(node) || strings_.contains(node)) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    const sol::SolValue& x = doc_.nodes[node];
    const sol::ValueKind kind = row.kind.value_or(x.kind);
    if (row.cut) {
      // dump cut this value: it can stand only for the value it was cut from.
      if (kind == x.kind && is_same_cut_value(doc_, node, row.value)) {
        ++skipped_;
        return {};
      }
      return refused(
          "这一行的值是 dump 截断的文本（\"cut\":true），与存档中的值不同；请写出完整的值并去掉 \"cut\"");
    }
    if (kind == sol::ValueKind::Reference && x.kind == sol::ValueKind::Reference && row.target) {
      // A reference stands for the object it points to: its number changes
      // with every object added or removed before that object.
      if (auto actual = sol::reference_target(doc_, node)) {
        if (*actual == *row.target) {
          ++skipped_;
          return {};
        }
        return refused("这个引用现在指向 " + *actual + "，不是这一行的 \"target\"；引用无法修改");
      }
    }
    if (kind == x.kind && sol::value_text(doc_, node, kWholeValue) == row.value) {
      ++skipped_;
      return {};
    }
    note_replaced(row.path, x.kind, kind);
    if (auto held = conversion_needs_force(doc_, node, kind, row.value, row.force)) {
      return refused(*held + "请在这一行加 \"force\":true");
    }
    const bool scalar = batch_.accepts(doc_, node, kind);
    if (scalar || strings_.accepts(doc_, node, kind)) {
      auto queued = scalar ? batch_.add(doc_, node, kind, row.value) : strings_.add(doc_, node, kind, row.value);
      if (!queued) return refused(queued.error().message);
      if (*queued) {
        pending_.push_back(Pending{row.line, node, kind, row.value, !scalar});
      } else {
        ++skipped_;
      }
      return {};
    }
    if (auto flushed = flush(); !flushed) return flushed;
    auto outcome = sol::edit_value(doc_, node, kind, row.value, decoder_);
    if (!outcome) return refused(outcome.error().message);
    if (auto* next = std::get_if<sol::SolDocument>(&*outcome)) {
      ++applied_;
      take(std::move(*next));
      occurrences_.clear();
    } else {
      ++skipped_;
    }
    return {};
  }

  // A byte array or XML value that a row changes: the nested rows after it,
  // under its path and "[>]", are what it held before.
  void note_replaced(const std::string& path, sol::ValueKind was, sol::ValueKind now) {
    const auto holds = [](sol::ValueKind k) { return k == sol::ValueKind::ByteArray || k == sol::ValueKind::Xml; };
    if (holds(was) || holds(now)) replaced_.push_back(path + std::string(sol::kNestedMarker));
  }

  // The next document replaces the current one, whose memory decodes the
  // next edit; the index of the previous one goes with it.
  void take(sol::SolDocument next) {
    index_.reset();
    nested_.reset();
    decoder_.recycle(std::exchange(doc_, std::move(next)));
  }

  RowResult replace(sol::Result<sol::SolDocument> next) {
    if (!next) return refused(next.error().message);
    ++applied_;
    take(std::move(*next));
    occurrences_.clear();
    return {};
  }

  // The node of a path.  A path that several fields share stands, for set
  // rows, for its occurrences in document order: its k-th row is the k-th
  // field (rows as dump writes them); anywhere else it is refused.
  std::expected<sol::NodeIndex, std::string> resolve(const std::string& path, bool by_occurrence) {
    if (!index_) index_.emplace(doc_);
    const sol::ChildLookup found = index_->find(path);
    if (const auto* node = std::get_if<sol::NodeIndex>(&found)) return *node;
    const std::string why = missing_reason(found, path);
    if (std::holds_alternative<sol::ChildNotFound>(found)) return std::unexpected(why);
    if (occurrences_.empty()) {
      std::string text;
      for (sol::NodeIndex i = 0; i < doc_.nodes.size(); ++i) {
        text.clear();
        sol::append_field_path(doc_, i, text);
        occurrences_[text].push_back(i);
      }
    }
    auto it = occurrences_.find(path);
    if (it == occurrences_.end()) return std::unexpected(why);
    // One field has this path, though a name on the way is shared (the
    // first of two variables "a" holds "a.gold"): the path is that field's.
    if (it->second.size() == 1) return it->second.front();
    if (!by_occurrence) return std::unexpected(why);
    auto seen = repeated_.try_emplace(path, RepeatedPath{line_, it->second.size(), 0, why}).first;
    const std::size_t k = seen->second.rows++;
    if (k >= it->second.size()) return std::unexpected(why);
    return it->second[k];
  }

 public:
  // Rows of a repeated path stand for its fields only all together: with a
  // row left out, the k-th row would change some other field than the one
  // dump wrote it for.  Refuses the first path that did not get a row for
  // each of its fields.
  [[nodiscard]] RowResult check_repeated_paths() const {
    const RepeatedPath* worst = nullptr;
    for (const auto& [path, r] : repeated_) {
      if (r.rows < r.fields && (worst == nullptr || r.first_line < worst->first_line)) worst = &r;
    }
    if (worst == nullptr) return {};
    return std::unexpected(RowError{
        worst->first_line, worst->message + "。这个路径有 " +
                               std::to_string(worst->fields) + " 个字段，但只有 " + std::to_string(worst->rows) +
                               " 行；请保留 dump 为这个路径写出的每一行，顺序不变"});
  }

 private:
  struct RepeatedPath {
    std::size_t first_line = 0;
    std::size_t fields = 0;  // when its first row was run
    std::size_t rows = 0;
    std::string message;  // the lookup's own message for the path
  };

  sol::SolDocument doc_;
  sol::Decoder decoder_;  // decodes each edit into the memory of the document it replaces
  // Paths of doc_, indexed when first looked up: a batch of rows costs the
  // length of their paths, not a scan of the siblings for every row.
  std::optional<sol::PathIndex> index_;
  // What the byte arrays and XML values of doc_ hold, read when a nested row is first met.
  std::optional<sol::InnerValues> nested_;
  std::vector<std::string> replaced_;  // paths of changed byte arrays and XML values, with "[>]"
  std::size_t line_ = 0;  // the row being run
  sol::ScalarEditBatch batch_;
  sol::Amf3StringBatch strings_;
  std::vector<Pending> pending_;
  // Paths of the current structure (built when a shared path is first met).
  std::unordered_map<std::string, std::vector<sol::NodeIndex>> occurrences_;
  std::unordered_map<std::string, RepeatedPath> repeated_;
  std::uint64_t applied_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace

int cmd_apply(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const std::string& edits_name = call.positionals[1];
  if (call.positionals[0] == kStandardStream && edits_name == kStandardStream) {
    return call.usage_error("标准输入只能读取一次");
  }
  auto refuse = [&](std::string_view message) { return call.fail(message); };
  // A refused row names the save and the line of EDITS: "save.sol：edits.jsonl 第 2 行：…".
  const std::string row_prefix = shown_name(call.positionals[0]) + "：" + shown_name(edits_name) + " ";
  auto doc = load_document(call.positionals[0], call.in);
  if (!doc) return refuse(doc.error());
  auto edits = read_input(edits_name, call.in, kMaxInputFileSize);
  if (!edits && edits.error() == InputProblem::TooLarge) {
    return refuse("修改文件超过 256 MB 上限：" + shown_name(edits_name));
  }
  if (!edits) return refuse("无法读取修改文件：" + shown_name(edits_name));

  BatchRun batch(std::move(*doc));
  std::string_view rest = *edits;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // a byte order mark some editors write
  for (std::size_t line_number = 1; !rest.empty(); ++line_number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!text::is_valid_utf8(line)) return refuse(row_prefix + BatchRun::line_prefix(line_number) + "不是有效的 UTF-8 文本");
    auto row = read_row(line);
    if (!row) return refuse(row_prefix + BatchRun::line_prefix(line_number) + row.error());
    row->line = line_number;
    if (auto done = batch.run(*row); !done) return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  }
  if (auto done = batch.flush(); !done) return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  if (auto done = batch.check_repeated_paths(); !done) {
    return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  }

  auto written = write_output(*request, batch.document().bytes, call.out);
  if (!written) return refuse(written.error());
  std::ostream& report = request->name == kStandardStream ? call.err : call.out;
  report << "已应用 " << batch.applied() << " 处修改";
  if (batch.skipped() > 0) report << "，" << batch.skipped() << " 行没有变化";
  report << "\n";
  return kExitOk;
}

}  // namespace tb::cli
