// AMF3 reference renumbering.
//
// The decoder logged every string occurrence and every definition and use of
// an object or trait slot.  Replaying the log in stream order with a fresh
// encoding context, skipping the events of the replaced range and encoding
// the new content where the range was, yields the numbers that a decoder of
// the new bytes will assign: definitions are counted, every reference and
// string outside the range is written again with its new number.
#include "sol/renumber.h"

#include <algorithm>
#include <limits>

namespace tb::sol {

namespace {

constexpr std::uint32_t kUnnumbered = std::numeric_limits<std::uint32_t>::max();

bool is_string_event(const ReferenceEvent& e) {
  return e.kind == ReferenceEventKind::StringOccurrence || e.kind == ReferenceEventKind::StringValue;
}

// Most encodings are one to five bytes: a plain loop beats a call to memcmp.
bool same_bytes(const std::uint8_t* at, const Bytes& encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (at[i] != encoded[i]) return false;
  }
  return true;
}

// The edits of one renumbering pass.  Rewritten references are small and
// may number in the hundreds of thousands, so their bytes share one buffer
// instead of each owning a vector.
struct Plan {
  // Positions and lengths within a save of at most 32 MB: 32 bits each.
  struct Rewrite {
    Pos32 start = 0;
    Pos32 end = 0;
    std::uint32_t offset = 0;  // into data
    std::uint32_t length = 0;
  };
  EditList extra;  // the caller's further edits of the same change
  Position a = 0;
  Position b = 0;
  bool has_content = false;
  Bytes content;
  std::size_t content_index = 0;  // rewrites before the content
  Bytes data;
  std::vector<Rewrite> rewrites;

  // Rewrites [start, end) with `encoded` unless the bytes there are already
  // exactly that: most references keep their number.
  void rewrite(const SolDocument& doc, Position start, Position end, const Bytes& encoded) {
    if (end - start == encoded.size() && same_bytes(doc.bytes().data() + start, encoded)) return;
    rewrites.push_back(Rewrite{static_cast<Pos32>(start), static_cast<Pos32>(end),
                               static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(encoded.size())});
    data.insert(data.end(), encoded.begin(), encoded.end());
  }

  void place_content(Bytes bytes) {
    has_content = true;
    content = std::move(bytes);
    content_index = rewrites.size();
  }

  // The splices in the order of the list [extra..., content, rewrites...],
  // already sorted by position: the rewrites and the content come out of the
  // pass in stream order, and each further edit is put before every splice
  // at the same place, as a stable sort of that list would.
  [[nodiscard]] std::vector<SpliceView> views() const {
    std::vector<SpliceView> out;
    out.reserve(rewrites.size() + 1 + extra.size());
    const auto add_rewrite = [&](const Rewrite& r) {
      out.push_back(SpliceView{r.start, r.end, std::span<const std::uint8_t>(data).subspan(r.offset, r.length)});
    };
    for (std::size_t i = 0; i < content_index; ++i) add_rewrite(rewrites[i]);
    if (has_content) out.push_back(SpliceView{a, b, content});
    for (std::size_t i = content_index; i < rewrites.size(); ++i) add_rewrite(rewrites[i]);
    for (auto e = extra.rbegin(); e != extra.rend(); ++e) {
      const SpliceView v{e->start, e->end, e->replacement};
      const auto at = std::lower_bound(out.begin(), out.end(), v, [](const SpliceView& x, const SpliceView& y) {
        return x.start != y.start ? x.start < y.start : x.end < y.end;
      });
      out.insert(at, v);
    }
    return out;
  }

