// tallowbrook-cli find and diff: searching one save and comparing two.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <set>
#include <vector>

#include "cli/commands.h"
#include "cli/json_lines.h"
#include "sol/value_search.h"
#include "sol/field_path.h"
#include "sol/nested_diff.h"
#include "sol/nested_path.h"
#include "sol/printed_path.h"
#include "sol/save_diff.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/whitespace.h"

namespace tb::cli {

namespace {

// Exit status of cmd_diff when at least one row was written; saves without a difference give
// kExitOk.
constexpr int kDiffFound = 1;

// Only text is lowercased here, so the caller must pass a needle that is already lowercase. An
// empty needle is found in every text. The caller lends scratch so that a loop over many fields
// reuses one buffer; its old content is lost.
bool lowered_contains(std::string_view text, std::string_view needle, std::string& scratch) {
  scratch.clear();
  text::append_lower(text, scratch);
  return scratch.find(needle) != std::string::npos;
}

// Writes the rows of diff, as JSON lines or tab-separated columns. Each method builds its whole
// row in one string before the stream sees it, and counts the row first, so cmd_diff can take its
// exit status from rows().
class DiffWriter {
 public:
  DiffWriter(std::ostream& out, bool json) : out_(out), json_(json) {}

  // Writes a difference that belongs to the save as a whole and not to a field. The label serves
  // the text form and key the JSON form, and quoted matters only to JSON: key "amf" with 0 and 3,
  // unquoted, gives {"op":"~","amf":{"old":0,"new":3}}.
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
      // Escaped, because a tab or line feed inside a root name would otherwise add a column or
      // split the row.
      append_terminal_text(line, old_text, false);
      line.push_back('\t');
      append_terminal_text(line, new_text, false);
      line.push_back('\n');
    }
    out_ << line;
  }

  // Writes a field that only one of the saves has. The op goes into the JSON string unescaped, so
  // it must be a character that needs no escape, as the '+' and '-' of the callers are.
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

  // The path is taken from before alone, in both forms, so the path of after is not shown. A text
  // row has six columns: ~, path, old type, old value, new type, new value.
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
      line.append(sol::shown_type(after));
      line.push_back('\t');
      append_shown_value(line, after, false);
      line.push_back('\n');
    }
    out_ << line;
  }

  [[nodiscard]] std::uint64_t rows() const { return rows_; }

 private:
  // Unquoted text goes into the JSON line unchanged, so it must already be a valid JSON value,
  // such as the digits std::to_string gives.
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

}  // namespace

