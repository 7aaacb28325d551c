// The XML reader: one pass over the text with an explicit stack of open
// elements, so that deep nesting costs memory, never the call stack.
#include "sol/xml_tree.h"

#include <algorithm>

#include "text/utf8.h"

namespace tb::sol {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names: ASCII letters, '_', ':' and every character beyond ASCII start one;
// digits, '-' and '.' may follow.
bool is_name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A character that XML allows (a reference may not name the others).
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class XmlReader {
 public:
  XmlReader(std::string_view text, std::uint64_t max_nodes, std::uint32_t max_depth)
      : s_(text), max_nodes_(max_nodes), max_depth_(max_depth) {}

  std::optional<XmlTree> run() {
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (!text::is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s_.data()), s_.size())) return std::nullopt;
    for (const char c : s_) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return std::nullopt;
    }
    if (s_.starts_with("\xEF\xBB\xBF")) p_ = 3;  // a byte order mark
    if (!misc(true)) return std::nullopt;
    if (!at("<") || !element()) return std::nullopt;
    if (!misc(false) || p_ != s_.size()) return std::nullopt;
    return std::move(tree_);
  }

 private:
  bool at(std::string_view what) const { return s_.substr(p_).starts_with(what); }
  void skip_blanks() {
    while (p_ < s_.size() && is_blank(s_[p_])) ++p_;
  }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(p_); }

  bool add(XmlNode node) {
    if (tree_.nodes.size() >= max_nodes_) return false;
    node.parent = open_.empty() ? kNoXmlNode : open_.back();
    node.subtree_end = static_cast<std::uint32_t>(tree_.nodes.size() + 1);
    tree_.nodes.push_back(std::move(node));
    return true;
  }

  bool name(std::string_view& out) {
    const std::size_t start = p_;
    if (p_ >= s_.size() || !is_name_start(static_cast<unsigned char>(s_[p_]))) return false;
    while (p_ < s_.size() && is_name_char(static_cast<unsigned char>(s_[p_]))) ++p_;
    out = s_.substr(start, p_ - start);
    return true;
  }

  // Comments, processing instructions and blanks around the root element;
  // before it also the one document type declaration.
  bool misc(bool prolog) {
    bool doctype_seen = false;
    for (;;) {
      skip_blanks();
      if (at("<!--")) {
        if (!comment()) return false;
      } else if (at("<?")) {
        if (!processing_instruction()) return false;
      } else if (prolog && !doctype_seen && at("<!DOCTYPE")) {
        if (!doctype()) return false;
        doctype_seen = true;
      } else {
        return true;
      }
    }
  }

  bool comment() {
    const std::size_t start = p_;
    p_ += 4;
    const std::size_t close = s_.find("--", p_);
    if (close == std::string_view::npos || close + 2 >= s_.size() || s_[close + 2] != '>') return false;
    XmlNode n{.kind = XmlKind::Comment};
    n.value = std::string(s_.substr(p_, close - p_));
    n.start = static_cast<std::uint32_t>(start);
    n.value_start = pos();
    n.value_end = static_cast<std::uint32_t>(close);
    p_ = close + 3;
    n.end = pos();
    return add(std::move(n));
  }

  bool processing_instruction() {
    const std::size_t start = p_;
    p_ += 2;
    std::string_view target;
    if (!name(target)) return false;
    // The XML declaration may only open the text.
    const bool declaration = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                             (target[2] | 0x20) == 'l';
    if (declaration && (target != "xml" || start != (s_.starts_with("\xEF\xBB\xBF") ? 3 : 0))) return false;
    const std::size_t close = s_.find("?>", p_);
    if (close == std::string_view::npos) return false;
    if (p_ != close && !is_blank(s_[p_])) return false;
    skip_blanks();
    XmlNode n{.kind = XmlKind::ProcessingInstruction, .name = target};
    const std::size_t data = std::min(p_, close);
    n.value = std::string(s_.substr(data, close - data));
    n.start = static_cast<std::uint32_t>(start);
    n.value_start = static_cast<std::uint32_t>(data);
    n.value_end = static_cast<std::uint32_t>(close);
    p_ = close + 2;
    n.end = pos();
    return add(std::move(n));
  }

  // The declaration is kept whole; one that declares an entity refuses the
  // text, since its references would have to be expanded.
  bool doctype() {
    const std::size_t start = p_;
    p_ += 9;
    bool subset = false;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c == '"' || c == '\'') {
        const std::size_t close = s_.find(c, p_ + 1);
        if (close == std::string_view::npos) return false;
        p_ = close + 1;
      } else if (subset && at("<!--")) {
        const std::size_t close = s_.find("-->", p_ + 4);
        if (close == std::string_view::npos) return false;
        p_ = close + 3;
      } else if (subset && at("<!ENTITY")) {
        return false;
      } else if (c == '[' && !subset) {
        subset = true;
        ++p_;
      } else if (c == ']' && subset) {
        subset = false;
        ++p_;
      } else if (c == '>' && !subset) {
        ++p_;
        XmlNode n{.kind = XmlKind::Doctype};
        n.value = std::string(s_.substr(start, p_ - start));
        n.start = n.value_start = static_cast<std::uint32_t>(start);
        n.end = n.value_end = pos();
        return add(std::move(n));
      } else {
        ++p_;
      }
    }
    return false;
  }

  // Characters up to `stop` with references replaced; in an attribute value
  // blanks become spaces.  Line ends read as one LF (in attributes a space).
  bool characters(std::size_t stop, bool attribute, std::string& out) {
    out.clear();
    while (p_ < stop) {
      const char c = s_[p_];
      if (c == '&') {
        if (!reference(out)) return false;
      } else if (c == '<') {
        return false;
      } else if (c == '\r') {
        out += attribute ? ' ' : '\n';
        ++p_;
        if (p_ < stop && s_[p_] == '\n') ++p_;
      } else if (attribute && (c == '\t' || c == '\n')) {
        out += ' ';
        ++p_;
      } else {
        if (!attribute && c == ']' && s_.substr(p_).starts_with("]]>")) return false;
        out += c;
        ++p_;
      }
    }
    return true;
  }

  bool reference(std::string& out) {
    const std::size_t semicolon = s_.find(';', p_);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view ref = s_.substr(p_ + 1, semicolon - p_ - 1);
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& [entity, c] : kPredefined) {
      if (ref == entity) {
        out += c;
        p_ = semicolon + 1;
        return true;
      }
    }
    if (ref.size() < 2 || ref[0] != '#') return false;
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t code = 0;
    for (const char d : digits) {
      std::uint32_t v = 0;
      if (d >= '0' && d <= '9') {
        v = static_cast<std::uint32_t>(d - '0');
      } else if (hex && d >= 'a' && d <= 'f') {
        v = static_cast<std::uint32_t>(d - 'a' + 10);
      } else if (hex && d >= 'A' && d <= 'F') {
        v = static_cast<std::uint32_t>(d - 'A' + 10);
      } else {
        return false;
      }
      code = code * (hex ? 16 : 10) + v;
    }
    if (!is_xml_char(code)) return false;
    append_utf8(out, code);
    p_ = semicolon + 1;
    return true;
  }

  bool start_tag() {
    if (open_.size() >= max_depth_) return false;
    const std::size_t start = p_;
    ++p_;
    XmlNode element{.kind = XmlKind::Element};
    if (!name(element.name)) return false;
    element.start = static_cast<std::uint32_t>(start);
    const auto index = static_cast<std::uint32_t>(tree_.nodes.size());
    if (!add(std::move(element))) return false;
    open_.push_back(index);
    std::vector<std::string_view> names;
    for (;;) {
      const std::size_t before = p_;
      skip_blanks();
      if (at("/>")) {
        p_ += 2;
        close(index);
        break;
      }
      if (at(">")) {
        ++p_;
        break;
      }
      if (p_ == before) return false;  // attributes are set apart by blanks
      XmlNode attribute{.kind = XmlKind::Attribute};
      attribute.start = pos();
      if (!name(attribute.name)) return false;
      skip_blanks();
      if (!at("=")) return false;
      ++p_;
      skip_blanks();
      if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return false;
      const std::size_t quote = s_.find(s_[p_], p_ + 1);
      if (quote == std::string_view::npos) return false;
      ++p_;
      attribute.value_start = pos();
      attribute.value_end = static_cast<std::uint32_t>(quote);
      if (!characters(quote, true, attribute.value)) return false;
      p_ = quote + 1;
      attribute.end = pos();
      names.push_back(attribute.name);
      if (!add(std::move(attribute))) return false;
    }
    // Each attribute once.
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
  }

  void close(std::uint32_t index) {
    XmlNode& n = tree_.nodes[index];
    n.end = pos();
    n.subtree_end = static_cast<std::uint32_t>(tree_.nodes.size());
    open_.pop_back();
  }

  bool element() {
    if (!start_tag()) return false;
    while (!open_.empty()) {
      if (p_ >= s_.size()) return false;
      if (at("</")) {
        p_ += 2;
        std::string_view end_name;
        if (!name(end_name) || end_name != tree_.nodes[open_.back()].name) return false;
        skip_blanks();
        if (!at(">")) return false;
        ++p_;
        close(open_.back());
      } else if (at("<!--")) {
        if (!comment()) return false;
      } else if (at("<![CDATA[")) {
        const std::size_t start = p_;
        p_ += 9;
        const std::size_t close_at = s_.find("]]>", p_);
        if (close_at == std::string_view::npos) return false;
        XmlNode n{.kind = XmlKind::CData};
        n.value = std::string(s_.substr(p_, close_at - p_));
        n.start = static_cast<std::uint32_t>(start);
        n.value_start = pos();
        n.value_end = static_cast<std::uint32_t>(close_at);
        p_ = close_at + 3;
        n.end = pos();
        if (!add(std::move(n))) return false;
      } else if (at("<?")) {
        if (!processing_instruction()) return false;
      } else if (at("<!")) {
        return false;
      } else if (at("<")) {
        if (!start_tag()) return false;
      } else {
        const std::size_t stop = std::min(s_.find('<', p_), s_.size());
        XmlNode n{.kind = XmlKind::Text};
        n.start = n.value_start = pos();
        if (!characters(stop, false, n.value)) return false;
        n.end = n.value_end = pos();
        if (!add(std::move(n))) return false;
      }
    }
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::uint64_t max_nodes_;
  std::uint32_t max_depth_;
  XmlTree tree_;
  std::vector<std::uint32_t> open_;
};

}  // namespace