  [[nodiscard]] EditList edits() const {
    EditList out;
    for (const SpliceView& v : views()) {
      out.push_back(ByteEdit{v.start, v.end, Bytes(v.replacement.begin(), v.replacement.end())});
    }
    return out;
  }
};

Result<Bytes> encode_content(Amf3EncodeContext& ctx, const SolDocument& doc, const SpliceContent& content) {
  if (const auto* field = std::get_if<FieldRequest>(&content)) return encode_field(ctx, *field);
  if (const auto* replacement = std::get_if<SpliceReplacement>(&content)) {
    if (replacement->node >= doc.nodes().size()) return fail(ErrorKind::BadRange);
    return encode_replacement_value(ctx, doc.nodes()[replacement->node], replacement->kind, replacement->payload);
  }
  return Bytes{};  // a deletion
}

// The kept events in stream order.  The log is in read order, which differs
// from stream order only where a TraitDefined event (positioned at its
// object's header) was logged after the class and sealed names that follow
// that header; a stable insertion sort moves each such event back over those
// few names, so this is linear on any decoded log.  Should a log ever be far
// from sorted, the work is capped and a general stable sort takes over.
template <typename Outside>
std::vector<std::uint32_t> kept_events_if(const SolDocument& doc, Outside outside) {
  const EventLog& log = doc.reference_log();
  std::vector<std::uint32_t> kept;
  kept.reserve(log.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (outside(Position{log.packed(i).span_start()})) kept.push_back(static_cast<std::uint32_t>(i));
  }
  // Kinds 2 and 4 sort by their position, the others by span_start: both
  // are span_start.
  const auto before = [&log](std::uint32_t x, std::uint32_t y) {
    return log.packed(x).span_start() < log.packed(y).span_start();
  };
  std::uint64_t budget = 4 * static_cast<std::uint64_t>(kept.size()) + 1024;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const std::uint32_t e = kept[i];
    std::size_t j = i;
    while (j > 0 && before(e, kept[j - 1])) {
      kept[j] = kept[j - 1];
      --j;
      if (--budget == 0) {
        kept[j] = e;
        std::stable_sort(kept.begin(), kept.end(), before);
        return kept;
      }
    }
    kept[j] = e;
  }
  return kept;
}

std::vector<std::uint32_t> kept_events(const SolDocument& doc, Position a, Position b) {
  return kept_events_if(doc, [a, b](Position at) { return at < a || at >= b; });
}