namespace {

constexpr std::string_view kNoMatch = "没有匹配的字段\n";

// The plain search: the search box's rule, trimmed, lowercased, then found
// anywhere in a field's name, path or value text.
int find_text(Invocation& call, const sol::SolDocument& doc, bool json) {
  // lowered_contains expects a lowercase needle. An argument of nothing but white space is trimmed
  // to an empty needle, which matches every field.
  const std::string needle = text::to_lower(text::trim_white_space(call.positionals[1]));
  std::string scratch;
  std::string path;
  std::uint64_t found = 0;
  std::optional<sol::PrintedPaths> printed;
  if (!json) printed.emplace(doc);
  // What byte arrays and XML values hold follows each of them, matched by
  // path and value.
  const sol::InnerValues nested = sol::read_nested(doc);
  // A cursor into nested that only moves forward. It relies on the entries being in ascending node
  // order: an entry whose node the loop has already passed would never match again and would hold
  // back all those after it.
  std::size_t next_nested = 0;
  std::vector<FieldText> rows;
  // Testing the stream ends the search once output fails, for instance when the reader of a pipe
  // has gone.
  for (sol::NodeIndex i = 0; i < doc.nodes().size() && call.out; ++i) {
    path.clear();
    sol::append_field_path(doc, i, path);
    // The same limit goes to value_text here and to value_is_cut below, so the row's cut mark
    // refers to the very text that was searched and shown.
    std::string value = sol::value_text(doc, i, sol::kDetailTextLimit);
    // A quoted name is escaped in its path, so the name is searched on its own too.
    if (lowered_contains(doc.nodes().name(i), needle, scratch) || lowered_contains(path, needle, scratch) ||
        lowered_contains(value, needle, scratch)) {
      ++found;
      // The path is replaced only after the match, so the text and JSON forms find the same fields
      // even where their paths are written differently.
      if (printed) path = printed->path(i);
      write_row(call.out, json, FieldText{path, doc.nodes().kind(i), std::move(value),
                                          value_is_cut(doc, i, sol::kDetailTextLimit), sol::reference_target(doc, i)});
    }
    // Reached whether or not the holding field matched: a value inside can match on its own. The
    // cursor moves on even if none of the rows match.
    if (next_nested < nested.size() && nested[next_nested].first == i) {
      rows.clear();
      sol::append_nested_rows(doc, i, *nested[next_nested].second, sol::kDetailTextLimit, rows);
      ++next_nested;
      for (const FieldText& row : rows) {
        if (!call.out) break;
        if (!lowered_contains(row.path, needle, scratch) && !lowered_contains(row.value, needle, scratch)) continue;
        ++found;
        write_row(call.out, json, row);
      }
    }
  }
  // As grep: 1 when nothing matches, the message on standard error.
  if (found == 0) {
    call.err << kNoMatch;
    return kExitFailure;
  }
  return kExitOk;
}

// The fields found and the values inside byte arrays and XML values found.
struct FoundValues {
  sol::SearchResults fields;
  sol::NestedSearchResults nested;
};

// Merges two lists, the fields found and the nested values found, into one output in the order of
// the save. Both must come sorted by node for this. Used for first searches and for narrowed
// results alike.
int write_results(Invocation& call, const sol::SolDocument& doc, const FoundValues& found, bool json) {
  const sol::SearchResults& results = found.fields;
  std::optional<sol::PrintedPaths> printed;
  if (!json) printed.emplace(doc);
  // Values inside follow the field that holds them, as in find TEXT.
  std::size_t next_nested = 0;
  // Writes the waiting nested hits whose holder comes before node, or all that are left for
  // nullopt. With fields found at nodes 2 and 7 and nested hits held by 2 and 5, nothing is
  // written before 2, since 2 < 2 is false; both are written before 7, so the values inside node 2
  // come right after its own row.
  const auto nested_before = [&](std::optional<sol::NodeIndex> node) {
    const auto& nested = found.nested.hits;
    for (; next_nested < nested.size() && call.out && (!node || nested[next_nested].holder < *node); ++next_nested) {
      write_row(call.out, json, nested[next_nested].row);
    }
  };
  for (const sol::SearchResult& hit : results.hits) {
    nested_before(hit.node);
    // The nested rows just written may have made the stream fail.
    if (!call.out) break;
    if (!json) {
      FieldText field = field_text(doc, hit.node, sol::kDetailTextLimit);
      field.path = printed->path(hit.node);
      write_row(call.out, json, field);
      continue;
    }
    // The first field of a path gets a plain row; read_results takes a row without an occurrence
    // and leaves the result's default in place.
    if (hit.occurrence == 0) {
      write_row(call.out, json, field_text(doc, hit.node, sol::kDetailTextLimit));
      continue;
    }
    // A later field of a path that several share says which it is, so that
    // --among finds it again rather than the first.
    std::string line;
    sol::append_json_row(line, field_text(doc, hit.node, sol::kDetailTextLimit));
    // Takes off the closing brace so that one more member fits into the finished object: for
    // occurrence 2 the row then ends in ,"occurrence":2} and the line feed that write_row would
    // have added.
    line.pop_back();
    line += ",\"occurrence\":" + std::to_string(hit.occurrence) + "}\n";
    call.out << line;
  }
  // Nested hits held by the last field found, or by a later one, are still waiting here; if no
  // field was found, that is all of them.
  nested_before(std::nullopt);
  if (results.hits.empty() && found.nested.hits.empty()) {
    call.err << kNoMatch;
    return kExitFailure;
  }
  return kExitOk;
}

// A recorded number: the value text as find wrote it ("150", "-0.5", "NaN", "Infinity").
std::optional<double> recorded_number(std::string_view text) {
  // These three spellings are compared exactly, case included, before the general number parser
  // sees the text. An empty result means the text is no number, which read_results refuses for a
  // numeric kind.
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return sol::parse_search_number(text);
}

// Finds a member by a linear search and returns the first of that name, or null. The pointer leads
// into record and is good only as long as record lives.
const JsonScalar* member(const JsonRecord& record, std::string_view name) {
  for (const auto& [key, value] : record) {
    if (key == name) return &value;
  }
  return nullptr;
}

// An occurrence as find writes it: digits, no sign, within 32 bits.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  // Ten digits are enough for the largest 32-bit value, 4294967295, and the largest ten-digit
  // number, 9999999999, still fits n, so the loop cannot overflow. 4294967296 passes this test and
  // is refused by the range check after the loop.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The rows of a find --json output as results: each row's path, value and
// occurrence of the path.
std::expected<FoundValues, JsonLineError> read_results(std::string_view content) {
  FoundValues found;
  sol::SearchResults& results = found.fields;
  // Fields already taken, by path key and occurrence, and below them nested values by path. The
  // first row of a repeated field or value wins, and results keep the order of the file.
  std::set<std::pair<std::uint64_t, std::uint32_t>> seen;
  std::set<std::string, std::less<>> seen_nested;
  std::uint64_t line_number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // The last line may lack a line feed. The case is needed because npos + 1 wraps to 0, and
    // substr(0) would hand back the same content forever.
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    // Counted before blank lines are skipped, so the number in an error is the line's place in the
    // file.
    ++line_number;
    // Accepts files whose lines end in CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    auto refuse = [&](JsonLineError error) { return std::unexpected(on_line(std::move(error), line_number)); };
    auto record = parse_json_record(line, 16);
    if (!record) return refuse(std::move(record.error()));
    const JsonScalar* path = member(*record, "path");
    const JsonScalar* kind = member(*record, "kind");
    const JsonScalar* value = member(*record, "value");
    // All three members must be there as JSON strings, numbers included: a row with "value":150 is
    // refused, one with "value":"150" is taken.
    if (path == nullptr || kind == nullptr || value == nullptr || path->type != JsonScalar::Type::String ||
        kind->type != JsonScalar::Type::String || value->type != JsonScalar::Type::String) {
      return refuse(JsonLineError(JsonLineKind::NotFoundRow));
    }
    // Checked only after the path in both branches below, so a row with a bad path and an unknown
    // kind is refused for its path.
    const auto parsed_kind = parse_kind(kind->text);
    // A value inside a byte array or an XML value: found again by its nested path.
    if (sol::is_nested_path(path->text)) {
      if (!sol::parse_nested_path(path->text)) return refuse(JsonLineError(JsonLineKind::BadFoundPath));
      if (!parsed_kind) return refuse(JsonLineError(JsonLineKind::UnknownFoundKind, kind->text));
      const JsonScalar* cut = member(*record, "cut");
      sol::NestedSearchResult hit;
      hit.path = path->text;
      // A row without a cut member counts as showing its whole value.
      hit.value = sol::seen_row_value(*parsed_kind, value->text, cut != nullptr && cut->text == "true");
      if ((*parsed_kind == sol::ValueKind::Number || *parsed_kind == sol::ValueKind::Integer) && !hit.value.number) {
        return refuse(JsonLineError(JsonLineKind::FoundValueNotNumber));
      }
      // The set takes a copy of the path before hit is moved into the results.
      if (seen_nested.insert(hit.path).second) found.nested.hits.push_back(std::move(hit));
      continue;
    }
    const auto key = sol::path_key_of_text(path->text);
    if (!key) return refuse(JsonLineError(JsonLineKind::BadFoundPath));
    if (!parsed_kind) return refuse(JsonLineError(JsonLineKind::UnknownFoundKind, kind->text));
    sol::SearchResult hit;
    hit.key = *key;
    // The occurrence of the path among the save's fields (find writes it for
    // all but the first); the same field listed twice is one result.
    if (const JsonScalar* occurrence = member(*record, "occurrence")) {
      // The occurrence must be a JSON number and pass whole_number, so "1" in quotes, -1 and 1.5
      // are all refused.
      const auto n = occurrence->type == JsonScalar::Type::Number ? whole_number(occurrence->text) : std::nullopt;
      if (!n) return refuse(JsonLineError(JsonLineKind::BadOccurrence));
      hit.occurrence = *n;
    }
    hit.value.kind = *parsed_kind;
    // A numeric kind keeps only its number and must have one. Other kinds keep their text, and a
    // string also gets a number if its text reads as one: "150" has both, "abc" only the text, and
    // neither is refused.
    if (*parsed_kind == sol::ValueKind::Number || *parsed_kind == sol::ValueKind::Integer) {
      hit.value.number = recorded_number(value->text);
      if (!hit.value.number) return refuse(JsonLineError(JsonLineKind::FoundValueNotNumber));
    } else {
      if (*parsed_kind == sol::ValueKind::String) hit.value.number = sol::parse_search_number(value->text);
      hit.value.text = value->text;
    }
    if (!seen.insert({hit.key, hit.occurrence}).second) continue;
    results.hits.push_back(std::move(hit));
  }
  return found;
}

}  // namespace