std::vector<std::uint32_t> XmlTree::top_level() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < nodes.size(); i = nodes[i].subtree_end) out.push_back(i);
  return out;
}

std::vector<std::uint32_t> XmlTree::children(std::uint32_t node) const {
  std::vector<std::uint32_t> out;
  if (node >= nodes.size()) return out;
  for (std::uint32_t i = node + 1; i < nodes[node].subtree_end; i = nodes[i].subtree_end) out.push_back(i);
  return out;
}

XmlSiblings::XmlSiblings(const XmlTree& tree) {
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const XmlNode& n = tree.nodes[i];
    groups_[Key{n.parent, n.kind, n.name}].push_back(i);
  }
}

std::span<const std::uint32_t> XmlSiblings::named(std::uint32_t parent, XmlKind kind, std::string_view name) const {
  const auto it = groups_.find(Key{parent, kind, name});
  if (it == groups_.end()) return {};
  return it->second;
}

std::size_t XmlSiblings::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(key.name);
  h ^= (static_cast<std::size_t>(key.parent) << 8 | static_cast<std::size_t>(key.kind)) + 0x9e3779b97f4a7c15ULL +
       (h << 6) + (h >> 2);
  return h;
}

std::optional<XmlTree> read_xml(std::string_view text, std::uint64_t max_nodes, std::uint32_t max_depth) {
  return XmlReader(text, max_nodes, max_depth).run();
}

}  // namespace tb::sol