Result<Plan> plan_splice(const SolDocument& doc, Position a, Position b, const SpliceContent& content, EditList extra) {
  Amf3EncodeContext ctx;
  Plan plan;
  plan.extra = std::move(extra);
  plan.a = a;
  plan.b = b;
  const std::vector<std::uint32_t> kept = kept_events(doc, a, b);
  ctx.strings.reserve(static_cast<std::size_t>(std::count_if(kept.begin(), kept.end(), [&doc](std::uint32_t i) {
    return doc.reference_log().packed(i).is_string();
  })));

  // New numbers of the objects and traits defined outside the range, indexed
  // by node and by old trait index.
  std::vector<std::uint32_t> object_number(doc.nodes().size(), kUnnumbered);
  std::vector<std::uint32_t> trait_number;

  const auto place_content = [&]() -> Result<void> {
    Result<Bytes> encoded = encode_content(ctx, doc, content);
    TB_RETURN_IF_ERROR(encoded);
    plan.place_content(std::move(*encoded));
    return {};
  };

  Bytes scratch;
  for (const std::uint32_t index : kept) {
    const ReferenceEvent e = doc.reference_log()[index];
    // The content goes where the range was: after every event before it, so
    // it may refer to strings defined earlier and takes the next slots.
    if (!plan.has_content && e.sort_position() >= a) {
      Result<void> r = place_content();
      TB_RETURN_IF_ERROR(r);
    }
    switch (e.kind) {
      case ReferenceEventKind::StringOccurrence:
      case ReferenceEventKind::StringValue:
        scratch.clear();
        encode_amf3_string(ctx, e.text, scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      case ReferenceEventKind::ObjectDefined:
        if (e.node < object_number.size()) object_number[e.node] = static_cast<std::uint32_t>(ctx.object_count);
        ++ctx.object_count;
        break;
      case ReferenceEventKind::ObjectReference: {
        if (e.node >= object_number.size() || object_number[e.node] == kUnnumbered) {
          return fail(ErrorKind::ObjectStillReferenced);
        }
        scratch.clear();
        encode_u29(2 * object_number[e.node], scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      }
      case ReferenceEventKind::TraitDefined:
        if (e.trait_index >= trait_number.size()) trait_number.resize(e.trait_index + std::size_t{1}, kUnnumbered);
        trait_number[e.trait_index] = static_cast<std::uint32_t>(ctx.trait_count);
        ++ctx.trait_count;
        break;
      case ReferenceEventKind::TraitReference: {
        if (e.trait_index >= trait_number.size() || trait_number[e.trait_index] == kUnnumbered) {
          return fail(ErrorKind::TraitStillReferenced);
        }
        scratch.clear();
        encode_u29(4 * trait_number[e.trait_index] + 1, scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      }
    }
  }
  if (!plan.has_content) {
    Result<void> r = place_content();
    TB_RETURN_IF_ERROR(r);
  }
  return plan;
}

Result<Plan> plan_strings(const SolDocument& doc, std::span<const StringValueChange> changes) {
  // The new texts by node: one slot per node, filled for the changed ones.
  std::vector<std::uint32_t> change_of(doc.nodes().size(), kUnnumbered);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const NodeIndex node = changes[i].node;
    if (node >= doc.nodes().size() || doc.nodes()[node].scalar_encoding != ScalarEncoding::Amf3String) {
      return fail(ErrorKind::BadRange);
    }
    change_of[node] = static_cast<std::uint32_t>(i);  // a later change of one node wins, as one by one
  }
  // A string value never takes an object or trait slot, so only the string
  // table is replayed; string events are logged in stream order.
  Amf3EncodeContext ctx;
  Plan plan;
  Bytes scratch;
  for (const ReferenceEvent& e : doc.reference_log()) {
    if (!is_string_event(e)) continue;
    std::string_view text = e.text;
    if (e.kind == ReferenceEventKind::StringValue && e.node < change_of.size() && change_of[e.node] != kUnnumbered) {
      text = changes[change_of[e.node]].text;
    }
    scratch.clear();
    encode_amf3_string(ctx, text, scratch);
    plan.rewrite(doc, e.span_start, e.span_end, scratch);
  }
  return plan;
}

Result<Plan> plan_string(const SolDocument& doc, NodeIndex node, std::string_view text) {
  const StringValueChange change{node, std::string(text)};
  return plan_strings(doc, std::span<const StringValueChange>(&change, 1));
}

// The splices of a batch in stream order; their bytes share one buffer.
struct BatchPlan {
  struct Piece {
    Position start = 0;
    Position end = 0;
    std::size_t offset = 0;  // into data
    std::size_t length = 0;
  };
  Bytes data;
  std::vector<Piece> pieces;

  void rewrite(const SolDocument& doc, Position start, Position end, const Bytes& encoded) {
    if (end - start == encoded.size() && same_bytes(doc.bytes().data() + start, encoded)) return;
    pieces.push_back(Piece{start, end, data.size(), encoded.size()});
    data.insert(data.end(), encoded.begin(), encoded.end());
  }
};

Result<void> place_batch_splice(Amf3EncodeContext& ctx, const SolDocument& doc, const BatchSplice& splice,
                                BatchPlan& plan) {
  const std::size_t offset = plan.data.size();
  for (const SpliceContent& content : splice.contents) {
    Result<Bytes> encoded = encode_content(ctx, doc, content);
    TB_RETURN_IF_ERROR(encoded);
    plan.data.insert(plan.data.end(), encoded->begin(), encoded->end());
  }
  plan.pieces.push_back(BatchPlan::Piece{splice.a, splice.b, offset, plan.data.size() - offset});
  return {};
}

Result<BatchPlan> plan_batch(const SolDocument& doc, std::span<const BatchSplice> splices,
                             std::span<const StringValueChange> changes) {
  std::vector<std::uint32_t> change_of(doc.nodes().size(), kUnnumbered);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const NodeIndex node = changes[i].node;
    if (node >= doc.nodes().size() || doc.nodes()[node].scalar_encoding != ScalarEncoding::Amf3String) {
      return fail(ErrorKind::BadRange);
    }
    change_of[node] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < splices.size(); ++i) {
    const BatchSplice& s = splices[i];
    if (s.b < s.a || (i > 0 && s.a < splices[i - 1].b)) return fail(ErrorKind::BadRange);
    if (i > 0 && s.a == splices[i - 1].a && s.b == splices[i - 1].b) return fail(ErrorKind::BadRange);
  }
  const auto text_of = [&](const ReferenceEvent& e) {
    if (e.kind == ReferenceEventKind::StringValue && e.node < change_of.size() && change_of[e.node] != kUnnumbered) {
      return std::string_view(changes[change_of[e.node]].text);
    }
    return e.text;
  };
  Amf3EncodeContext ctx;
  BatchPlan plan;
  Bytes scratch;
  if (splices.empty()) {
    // A string value never takes an object or trait slot: only the string
    // table is replayed, as for one string (string events are logged in
    // stream order).
    for (const ReferenceEvent& e : doc.reference_log()) {
      if (!is_string_event(e)) continue;
      scratch.clear();
      encode_amf3_string(ctx, text_of(e), scratch);
      plan.rewrite(doc, e.span_start, e.span_end, scratch);
    }
    return plan;
  }
  // The events outside every range: the last range starting at or before a
  // position is the only one that can hold it.
  const auto outside = [&splices](Position at) {
    auto next = std::upper_bound(splices.begin(), splices.end(), at,
                                 [](Position p, const BatchSplice& s) { return p < s.a; });
    return next == splices.begin() || at >= std::prev(next)->b;
  };
  const std::vector<std::uint32_t> kept = kept_events_if(doc, outside);
  std::vector<std::uint32_t> object_number(doc.nodes().size(), kUnnumbered);
  std::vector<std::uint32_t> trait_number;
  std::size_t next_splice = 0;
  for (const std::uint32_t index : kept) {
    const ReferenceEvent e = doc.reference_log()[index];
    // Each content goes where its range was, after every event before it.
    while (next_splice < splices.size() && splices[next_splice].a <= e.sort_position()) {
      Result<void> placed = place_batch_splice(ctx, doc, splices[next_splice++], plan);
      TB_RETURN_IF_ERROR(placed);
    }
    switch (e.kind) {
      case ReferenceEventKind::StringOccurrence:
      case ReferenceEventKind::StringValue:
        scratch.clear();
        encode_amf3_string(ctx, text_of(e), scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      case ReferenceEventKind::ObjectDefined:
        if (e.node < object_number.size()) object_number[e.node] = static_cast<std::uint32_t>(ctx.object_count);
        ++ctx.object_count;
        break;
      case ReferenceEventKind::ObjectReference: {
        if (e.node >= object_number.size() || object_number[e.node] == kUnnumbered) {
          return fail(ErrorKind::ObjectStillReferenced);
        }
        scratch.clear();
        encode_u29(2 * object_number[e.node], scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      }
      case ReferenceEventKind::TraitDefined:
        if (e.trait_index >= trait_number.size()) trait_number.resize(e.trait_index + std::size_t{1}, kUnnumbered);
        trait_number[e.trait_index] = static_cast<std::uint32_t>(ctx.trait_count);
        ++ctx.trait_count;
        break;
      case ReferenceEventKind::TraitReference: {
        if (e.trait_index >= trait_number.size() || trait_number[e.trait_index] == kUnnumbered) {
          return fail(ErrorKind::TraitStillReferenced);
        }
        scratch.clear();
        encode_u29(4 * trait_number[e.trait_index] + 1, scratch);
        plan.rewrite(doc, e.span_start, e.span_end, scratch);
        break;
      }
    }
  }
  while (next_splice < splices.size()) {
    Result<void> placed = place_batch_splice(ctx, doc, splices[next_splice++], plan);
    TB_RETURN_IF_ERROR(placed);
  }
  return plan;
}

Result<SolDocument> apply_plan(const SolDocument& doc, const Result<Plan>& plan, Decoder& decoder) {
  TB_RETURN_IF_ERROR(plan);
  return apply_splices(doc.bytes(), plan->views(), decoder);
}

Result<EditList> plan_edits(const Result<Plan>& plan) {
  TB_RETURN_IF_ERROR(plan);
  return plan->edits();
}
}  // namespace

Result<EditList> plan_amf3_splice(const SolDocument& doc, Position a, Position b, const SpliceContent& content,
                                  EditList extra) {
  return plan_edits(plan_splice(doc, a, b, content, std::move(extra)));
}

Result<EditList> plan_amf3_string(const SolDocument& doc, NodeIndex node, std::string_view text) {
  return plan_edits(plan_string(doc, node, text));
}

Result<SolDocument> renumber_amf3_splice(const SolDocument& doc, Position a, Position b, const SpliceContent& content,
                                         EditList extra, Decoder& decoder) {
  return apply_plan(doc, plan_splice(doc, a, b, content, std::move(extra)), decoder);
}

Result<SolDocument> replace_amf3_string(const SolDocument& doc, NodeIndex node, std::string_view text,
                                        Decoder& decoder) {
  return apply_plan(doc, plan_string(doc, node, text), decoder);
}

Result<SolDocument> renumber_amf3_batch(const SolDocument& doc, std::span<const BatchSplice> splices,
                                        std::span<const StringValueChange> strings, EditList extra, Decoder& decoder) {
  // In-place edits alone renumber nothing, as one by one.
  if (splices.empty() && strings.empty()) return apply_edits(doc.bytes(), std::move(extra), decoder);
  Result<BatchPlan> plan = plan_batch(doc, splices, strings);
  TB_RETURN_IF_ERROR(plan);
  // The further edits first: apply_splices sorts stably, so each is put
  // before a splice of the same place, as for one splice.
  std::vector<SpliceView> views;
  views.reserve(extra.size() + plan->pieces.size());
  for (const ByteEdit& e : extra) views.push_back(SpliceView{e.start, e.end, e.replacement});
  for (const BatchPlan::Piece& p : plan->pieces) {
    views.push_back(SpliceView{p.start, p.end, std::span<const std::uint8_t>(plan->data).subspan(p.offset, p.length)});
  }
  return apply_splices(doc.bytes(), std::move(views), decoder);
}

Result<SolDocument> replace_amf3_strings(const SolDocument& doc, std::span<const StringValueChange> changes,
                                         Decoder& decoder) {
  return apply_plan(doc, plan_strings(doc, changes), decoder);
}

}  // namespace tb::sol
