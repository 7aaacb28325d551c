// apply_edits: one left-to-right pass over the sorted splices into an output
// allocated once, then a full decode of the result.  Nothing is kept unless
// the decoder accepts the new bytes.
#include "sol/splice.h"

#include "sol/memory.h"

#include <algorithm>

#include "sol/decode.h"

namespace tb::sol {

namespace {

// The header length field: bytes 2 to 5, the file size minus 6.
constexpr std::size_t kHeaderLengthAt = 2;
constexpr std::size_t kHeaderSize = 6;

bool before(const SpliceView& x, const SpliceView& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; }
}  // namespace

Result<SolDocument> apply_splices(std::span<const std::uint8_t> bytes, std::vector<SpliceView> splices,
                                  Decoder& decoder) {
  const std::uint64_t n = bytes.size();

  // The length is summed exactly in 128 bits: removals of splices that are
  // invalid may be arbitrarily large, and must make the sum small or negative
  // (refused below as a bad range), never wrap it into something plausible.
  __int128 length = n;
  for (const SpliceView& s : splices) {
    const std::uint64_t removed = s.end > s.start ? s.end - s.start : 0;
    length += static_cast<__int128>(s.replacement.size()) - static_cast<__int128>(removed);
  }
  if (length > static_cast<__int128>(kMaxSaveSize)) return fail(ErrorKind::EditedTooLarge);

  // Equal (start, end) pairs keep the caller's order: two insertions at one
  // position are written as listed.  Planned lists usually arrive sorted.
  if (!std::is_sorted(splices.begin(), splices.end(), before)) {
    std::stable_sort(splices.begin(), splices.end(), before);
  }
  std::uint64_t cursor = 0;
  for (const SpliceView& s : splices) {
    if (s.start < cursor || s.end > n || s.start > s.end) return fail(ErrorKind::BadRange);
    cursor = s.end;
  }
  // Only a list that cuts into the header itself can get here with fewer
  // bytes than the header length field needs.
  if (length < static_cast<__int128>(kHeaderSize)) return fail(ErrorKind::BadRange);

  Bytes out;
  out.reserve(static_cast<std::size_t>(length));
  if (length >= (__int128{4} << 20)) advise_huge_pages(out.data(), out.capacity());
  cursor = 0;
  for (const SpliceView& s : splices) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cursor),
               bytes.begin() + static_cast<std::ptrdiff_t>(s.start));
    out.insert(out.end(), s.replacement.begin(), s.replacement.end());
    cursor = s.end;
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cursor), bytes.end());

  // The only place where the header length is written: after any successful
  // edit it is right, even if the file as opened had it wrong.
  const auto body_length = static_cast<std::uint32_t>(out.size() - kHeaderSize);
  out[kHeaderLengthAt] = static_cast<std::uint8_t>(body_length >> 24);
  out[kHeaderLengthAt + 1] = static_cast<std::uint8_t>(body_length >> 16);
  out[kHeaderLengthAt + 2] = static_cast<std::uint8_t>(body_length >> 8);
  out[kHeaderLengthAt + 3] = static_cast<std::uint8_t>(body_length);

  return decoder.decode(std::move(out));
}

Result<SolDocument> apply_edits(std::span<const std::uint8_t> bytes, EditList edits, Decoder& decoder) {
  std::vector<SpliceView> views;
  views.reserve(edits.size());
  for (const ByteEdit& e : edits) views.push_back(SpliceView{e.start, e.end, e.replacement});
  return apply_splices(bytes, std::move(views), decoder);
}

}  // namespace tb::sol
