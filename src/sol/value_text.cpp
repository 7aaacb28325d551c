#include "sol/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::sol {

using detail::PackedNode;

namespace {

constexpr std::string_view kEllipsis = "…";

template <typename Int>
void append_decimal(Int v, std::string& out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

std::string byte_range_text(const SolDocument& doc, ByteRange range, std::uint64_t limit) {
  const std::uint64_t n = range.end >= range.start ? range.end - range.start : 0;
  std::string out;
  if (n > limit) {
    // Described by its length alone: a byte array may be most of a 32 MB save.
    append_decimal(n, out);
    out.append(" 字节");
    return out;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Documents come from the decoder, so the range lies inside the bytes; the
  // clamp only keeps a malformed node from reading past them.
  const std::uint64_t end = std::min<std::uint64_t>(range.end, doc.bytes().size());
  out.reserve(n * 3);
  for (std::uint64_t i = range.start; i < end; ++i) {
    if (i != range.start) out.push_back(' ');
    const std::uint8_t b = doc.bytes()[i];
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

// --- Reading numbers -------------------------------------------------------

enum class NumberClass { Unreadable, Finite, NonFinite };

struct ReadNumber {
  NumberClass cls = NumberClass::Unreadable;
  double value = 0;
  bool special_word = false;  // one of "Infinity", "+Infinity", "-Infinity", "NaN"
};

bool equals_ignoring_ascii_case(std::string_view s, std::string_view lower_word) {
  if (s.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a trimmed text by the editor's number grammar: an optional sign,
// digits with at most one point and at least one digit, an optional exponent;
// or the words inf, infinity and nan in any case with an optional sign.
ReadNumber read_number(std::string_view t) {
  ReadNumber r;
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  const std::string_view body = t.substr(i);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    r.cls = NumberClass::NonFinite;
    r.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    r.special_word = t == "Infinity" || t == "+Infinity" || t == "-Infinity";
    return r;
  }
  if (equals_ignoring_ascii_case(body, "nan")) {
    r.cls = NumberClass::NonFinite;
    r.value = std::numeric_limits<double>::quiet_NaN();
    r.special_word = t == "NaN";
    return r;
  }

  // Mantissa.  The decimal power of its first non-zero digit tells, when the
  // conversion is out of range, whether it overflowed or underflowed.
  const std::size_t mantissa_start = i;
  std::size_t digits = 0;
  bool seen_point = false;
  bool seen_nonzero = false;
  std::int64_t integer_digits_after_lead = 0;
  std::int64_t fraction_position = 0;  // 1 for the first digit after the point
  std::int64_t lead_power = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      if (seen_point) return r;
      seen_point = true;
      if (seen_nonzero) lead_power = integer_digits_after_lead;
      continue;
    }
    if (!is_digit(c)) break;
    ++digits;
    if (seen_point) ++fraction_position;
    if (seen_nonzero) {
      if (!seen_point) ++integer_digits_after_lead;
    } else if (c != '0') {
      seen_nonzero = true;
      if (seen_point) lead_power = -fraction_position;
    }
  }
  if (digits == 0) return r;
  if (seen_nonzero && !seen_point) lead_power = integer_digits_after_lead;

  // Exponent, saturated: anything beyond a few thousand is out of range anyway.
  std::int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      exp_negative = t[i] == '-';
      ++i;
    }
    const std::size_t exp_digits_start = i;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (i == exp_digits_start) return r;
    if (exp_negative) exponent = -exponent;
  }
  if (i != t.size()) return r;

  // from_chars takes no leading '+'; the sign is applied afterwards.
  double magnitude = 0;
  const char* first = t.data() + mantissa_start;
  const char* last = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Rounding to nearest takes a huge magnitude to infinity and a tiny one to zero.
    magnitude = lead_power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return r;  // not expected after the grammar check; refuse rather than guess
  }
  // A value too small for a double is refused as one too large is: only a
  // text that says zero may give zero.
  if (magnitude == 0 && seen_nonzero) return r;
  r.value = negative ? -magnitude : magnitude;
  r.cls = std::isfinite(r.value) ? NumberClass::Finite : NumberClass::NonFinite;
  return r;
}

struct IntegerRange {
  std::int64_t min;
  std::int64_t max;
};

IntegerRange integer_range(ScalarEncoding selector) {
  switch (selector) {
    case ScalarEncoding::Int32:
      return {-2'147'483'648LL, 2'147'483'647LL};
    case ScalarEncoding::UInt32:
      return {0, 4'294'967'295LL};
    default:
      return {-268'435'456LL, 268'435'455LL};
  }
}

std::unexpected<SolError> range_error(IntegerRange range) {
  std::string range_text;
  append_decimal(range.min, range_text);
  range_text.append(" 到 ");
  append_decimal(range.max, range_text);
  return fail(ErrorKind::IntegerRange, std::move(range_text));
}

int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

Result<NewPayload> parse_bytes(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail(ErrorKind::BadHex);
  Bytes out;
  int high = -1;  // the pending first digit of a pair
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = text::next_code_point(text, i);
    if (text::is_white_space(c)) continue;
    const int v = hex_digit_value(c);
    if (v < 0) return fail(ErrorKind::BadHex);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return fail(ErrorKind::BadHex);
  return NewPayload(std::move(out));
}

}  // namespace

std::string format_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // The scientific form gives the shortest round-trip digits d.ddd and the
  // decimal exponent; they are then laid out positionally.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<std::size_t>(end - buf));
  std::string digits;
  std::size_t i = 0;
  std::string out;
  if (s[i] == '-') {
    out.push_back('-');
    ++i;
  }
  for (; i < s.size() && s[i] != 'e'; ++i) {
    if (s[i] != '.') digits.push_back(s[i]);
  }
  int exponent = 0;
  if (i < s.size()) {
    ++i;  // 'e'
    const char* first = s.data() + i;
    if (*first == '+') ++first;
    std::from_chars(first, s.data() + s.size(), exponent);
  }
  // The value is 0.digits times 10^point.
  const long point = static_cast<long>(exponent) + 1;
  const long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string cut_text(std::string_view text, std::uint64_t limit) {
  if (limit == 0 || limit >= text.size()) {
    // A text of at most `limit` bytes has at most `limit` code points.
    return std::string(text);
  }
  // Stops after `limit` code points, so a huge text costs only its prefix.
  const std::size_t cut = text::offset_after_code_points(text, static_cast<std::size_t>(limit));
  if (cut >= text.size()) return std::string(text);
  std::string out;
  out.reserve(cut + kEllipsis.size());
  out.append(text.substr(0, cut));
  out.append(kEllipsis);
  return out;
}

std::string value_text(const SolDocument& doc, NodeIndex index, std::uint64_t limit) {
  if (index >= doc.nodes().size()) return {};
  const PackedNode& node = doc.nodes().packed(index);
  struct Visitor {
    const SolDocument& doc;
    const PackedNode& node;
    std::uint64_t limit;
    std::string operator()(const Amf0Reference& r) const {
      std::string out = "引用 #";
      append_decimal(r.index, out);
      return out;
    }
    std::string operator()(const Amf3Reference& r) const {
      std::string out = "引用 #";
      append_decimal(r.index, out);
      return out;
    }
    std::string operator()(const NoPayload&) const {
      if ((node.bits & PackedNode::kHasChildren) == 0) return {};
      std::string out;
      append_decimal(node.children_count(), out);
      out.append(" 项");
      return out;
    }
    std::string operator()(double d) const { return format_double(d); }
    std::string operator()(std::int64_t i) const {
      std::string out;
      append_decimal(i, out);
      return out;
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::string_view s) const { return cut_text(s, limit); }
    std::string operator()(const ByteRange& r) const { return byte_range_text(doc, r, limit); }
  };
  return std::visit(Visitor{doc, node, limit}, doc.nodes().payload(index));
}

Result<NewPayload> parse_value_text(ValueKind kind, std::string_view text, ScalarEncoding selector) {
  switch (kind) {
    case ValueKind::String:
    case ValueKind::Xml:
      // Taken exactly as typed: spaces and line breaks are part of the value.
      return NewPayload(std::string(text));
    case ValueKind::ByteArray:
      return parse_bytes(text);
    case ValueKind::Number:
    case ValueKind::Integer:
    case ValueKind::Date:
    case ValueKind::Boolean:
      break;
    default:
      return NewPayload(NoPayload{});
  }

  // Trimming walks code points, so it needs valid UTF-8; text that is not
  // valid UTF-8 cannot be a number or a boolean anyway.
  const bool valid = text::is_valid_utf8(text);
  const std::string_view t = valid ? text::trim_white_space(text) : std::string_view{};

  if (kind == ValueKind::Boolean) {
    if (valid && t == "true") return NewPayload(true);
    if (valid && t == "false") return NewPayload(false);
    return fail(ErrorKind::BadBoolean);
  }

  const ReadNumber n = valid ? read_number(t) : ReadNumber{};
  if (n.cls == NumberClass::Unreadable) return fail(ErrorKind::BadNumber);
  if (n.cls == NumberClass::NonFinite && !n.special_word) return fail(ErrorKind::BadNumber);

  switch (kind) {
    case ValueKind::Number:
      return NewPayload(n.value);
    case ValueKind::Date:
      if (n.cls == NumberClass::NonFinite) return fail(ErrorKind::BadTimestamp);
      return NewPayload(n.value);
    default: {  // Integer
      const IntegerRange range = integer_range(selector);
      // Every bound is exactly representable as a double, so the comparison
      // is exact; NaN fails every comparison and lands in the message too.
      if (!(n.value >= static_cast<double>(range.min) && n.value <= static_cast<double>(range.max)) ||
          std::trunc(n.value) != n.value) {
        return range_error(range);
      }
      return NewPayload(static_cast<std::int64_t>(n.value));
    }
  }
}

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // keep the '\n'
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace tb::sol
