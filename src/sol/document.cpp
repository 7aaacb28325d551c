#include "sol/document.h"

#include <algorithm>
#include <array>
#include <atomic>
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

// The arenas of the last document destroyed on this thread, cleared, with
// their capacity (and their touched pages) kept.  The pool is reached through
// a plain pointer so that a document destroyed after the thread's pool (a
// static one, at exit) simply finds none.
struct ArenaPool {
  std::vector<SolValue> nodes;
  std::vector<NodeRef> child_list;
  std::vector<ReferenceEvent> reference_log;
};
thread_local ArenaPool* pool = nullptr;
struct PoolOwner {
  ArenaPool arenas;
  PoolOwner() { pool = &arenas; }
  ~PoolOwner() { pool = nullptr; }
  PoolOwner(const PoolOwner&) = delete;
  PoolOwner& operator=(const PoolOwner&) = delete;
};
ArenaPool* thread_pool() {
  thread_local PoolOwner owner;
  return pool;
}

template <class T>
void keep_larger(std::vector<T>& slot, std::vector<T>& arena) {
  if (arena.capacity() > slot.capacity()) {
    arena.clear();
    slot.swap(arena);
  }
}

template <class T>
bool take_or_reserve(std::vector<T>& slot, std::vector<T>& arena, std::size_t count) {
  if (count == 0) return false;
  if (slot.capacity() >= count) {
    arena.swap(slot);
    return false;
  }
  arena.reserve(count);
  return true;
}

}  // namespace

SolDocument::~SolDocument() {
  if (nodes.capacity() == 0 && child_list.capacity() == 0 && reference_log.capacity() == 0) return;
  ArenaPool* p = pool;
  if (p == nullptr) return;
  keep_larger(p->nodes, nodes);
  keep_larger(p->child_list, child_list);
  keep_larger(p->reference_log, reference_log);
}

void release_kept_arenas() {
  ArenaPool* p = pool;
  if (p == nullptr) return;
  p->nodes = {};
  p->child_list = {};
  p->reference_log = {};
}

FreshArenas reuse_arenas(SolDocument& doc, std::size_t nodes, std::size_t events) {
  ArenaPool* p = thread_pool();
  if (p == nullptr) {
    doc.nodes.reserve(nodes);
    doc.child_list.reserve(nodes);
    doc.reference_log.reserve(events);
    return {nodes != 0, nodes != 0, events != 0};
  }
  return {take_or_reserve(p->nodes, doc.nodes, nodes), take_or_reserve(p->child_list, doc.child_list, nodes),
          take_or_reserve(p->reference_log, doc.reference_log, events)};
}

namespace {
constexpr std::array<std::string_view, kValueKindCount> kDisplayNames = {
    "数字", "整数", "布尔值", "字符串", "日期", "XML", "字节数组", "null",
    "undefined", "对象", "数组", "向量", "字典", "键值对", "引用", "保留类型"};
constexpr std::array<std::string_view, kValueKindCount> kKindNames = {
    "Number", "Integer", "Boolean", "String", "Date", "Xml", "ByteArray", "Null",
    "Undefined", "Object", "Array", "Vector", "Dictionary", "KeyValuePair", "Reference",
    "Reserved"};

// The names of dense elements, vector items and dictionary entries are their
// decimal indices.  They live in 8-byte slots of chunks of 1,024 names that are
// made on first use and never freed, so a save with short arrays touches one
// small chunk instead of a table of all 200,000 names; a chunk is published
// with a compare-and-swap, so any thread may ask.
constexpr std::uint64_t kNamesPerChunk = 1024;
constexpr std::uint64_t kNameSlot = 8;
std::array<std::atomic<const char*>, (kMaxContainerCount + kNamesPerChunk - 1) / kNamesPerChunk> name_chunks{};

const char* name_chunk(std::uint64_t chunk) {
  std::atomic<const char*>& slot = name_chunks[chunk];
  if (const char* ready = slot.load(std::memory_order_acquire)) return ready;
  auto* made = new char[kNamesPerChunk * kNameSlot];
  for (std::uint64_t k = 0; k < kNamesPerChunk; ++k) {
    char* at = made + k * kNameSlot;
    auto [end, ec] = std::to_chars(at, at + kNameSlot, chunk * kNamesPerChunk + k);
    std::fill(end, at + kNameSlot, '\0');
  }
  const char* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  delete[] made;
  return expected;
}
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
  if (i >= kMaxContainerCount) return {};
  const char* name = name_chunk(i / kNamesPerChunk) + (i % kNamesPerChunk) * kNameSlot;
  std::size_t length = 1;
  while (length < kNameSlot && name[length] != '\0') ++length;
  return {name, length};
}

}  // namespace tb::sol
