#include "sol/document.h"

#include <array>
#include <charconv>
#include <memory>

namespace tb::sol {

SolError SolError::at(std::string_view text, std::uint64_t position) {
  char digits[17];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, position, 16);
  std::string out;
  out.reserve(text.size() + 32);
  out.append(text);
  out.append("（位置 0x");
  for (char* p = digits; p != end; ++p) {
    out.push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  out.append("）");
  return SolError(std::move(out));
}

namespace {
constexpr std::array<std::string_view, kValueKindCount> kDisplayNames = {
    "数字", "整数", "布尔值", "字符串", "日期", "XML", "字节数组", "null",
    "undefined", "对象", "数组", "向量", "字典", "键值对", "引用", "保留类型"};
constexpr std::array<std::string_view, kValueKindCount> kKindNames = {
    "Number", "Integer", "Boolean", "String", "Date", "Xml", "ByteArray", "Null",
    "Undefined", "Object", "Array", "Vector", "Dictionary", "KeyValuePair", "Reference",
    "Reserved"};

// All decimal texts 0 .. kMaxContainerCount-1, back to back, with their offsets.
struct IndexNames {
  std::string text;
  std::vector<std::uint32_t> offsets;  // offsets[i] .. offsets[i+1]
  IndexNames() {
    offsets.reserve(kMaxContainerCount + 1);
    text.reserve(1'300'000);
    char buf[16];
    for (std::uint64_t i = 0; i < kMaxContainerCount; ++i) {
      offsets.push_back(static_cast<std::uint32_t>(text.size()));
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
      text.append(buf, end);
    }
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
  }
};
}  // namespace

std::string_view display_name(ValueKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kDisplayNames.size() ? kDisplayNames[i] : std::string_view{};
}

std::string_view kind_name(ValueKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view{};
}

std::string_view index_name(std::uint64_t i) {
  static const IndexNames names;
  if (i >= kMaxContainerCount) return {};
  return std::string_view(names.text).substr(names.offsets[i], names.offsets[i + 1] - names.offsets[i]);
}

}  // namespace tb::sol