// Options are checked as a whole before anything is read. Then there are three ways on: without a
// test or earlier results the plain text search, with a test alone a first search, and with
// --among a narrowing of the earlier results. The last two end in write_results.
int cmd_find(Invocation& call) {
  const bool json = call.has("--json");
  const std::string* equals = call.value("--equals");
  const std::string* between = call.value("--between");
  const std::string* among = call.value("--among");
  struct Flag {
    std::string_view option;
    sol::Narrowing how;
  };
  static constexpr Flag kFlags[] = {{"--increased", sol::Narrowing::Increased},
                                    {"--decreased", sol::Narrowing::Decreased},
                                    {"--changed", sol::Narrowing::Changed},
                                    {"--unchanged", sol::Narrowing::Unchanged}};
  std::optional<sol::Narrowing> narrowing;
  std::string_view flag;
  // At most one comparison is allowed. The first one seen is kept in flag so that the refusal can
  // name both, and so that later messages name the option the user typed.
  for (const Flag& f : kFlags) {
    if (!call.has(f.option)) continue;
    if (narrowing) return call.usage_error(UsageError::of(UsageKind::ExclusiveOptions, {flag, f.option}));
    narrowing = f.how;
    flag = f.option;
  }
  // The first positional is the save; the second, if present, is the text to find or the B of
  // --between.
  const bool has_text = call.positionals.size() == 2;
  // --between takes A as its value and B as the argument after it.
  if (between != nullptr) {
    // This branch does not look at --among, so a range may also narrow earlier results. The same
    // goes for --equals below.
    if (equals != nullptr) {
      return call.usage_error(UsageError::of(UsageKind::ExclusiveOptions, {"--equals", "--between"}));
    }
    if (narrowing) return call.usage_error(UsageError::of(UsageKind::ExclusiveOptions, {"--between", flag}));
    if (!has_text) return call.usage_error(UsageKind::BetweenNeedsTwo);
  } else if (equals != nullptr || narrowing) {
    if (has_text) {
      return call.usage_error(UsageKind::TextWithOption, std::string(equals != nullptr ? "--equals" : flag));
    }
    if (equals != nullptr && narrowing) {
      return call.usage_error(UsageError::of(UsageKind::ExclusiveOptions, {"--equals", flag}));
    }
    // Increased, decreased, changed and unchanged are relative to a recorded value, which only
    // earlier results supply.
    if (narrowing && among == nullptr) return call.usage_error(UsageKind::OptionNeedsAmong, std::string(flag));
  } else if (among != nullptr) {
    if (has_text) return call.usage_error(UsageKind::TextWithOption, "--among");
    return call.usage_error(UsageKind::AmongNeedsChange);
  } else if (!has_text) {
    return call.usage_error(UsageKind::FindArguments);
  }
  // Standard input can be read to its end once; the second reader would find it empty.
  if (among != nullptr && *among == kStandardStream && call.positionals[0] == kStandardStream) {
    return call.usage_error(UsageKind::StandardInputTwice);
  }

  // Built before any file is opened, so a bad value is reported as a usage error even if the save
  // cannot be read.
  std::optional<sol::ValueTest> test;
  if (between != nullptr) {
    auto t = sol::between_test(*between, call.positionals[1]);
    if (!t) return call.usage_error(UsageKind::BadTestValue, t.error().message);
    test = std::move(*t);
  } else if (equals != nullptr) {
    auto t = sol::equals_test(*equals);
    if (!t) return call.usage_error(UsageKind::BadTestValue, t.error().message);
    test = std::move(*t);
  }

  // The previous results first: a mistake in them is found before the save is read.
  std::optional<FoundValues> previous;
  if (among != nullptr) {
    auto content = read_input(*among, call.in, kMaxInputFileSize);
    if (!content) {
      return call.fail(content.error() == InputProblem::TooLarge ? "结果文件超过 256 MB 上限：" + shown_name(*among)
                                                                : "无法读取结果文件：" + shown_name(*among));
    }
    auto results = read_results(*content);
    if (!results) return call.fail_in(*among, results.error().message);
    previous = std::move(*results);
  }

  auto loaded = load_document(call.positionals[0], call.in);
  if (!loaded) return call.fail(loaded.error().message);
  const sol::SolDocument& doc = *loaded;
  // The option checks above leave this case only with a second positional present, which find_text
  // reads without testing.
  if (!test && !previous) return find_text(call, doc, json);
  if (!previous) return write_results(call, doc, {sol::first_search(doc, *test), sol::search_nested(doc, *test)}, json);

  // With earlier results there is either a comparison flag or a test, never both. Without a flag
  // the mode is Equals, and tested points to the --equals or --between test; with a flag tested is
  // null.
  const sol::Narrowing how = narrowing.value_or(sol::Narrowing::Equals);
  const sol::ValueTest* tested = test ? &*test : nullptr;
  const FoundValues kept{sol::narrow(previous->fields, doc, how, tested),
                         sol::narrow_nested(previous->nested, doc, how, tested)};
  // Goes to standard error, so that standard output holds nothing but rows and can serve as the
  // next --among file. It does not change the exit status.
  if (const std::uint64_t vanished = kept.fields.vanished + kept.nested.vanished; vanished > 0) {
    call.err << shown_name(*among) << "：" << vanished << " 个字段已不在存档中\n";
  }
  return write_results(call, doc, kept, json);
}

