// tallowbrook-cli find and diff: searching one save and comparing two.
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "sol/field_path.h"
#include "sol/save_diff.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/whitespace.h"

namespace tb::cli {

namespace {

// Exit code of diff when at least one row was written; no rows gives kExitOk, so a script can tell
// the two apart without reading the output.
constexpr int kDiffFound = 1;

// Only text is lowered here, so needle must already be lowercase or it can miss. An empty needle
// is found in every text. The caller's scratch is overwritten on each call, which lets a scan over
// many nodes reuse one buffer.
bool lowered_contains(std::string_view text, std::string_view needle, std::string& scratch) {
  scratch.clear();
  text::append_lower(text, scratch);
  return scratch.find(needle) != std::string::npos;
}

// Formats diff rows as JSON Lines or tab-separated text. Each row is built whole in a string and
// then sent to the stream in one write, and it is counted whichever format is used; cmd_diff takes
// its exit code from that count.
class DiffWriter {
 public:
  DiffWriter(std::ostream& out, bool json) : out_(out), json_(json) {}

  // Writes a change to the save as a whole: label names it in text rows, key in JSON. With quoted
  // false the values go into the JSON bare, so they must already be valid JSON tokens: key "amf"
  // with "0" and "3" gives {"op":"~","amf":{"old":0,"new":3}}.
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

  // Writes a field that only one save has. op goes into the JSON string unescaped, so it has to be
  // a plain character such as '+' or '-'. The text row is op, path, kind and value.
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

  // Both sides share one path, taken from before; the path of after is not written. A text row
  // therefore has six columns: "~", path, old kind, old value, new kind, new value.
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
      append_shown_value(line, after, false);
      line.push_back('\n');
    }
    out_ << line;
  }

  [[nodiscard]] std::uint64_t rows() const { return rows_; }

 private:
  // Text from a save must go through the quoted branch, which escapes it; the bare branch copies
  // it as it stands.
  static void append_value(std::string& line, std::string_view text, bool quoted) {
    if (quoted) {
      sol::append_json_string(text, line);
    } else {
      line.append(text);
    }
  }
  // Held by reference: the stream must outlive the writer.
  std::ostream& out_;
  bool json_;
  std::uint64_t rows_ = 0;
};

}  // namespace

// Searches every node by name, path and shown value, and prints the matches in node order as the
// rows write_row formats.
int cmd_find(Invocation& call) {
  const bool json = call.has("--json");
  auto loaded = load_document(call.positionals[0], call.in);
  if (!loaded) return call.fail(loaded.error());
  const sol::SolDocument& doc = *loaded;
  // The search box's rule: trimmed, lowercased, then found anywhere.
  const std::string needle = text::to_lower(text::trim_white_space(call.positionals[1]));
  std::string scratch;
  std::string path;
  std::uint64_t found = 0;
  // Testing the stream on each pass ends the scan once output has failed, for example on a closed
  // pipe.
  for (sol::NodeIndex i = 0; i < doc.nodes.size() && call.out; ++i) {
    path.clear();
    sol::append_field_path(doc, i, path);
    // The value is searched as it is shown, cut at kDetailTextLimit, so text beyond the cut does
    // not match.
    std::string value = sol::value_text(doc, i, sol::kDetailTextLimit);
    // A quoted name is escaped in its path, so the name is searched on its own too.
    if (!lowered_contains(doc.nodes.name(i), needle, scratch) && !lowered_contains(path, needle, scratch) &&
        !lowered_contains(value, needle, scratch)) {
      continue;
    }
    ++found;
    write_row(call.out, json, FieldText{path, doc.nodes.kind(i), std::move(value),
                                        value_is_cut(doc, i, sol::kDetailTextLimit), sol::reference_target(doc, i)});
  }
  // As grep: 1 when nothing matches, the message on standard error.
  if (found == 0) {
    call.err << "没有匹配的字段\n";
    return kExitFailure;
  }
  return kExitOk;
}

int cmd_diff(Invocation& call) {
  // Loading the first save would read standard input to its end and leave nothing for the second.
  if (call.positionals[0] == kStandardStream && call.positionals[1] == kStandardStream) {
    return call.usage_error("标准输入只能读取一次");
  }
  const bool json = call.has("--json");
  auto old_doc = load_document(call.positionals[0], call.in);
  if (!old_doc) return call.fail(old_doc.error());
  auto new_doc = load_document(call.positionals[1], call.in);
  if (!new_doc) return call.fail(new_doc.error());
  const sol::SolDocument& a = *old_doc;
  const sol::SolDocument& b = *new_doc;
  DiffWriter writer(call.out, json);
  // A node index is valid only in its own document: old_node goes with a, new_node with b. Mixing
  // them would show some other field or read out of range.
  for (const sol::DiffRow& row : sol::diff_saves(a, b)) {
    if (!call.out) break;
    switch (row.subject) {
      case sol::DiffSubject::RootName:
        writer.header("根名称", "root_name", a.root_name, b.root_name, true);
        break;
      case sol::DiffSubject::AmfVersion:
        // Cast to int so that the version is written as a number whatever its underlying type.
        writer.header("AMF 版本", "amf", std::to_string(static_cast<int>(a.amf_version)),
                      std::to_string(static_cast<int>(b.amf_version)), false);
        break;
      case sol::DiffSubject::Field:
        // Which node a row carries depends on its op: both for Changed, new_node for Added,
        // old_node for the rest. Each branch dereferences only those.
        if (row.op == sol::DiffOp::Changed) {
          writer.changed(field_text(a, *row.old_node, sol::kDetailTextLimit),
                         field_text(b, *row.new_node, sol::kDetailTextLimit));
        } else if (row.op == sol::DiffOp::Added) {
          writer.one_side('+', field_text(b, *row.new_node, sol::kDetailTextLimit));
        } else {
          writer.one_side('-', field_text(a, *row.old_node, sol::kDetailTextLimit));
        }
        break;
    }
  }
  return writer.rows() == 0 ? kExitOk : kDiffFound;
}

}  // namespace tb::cli
