// tallowbrook-cli find and diff: searching one save and comparing two.
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/whitespace.h"

namespace tb::cli {

namespace {

constexpr int kDiffFound = 1;
constexpr int kDiffTrouble = 2;

bool lowered_contains(std::string_view text, std::string_view needle, std::string& scratch) {
  scratch.clear();
  text::append_lower(text, scratch);
  return scratch.find(needle) != std::string::npos;
}

// The field paths of every node in document order, in one buffer.
struct PathTable {
  std::string text;
  std::vector<std::uint32_t> ends;  // ends[i]: end of node i's path in text

  explicit PathTable(const sol::SolDocument& doc) {
    ends.reserve(doc.nodes.size());
    text.reserve(doc.nodes.size() * 16);
    for (sol::NodeIndex i = 0; i < doc.nodes.size(); ++i) {
      sol::append_field_path(doc, i, text);
      ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
  }
  [[nodiscard]] std::string_view path(std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// Whether two nodes hold the same kind and the same value text, compared on
// what the text is made of (the payload, or the number of members) without
// building it.
bool same_value(const sol::SolDocument& a, sol::NodeIndex i, const sol::SolDocument& b, sol::NodeIndex j) {
  const sol::SolValue& x = a.nodes[i];
  const sol::SolValue& y = b.nodes[j];
  if (x.kind != y.kind || x.payload.index() != y.payload.index()) return false;
  if (const auto* s = std::get_if<std::string_view>(&x.payload)) return *s == std::get<std::string_view>(y.payload);
  if (const auto* r = std::get_if<sol::ByteRange>(&x.payload)) {
    const auto& q = std::get<sol::ByteRange>(y.payload);
    if (r->end - r->start != q.end - q.start) return false;
    return r->end == r->start || std::memcmp(a.bytes.data() + r->start, b.bytes.data() + q.start, r->end - r->start) == 0;
  }
  if (const auto* d = std::get_if<double>(&x.payload)) {
    // Equal texts: the same bits, or NaN (always shown as "NaN").
    const double e = std::get<double>(y.payload);
    return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(e) || (std::isnan(*d) && std::isnan(e));
  }
  if (const auto* n = std::get_if<std::int64_t>(&x.payload)) return *n == std::get<std::int64_t>(y.payload);
  if (const auto* f = std::get_if<bool>(&x.payload)) return *f == std::get<bool>(y.payload);
  if (const auto* r = std::get_if<sol::Amf0Reference>(&x.payload)) return r->index == std::get<sol::Amf0Reference>(y.payload).index;
  if (const auto* r = std::get_if<sol::Amf3Reference>(&x.payload)) return r->index == std::get<sol::Amf3Reference>(y.payload).index;
  // No payload: the text is the number of members, or nothing.
  return x.has_children == y.has_children && x.children_count == y.children_count;
}

class DiffWriter {
 public:
  DiffWriter(std::ostream& out, bool json) : out_(out), json_(json) {}

  void header(std::string_view label, std::string_view key, std::string_view old_text, std::string_view new_text,
              bool quoted) {
    ++rows_;
    std::string line;
    if (json_) {
      line = "{\"op\":\"~\",\"";
      line += key;
      line += "\":{\"old\":";
      append_value(line, old_text, quoted);
      line += ",\"new\":";
      append_value(line, new_text, quoted);
      line += "}}\n";
    } else {
      line = "~\t";
      line += label;
      line.push_back('\t');
      append_terminal_text(line, old_text, false);
      line.push_back('\t');
      append_terminal_text(line, new_text, false);
      line.push_back('\n');
    }
    out_ << line;
  }

  void one_side(char op, const FieldText& field) {
    ++rows_;
    std::string line;
    if (json_) {
      line = "{\"op\":\"";
      line.push_back(op);
      line += "\",";
      append_json_field(line, "path", field.path);
      line.push_back(',');
      append_json_value_members(line, field);
      line += "}\n";
    } else {
      line.push_back(op);
      line.push_back('\t');
      append_text_columns(line, field);
      line.push_back('\n');
    }
    out_ << line;
  }

  void changed(const FieldText& before, const FieldText& after) {
    ++rows_;
    std::string line;
    if (json_) {
      line = "{\"op\":\"~\",";
      append_json_field(line, "path", before.path);
      line += ",\"old\":{";
      append_json_value_members(line, before);
      line += "},\"new\":{";
      append_json_value_members(line, after);
      line += "}}\n";
    } else {
      line = "~\t";
      append_text_columns(line, before);
      line.push_back('\t');
      line.append(sol::display_name(after.kind));
      line.push_back('\t');
      append_terminal_text(line, after.value, false);
      line.push_back('\n');
    }
    out_ << line;
  }

  [[nodiscard]] std::uint64_t rows() const { return rows_; }

 private:
  static void append_value(std::string& line, std::string_view text, bool quoted) {
    if (quoted) {
      sol::append_json_string(text, line);
    } else {
      line.append(text);
    }
  }
  std::ostream& out_;
  bool json_;
  std::uint64_t rows_ = 0;
};

FieldText shown(const sol::SolDocument& doc, const PathTable& paths, sol::NodeIndex node) {
  FieldText field;
  field.path = paths.path(node);
  field.kind = doc.nodes[node].kind;
  field.value = sol::value_text(doc, node, sol::kDetailTextLimit);
  field.cut = value_is_cut(doc, node, sol::kDetailTextLimit);
  return field;
}

}  // namespace

int cmd_find(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {{"--json", false}};
  std::string problem;
  auto parsed = parse_command_args(args, specs, problem);
  if (!parsed) return usage_error(err, problem);
  if (parsed->positionals.size() != 2) return usage_error(err, "find 需要存档文件和要找的文本");
  const bool json = parsed->flags.contains("--json");
  auto loaded = load_document(parsed->positionals[0]);
  if (!loaded) return report_load_failure(loaded.error(), json, out);
  const sol::SolDocument& doc = *loaded;
  // The search box's rule: trimmed, lowercased, then found anywhere.
  const std::string needle = text::to_lower(text::trim_white_space(parsed->positionals[1]));
  std::string scratch;
  std::string path;
  std::uint64_t found = 0;
  for (sol::NodeIndex i = 0; i < doc.nodes.size(); ++i) {
    path.clear();
    sol::append_field_path(doc, i, path);
    std::string value = sol::value_text(doc, i, sol::kDetailTextLimit);
    // A quoted name is escaped in its path, so the name is searched on its own too.
    if (!lowered_contains(doc.nodes[i].name, needle, scratch) && !lowered_contains(path, needle, scratch) &&
        !lowered_contains(value, needle, scratch)) {
      continue;
    }
    ++found;
    write_row(out, json, FieldText{path, doc.nodes[i].kind, std::move(value),
                                   value_is_cut(doc, i, sol::kDetailTextLimit)});
  }
  if (found == 0 && !json) err << "没有匹配的字段\n";
  return kExitOk;
}

int cmd_diff(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {{"--json", false}};
  std::string problem;
  auto parsed = parse_command_args(args, specs, problem);
  if (!parsed) return usage_error(err, problem);
  if (parsed->positionals.size() != 2) return usage_error(err, "diff 需要两个存档文件");
  const bool json = parsed->flags.contains("--json");
  auto old_doc = load_document(parsed->positionals[0]);
  if (!old_doc) {
    report_load_failure(old_doc.error(), json, out);
    return kDiffTrouble;
  }
  auto new_doc = load_document(parsed->positionals[1]);
  if (!new_doc) {
    report_load_failure(new_doc.error(), json, out);
    return kDiffTrouble;
  }
  const sol::SolDocument& a = *old_doc;
  const sol::SolDocument& b = *new_doc;
  DiffWriter writer(out, json);
  if (a.root_name != b.root_name) writer.header("根名称", "root_name", a.root_name, b.root_name, true);
  if (a.amf_version != b.amf_version) {
    const std::string before = std::to_string(static_cast<int>(a.amf_version));
    const std::string after = std::to_string(static_cast<int>(b.amf_version));
    writer.header("AMF 版本", "amf", before, after, false);
  }

  // Match by path, occurrence by occurrence: the k-th node of OLD with a
  // path takes the k-th node of NEW with that path.  NEW's nodes of one path
  // are chained in document order in an open-addressing table of paths; each
  // slot points at the next node of its chain not yet taken.
  const PathTable old_paths(a);
  const PathTable new_paths(b);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const auto n_new = static_cast<std::uint32_t>(b.nodes.size());
  std::vector<std::uint32_t> next_same(n_new, kNone);
  std::vector<std::size_t> new_hash(n_new);
  const std::size_t table_size = std::bit_ceil(std::size_t{2} * n_new + 2);
  const std::size_t mask = table_size - 1;
  struct Slot {
    std::uint32_t first = kNone;  // the chain's first node: the slot's path
    std::uint32_t next = kNone;   // the next node not yet taken
    std::uint32_t last = kNone;
  };
  std::vector<Slot> table(table_size);
  const std::hash<std::string_view> hash;
  // The slot of a path: its own, or the empty one where it would go.
  auto find_slot = [&](std::string_view path, std::size_t h) {
    std::size_t s = h & mask;
    while (table[s].first != kNone &&
           (new_hash[table[s].first] != h || new_paths.path(table[s].first) != path)) {
      s = (s + 1) & mask;
    }
    return s;
  };
  for (std::uint32_t j = 0; j < n_new; ++j) {
    const std::string_view path = new_paths.path(j);
    new_hash[j] = hash(path);
    Slot& slot = table[find_slot(path, new_hash[j])];
    if (slot.first == kNone) {
      slot.first = slot.next = j;
    } else {
      next_same[slot.last] = j;
    }
    slot.last = j;
  }
  std::vector<std::uint32_t> partner(a.nodes.size(), kNone);
  std::vector<bool> taken(n_new, false);
  for (std::uint32_t i = 0; i < a.nodes.size(); ++i) {
    const std::string_view path = old_paths.path(i);
    Slot& slot = table[find_slot(path, hash(path))];
    if (slot.next == kNone) continue;
    const std::uint32_t j = slot.next;
    slot.next = next_same[j];
    partner[i] = j;
    taken[j] = true;
  }

  // Rows in OLD's order; the fields only in NEW come right after the shared
  // field that precedes them in NEW (or first, when none does).
  auto show_added_after = [&](std::size_t k) {
    for (; k < b.nodes.size() && !taken[k]; ++k) writer.one_side('+', shown(b, new_paths, k));
  };
  show_added_after(0);
  for (std::uint32_t i = 0; i < a.nodes.size(); ++i) {
    const std::uint32_t j = partner[i];
    if (j == kNone) {
      writer.one_side('-', shown(a, old_paths, i));
      continue;
    }
    if (!same_value(a, i, b, j)) writer.changed(shown(a, old_paths, i), shown(b, new_paths, j));
    show_added_after(std::size_t{j} + 1);
  }
  return writer.rows() == 0 ? kExitOk : kDiffFound;
}

}  // namespace tb::cli
