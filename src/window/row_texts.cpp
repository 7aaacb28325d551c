#include "window/row_texts.h"

#include <algorithm>
#include <span>
#include <variant>

#include "sol/field_path.h"
#include "sol/field_text.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "text/utf8.h"
#include "window/browser.h"
#include "window/detail_panel.h"

namespace tb::window {

namespace {

constexpr std::string_view kReferrersHead = "此对象共有 ";
constexpr std::string_view kReferrersTail = " 处引用：";
constexpr std::string_view kReferenceHead = "引用 → ";
constexpr std::string_view kHoldsHead = "内含：";
constexpr std::string_view kMore = "…";

std::string referrers_tip(const sol::SolDocument& doc, std::span<const sol::NodeRef> referrers) {
  std::string tip(kReferrersHead);
  tip.append(std::to_string(referrers.size()));
  tip.append(kReferrersTail);
  for (std::size_t i = 0; i < referrers.size() && i < kTipReferrers; ++i) {
    tip.push_back('\n');
    tip.append(path_cell(doc, referrers[i]));
  }
  if (referrers.size() > kTipReferrers) {
    tip.push_back('\n');
    tip.append(kMore);
  }
  return tip;
}

// The value text when the cell cannot show it: as much as a tip shows, with
// its line breaks.  Empty when the cell shows it whole, or when the tip would
// say no more than the cell ("{n} 字节" of a long byte array).
std::string value_tip(const sol::SolDocument& doc, NodeIndex node) {
  // The cell is the list's value text on one line, cut to as many code
  // points as the list's limit: a byte array's hex text is three times as
  // long as its bytes, so it is cut before value_text describes it.
  const bool cut = sol::value_is_cut(doc, node, sol::kListTextLimit) ||
                   text::count_code_points(sol::value_text(doc, node, sol::kListTextLimit)) > sol::kListTextLimit;
  if (!cut) return {};
  const bool bytes = std::holds_alternative<sol::ByteRange>(doc.nodes().payload(node));
  std::string tip = sol::value_text(doc, node, bytes ? kTipBytesLimit : kTipTextLimit);
  if (tip == value_cell(doc, node)) return {};
  return tip;
}

// A text as the value box shows it: only a line feed without its CR changes.
CopyText text_copy(std::string_view text) {
  const bool bare_lf = text.starts_with('\n') || [&] {
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
      if (text[lf - 1] != '\r') return true;
    }
    return false;
  }();
  return bare_lf ? CopyText(to_box_line_breaks(text)) : CopyText(text);
}

std::string holds_head(std::span<const std::string_view> layers) {
  std::string head(kHoldsHead);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (i != 0) head += " → ";
    head += layers[i];
  }
  return head;
}

// row_tip, the byte array's layers from `layers_of` when it is one.
template <typename Layers>
std::string tip_of(const sol::SolDocument& doc, const sol::ReferrerIndex& referrers, NodeIndex node,
                   const Layers& layers_of) {
  if (node >= doc.nodes().size()) return {};
  const sol::ValuePayload payload = doc.nodes().payload(node);
  if (const auto* reference = std::get_if<sol::Amf3Reference>(&payload)) {
    if (reference->target >= doc.nodes().size()) return {};
    std::string tip(kReferenceHead);
    tip.append(path_cell(doc, reference->target));
    return tip;
  }
  if (const auto found = referrers.referrers(node); !found.empty()) return referrers_tip(doc, found);
  std::string tip = value_tip(doc, node);
  if (doc.nodes().kind(node) == sol::ValueKind::ByteArray) {
    // What the byte array holds, its layers from the outside in.
    const std::vector<std::string_view> layers = layers_of();
    if (!layers.empty()) {
      const std::string head = holds_head(layers);
      tip = tip.empty() ? head : head + "\n" + tip;
    }
  }
  return tip;
}

// The tip of a value inside: where its reference leads, or its value when
// its cell cuts it.
std::string nested_tip(const NestedRow& row) {
  const sol::FieldText& text = row.text;
  if (text.target) return std::string(kReferenceHead) + sol::cut_text(*text.target, kTipTextLimit);
  if (!text.cut && value_text_cell(text.value) == text.value) return {};
  return sol::cut_text(text.value, kTipTextLimit);
}

}  // namespace

std::string field_path_copy(const sol::SolDocument& doc, NodeIndex node) { return sol::format_field_path(doc, node); }

CopyText value_copy(const sol::SolDocument& doc, NodeIndex node) {
  const sol::ValuePayload payload = doc.nodes().payload(node);
  // A text is its own value text.
  if (const auto* text = std::get_if<std::string_view>(&payload)) return text_copy(*text);
  return CopyText(to_box_line_breaks(sol::value_text(doc, node, kWholeValue)));
}

std::string json_row_copy(const sol::SolDocument& doc, NodeIndex node) {
  const sol::FieldText field = sol::field_text(doc, node, kWholeValue);
  std::string row;
  // The row is the value and a little more (escapes aside): no regrowth.
  row.reserve(field.path.size() + field.value.size() + 96);
  sol::append_json_row(row, field);
  return row;
}

std::string row_tip(const sol::SolDocument& doc, const sol::ReferrerIndex& referrers, NodeIndex node) {
  return tip_of(doc, referrers, node, [&] {
    sol::NestedBudget budget = sol::budget_for(doc);
    return sol::byte_array_layer_names(doc, node, budget);
  });
}

std::string row_tip(Editor& editor, int item) {
  EditorState& state = editor.state;
  if (!state.loaded || item < 0 || static_cast<std::size_t>(item) >= state.page_rows.size()) return {};
  LoadedSave& loaded = *state.loaded;
  if (is_nested_item(state, item)) {
    const std::vector<NestedRow>& rows = nested_rows(state);
    const std::uint32_t n = state.page_nested[static_cast<std::size_t>(item)];
    return n < rows.size() ? nested_tip(rows[n]) : std::string();
  }
  const sol::SolDocument& doc = state.session.document();
  if (!loaded.referrers) loaded.referrers = sol::ReferrerIndex::build(doc);
  const NodeIndex node = state.page_rows[static_cast<std::size_t>(item)];
  // The layers as the document's nested rows read them: a stream is
  // inflated once per document, not on every tip.
  return tip_of(doc, *loaded.referrers, node, [&] {
    std::vector<std::string_view> names;
    static_cast<void>(nested_rows(state));
    const sol::InnerValues& values = *loaded.nested_values;
    const auto it = std::lower_bound(values.begin(), values.end(), node,
                                     [](const auto& v, NodeIndex n) { return v.first < n; });
    if (it != values.end() && it->first == node) {
      for (const sol::Layer layer : it->second->layers) names.push_back(sol::layer_name(layer));
    }
    return names;
  });
}

CopyText nested_value_copy(EditorState& state, const NestedRow& row) {
  const auto target = nested_target(state, row);
  if (!target) return CopyText(std::string(row.text.value));
  std::string value = sol::nested_value(*target, kWholeValue).value_text;
  return CopyText(std::string(text_copy(value).text()));
}

std::string nested_json_row_copy(EditorState& state, const NestedRow& row) {
  const auto target = nested_target(state, row);
  const sol::FieldText field =
      target ? sol::nested_field_text(state.session.document(), *target, kWholeValue) : row.text;
  std::string out;
  sol::append_json_row(out, field);
  return out;
}

}  // namespace tb::window