// A byte array or XML value that changed and holds nested content on both
// sides: the nested rows that differ.  False (and nothing written) when no
// nested row differs.
bool write_nested_changes(DiffWriter& writer, const sol::SolDocument& a, sol::NodeIndex old_node,
                          const sol::Inner& old_inner, const sol::SolDocument& b, sol::NodeIndex new_node,
                          const sol::Inner& new_inner) {
  const std::vector<sol::NestedChange> changes =
      sol::diff_nested(a, old_node, old_inner, b, new_node, new_inner, sol::kDetailTextLimit);
  // The op decides which rows may be dereferenced: a changed entry must have both, a removed one
  // its old row, and anything else its new row.
  for (const sol::NestedChange& c : changes) {
    if (c.op == sol::DiffOp::Changed) {
      writer.changed(*c.old_row, *c.new_row);
    } else if (c.op == sol::DiffOp::Removed) {
      writer.one_side('-', *c.old_row);
    } else {
      writer.one_side('+', *c.new_row);
    }
  }
  // False tells cmd_diff to write the holding field itself, so that its change is not lost.
  return !changes.empty();
}

// The first positional is the old save, the second the new one. Both are loaded in full before any
// row is written, so a save that fails to load leaves no partial output.
int cmd_diff(Invocation& call) {
  if (call.positionals[0] == kStandardStream && call.positionals[1] == kStandardStream) {
    return call.usage_error(UsageKind::StandardInputTwice);
  }
  const bool json = call.has("--json");
  auto old_doc = load_document(call.positionals[0], call.in);
  if (!old_doc) return call.fail(old_doc.error().message);
  auto new_doc = load_document(call.positionals[1], call.in);
  if (!new_doc) return call.fail(new_doc.error().message);
  const sol::SolDocument& a = *old_doc;
  const sol::SolDocument& b = *new_doc;
  DiffWriter writer(call.out, json);
  std::optional<sol::PrintedPaths> printed_a;
  std::optional<sol::PrintedPaths> printed_b;
  if (!json) {
    printed_a.emplace(a);
    printed_b.emplace(b);
  }
  // A field of either save as its row shows it.
  const auto row_of = [&](const sol::SolDocument& doc, const std::optional<sol::PrintedPaths>& printed,
                          sol::NodeIndex node) {
    // Printed paths exist only for text output; in JSON the field keeps the path that field_text
    // gave it. The paths passed in must belong to the same save as doc, since node indexes differ
    // between saves.
    FieldText field = field_text(doc, node, sol::kDetailTextLimit);
    if (printed) field.path = printed->path(node);
    return field;
  };
  // What byte arrays and XML values hold, read when one of them changed.
  std::optional<sol::InnerValues> old_nested;
  std::optional<sol::InnerValues> new_nested;
  for (const sol::DiffRow& row : sol::diff_saves(a, b)) {
    if (!call.out) break;
    switch (row.subject) {
      case sol::DiffSubject::RootName:
        writer.header("根名称", "root_name", a.root_name(), b.root_name(), true);
        break;
      case sol::DiffSubject::AmfVersion:
        writer.header("AMF 版本", "amf", std::to_string(static_cast<int>(a.amf_version())),
                      std::to_string(static_cast<int>(b.amf_version())), false);
        break;
      case sol::DiffSubject::Field:
        // Both nodes are dereferenced below, so this must hold only for rows that have an old and
        // a new node.
        if (sol::may_hold_nested_changes(a, b, row)) {
          // Each save's nested content is read at most once, at the first row that needs it, and
          // reused by later rows. A diff without such a row never pays for it.
          if (!old_nested) old_nested = sol::read_nested(a);
          if (!new_nested) new_nested = sol::read_nested(b);
          const sol::Inner* before = inner_at(*old_nested, *row.old_node);
          const sol::Inner* after = inner_at(*new_nested, *row.new_node);
          // The nested rows stand in for the field's own row only if both sides have inner content
          // and at least one nested row was written. Otherwise control goes on to the plain row
          // below. The break leaves the switch, not the loop.
          if (before != nullptr && after != nullptr &&
              write_nested_changes(writer, a, *row.old_node, *before, b, *row.new_node, *after)) {
            break;
          }
        }
        // An op other than Changed or Added is written as removed, from the old save.
        if (row.op == sol::DiffOp::Changed) {
          writer.changed(row_of(a, printed_a, *row.old_node), row_of(b, printed_b, *row.new_node));
        } else if (row.op == sol::DiffOp::Added) {
          writer.one_side('+', row_of(b, printed_b, *row.new_node));
        } else {
          writer.one_side('-', row_of(a, printed_a, *row.old_node));
        }
        break;
    }
  }
  // Rows for the root name and the AMF version count too, so saves with equal fields but another
  // root name still give 1.
  return writer.rows() == 0 ? kExitOk : kDiffFound;
}

}  // namespace tb::cli
