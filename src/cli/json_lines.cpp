#include "cli/json_lines.h"

#include "sol/field_path.h"

namespace tb::cli {

namespace {

class RecordParser {
 public:
  RecordParser(std::string_view s, std::size_t max_members) : s_(s), max_members_(max_members) {}

  std::expected<JsonRecord, JsonLineError> parse() {
    JsonRecord record;
    skip_space();
    if (!take('{')) return fail(JsonLineKind::NotObject);
    skip_space();
    if (!take('}')) {
      for (;;) {
        skip_space();
        const std::size_t name_at = i_;
        if (record.size() == max_members_) {
          return fail(JsonLineKind::TooManyMembers, std::to_string(max_members_));
        }
        auto name = string_literal();
        if (!name) return std::unexpected(name.error());
        for (const auto& member : record) {
          if (member.first != *name) continue;
          i_ = name_at;
          return fail(JsonLineKind::RepeatedMember, *name);
        }
        skip_space();
        if (!take(':')) return fail(JsonLineKind::NoColon);
        skip_space();
        auto value = scalar();
        if (!value) return std::unexpected(value.error());
        record.emplace_back(std::move(*name), std::move(*value));
        skip_space();
        if (take(',')) continue;
        if (take('}')) break;
        return fail(JsonLineKind::NoComma);
      }
    }
    skip_space();
    if (i_ != s_.size()) return fail(JsonLineKind::TrailingContent);
    return record;
  }

 private:
  std::unexpected<JsonLineError> fail(JsonLineKind kind, std::string detail = {}) const {
    return std::unexpected(json_syntax_error(kind, i_, std::move(detail)));
  }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool take_word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  std::expected<std::string, JsonLineError> string_literal() {
    if (i_ >= s_.size() || s_[i_] != '"') return fail(JsonLineKind::NotString);
    std::size_t end = i_ + 1;
    while (end < s_.size() && s_[end] != '"') end += s_[end] == '\\' ? 2 : 1;
    if (end >= s_.size()) return fail(JsonLineKind::UnendedString);
    auto decoded = sol::decode_json_string(s_.substr(i_, end + 1 - i_));
    if (!decoded) return fail(JsonLineKind::BadEscape);
    i_ = end + 1;
    return std::move(*decoded);
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    return i_ > start;
  }

  std::expected<JsonScalar, JsonLineError> scalar() {
    if (i_ >= s_.size()) return fail(JsonLineKind::NoValue);
    const char c = s_[i_];
    if (c == '"') {
      auto text = string_literal();
      if (!text) return std::unexpected(text.error());
      return JsonScalar{JsonScalar::Type::String, std::move(*text)};
    }
    if (take_word("true")) return JsonScalar{JsonScalar::Type::Boolean, "true"};
    if (take_word("false")) return JsonScalar{JsonScalar::Type::Boolean, "false"};
    if (take_word("null")) return JsonScalar{JsonScalar::Type::Null, ""};
    if (c == '[') return strings();
    if (c == '{') return fail(JsonLineKind::NestedValue);
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = i_;
    take('-');
    if (take('0')) {
      if (i_ < s_.size() && is_digit(s_[i_])) return fail(JsonLineKind::LeadingZero);
    } else if (!digits()) {
      return fail(JsonLineKind::UnknownValue);
    }
    if (take('.') && !digits()) return fail(JsonLineKind::NoFraction);
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return fail(JsonLineKind::NoExponent);
    }
    return JsonScalar{JsonScalar::Type::Number, std::string(s_.substr(start, i_ - start))};
  }

  // An array of strings; any other array is refused where it starts.
  std::expected<JsonScalar, JsonLineError> strings() {
    const std::size_t start = i_;
    const auto refused = [&] {
      i_ = start;
      return fail(JsonLineKind::NestedValue);
    };
    JsonScalar out{JsonScalar::Type::Strings, ""};
    ++i_;
    skip_space();
    if (take(']')) return out;
    for (;;) {
      skip_space();
      if (i_ >= s_.size() || s_[i_] != '"') return refused();
      auto item = string_literal();
      if (!item) return std::unexpected(item.error());
      out.items.push_back(std::move(*item));
      skip_space();
      if (take(',')) continue;
      if (take(']')) return out;
      return refused();
    }
  }

  std::string_view s_;
  std::size_t max_members_;
  std::size_t i_ = 0;
};

}  // namespace

std::expected<JsonRecord, JsonLineError> parse_json_record(std::string_view line, std::size_t max_members) {
  return RecordParser(line, max_members).parse();
}

}  // namespace tb::cli
