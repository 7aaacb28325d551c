// Generators of large saves for the benchmarks, built with the tests' writer
// of saves.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sol/document.h"
#include "tests/support/sol_bytes.h"

namespace tb::bench {

using sol::Bytes;

using test::body_offset;
using test::ByteWriter;
using test::sol_file;

// The root name of the generated saves unless one says another.
inline constexpr std::string_view kRoot = "bench";

// AMF3 string with a simple string table (inline on first use, then by reference).
class Amf3Strings {
 public:
  void write(ByteWriter& w, const std::string& s) {
    if (s.empty()) {
      w.u8(0x01);
      return;
    }
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i] == s) {
        w.u29(static_cast<std::uint32_t>(i << 1));
        return;
      }
    }
    table_.push_back(s);
    w.u29(static_cast<std::uint32_t>(s.size() * 2 + 1));
    w.raw(s);
  }

 private:
  std::vector<std::string> table_;  // small: the generators reuse a few dozen texts
};

// An AMF3 save of exactly `size` bytes holding one string variable: mostly
// ASCII with a Chinese character every 64 bytes (the body, then the save).
inline Bytes long_string_body(std::size_t size) {
  ByteWriter w;
  w.u29(3);
  w.raw("s");
  w.u8(0x06);
  const std::size_t fixed = body_offset(kRoot) + w.size() + 4 + 1;  // 4-byte U29 length, separator
  const std::size_t length = size - fixed;
  w.u29(static_cast<std::uint32_t>(length * 2 + 1));
  std::string chunk(61, 'a');
  chunk += "存";  // 3 bytes: 64 per chunk
  std::string text;
  text.reserve(length);
  while (text.size() + chunk.size() <= length) text += chunk;
  text.append(length - text.size(), 'z');
  w.raw(text);
  w.u8(0x00);
  return w.take();
}

inline Bytes long_string_save(std::size_t size = sol::kMaxSaveSize) { return sol_file(3, long_string_body(size), kRoot); }

// An AMF3 save of a few dozen bytes: an integer, a string and a two-element
// array.
inline Bytes tiny_save() {
  ByteWriter w;
  Amf3Strings strings;
  strings.write(w, "gold");
  w.u8(0x04);
  w.u29(1000);
  w.u8(0x00);
  strings.write(w, "name");
  w.u8(0x06);
  strings.write(w, "hero");
  w.u8(0x00);
  strings.write(w, "flags");
  w.u8(0x09);
  w.u29(2 * 2 + 1);
  w.u8(0x01);
  w.u8(0x03);
  w.u8(0x02);
  w.u8(0x00);
  return w.file("tiny");
}

// An AMF3 save of nested objects and arrays with repeated strings (string,
// object and trait references), with at most `max_nodes` nodes.
inline Bytes amf3_tree_save(std::size_t max_nodes = sol::kMaxNodes) {
  constexpr std::size_t kNodesPerVariable = 19;
  ByteWriter w;
  Amf3Strings strings;
  std::size_t nodes = 0;
  std::uint32_t objects = 0;
  for (std::uint32_t i = 0; nodes + kNodesPerVariable <= max_nodes; ++i) {
    strings.write(w, "player" + std::to_string(i));
    const std::uint32_t player_object = objects;
    w.u8(0x0A);
    ++objects;
    if (i == 0) {  // class Player: sealed name, level, score, items; dynamic
      w.u29((4u << 4) | 0x0B);
      strings.write(w, "Player");
      for (const char* n : {"name", "level", "score", "items"}) strings.write(w, n);
    } else {
      w.u29((0u << 2) | 0x01);
    }
    w.u8(0x06);
    strings.write(w, "hero" + std::to_string(i % 50));
    w.u8(0x04);
    w.u29(i & 0x0FFFFFFF);
    w.u8(0x05);
    w.f64(i * 1.5);
    w.u8(0x09);  // items: 4 dense Item objects
    ++objects;
    w.u29(4 * 2 + 1);
    w.u8(0x01);
    for (std::uint32_t k = 0; k < 4; ++k) {
      w.u8(0x0A);
      ++objects;
      if (i == 0 && k == 0) {  // class Item: sealed id, kind
        w.u29((2u << 4) | 0x03);
        strings.write(w, "Item");
        strings.write(w, "id");
        strings.write(w, "kind");
      } else {
        w.u29((1u << 2) | 0x01);
      }
      w.u8(0x04);
      w.u29(k);
      w.u8(0x06);
      strings.write(w, "kind" + std::to_string((i + k) % 20));
    }
    // Dynamic members: a tag, and a reference to an earlier player.
    strings.write(w, "tag");
    w.u8(0x06);
    strings.write(w, "tag" + std::to_string(i % 7));
    strings.write(w, "friend");
    if (i == 0) {
      w.u8(0x01);
    } else {
      w.u8(0x0A);
      w.u29((player_object - 6) << 1);
    }
    w.u8(0x01);  // end of dynamic members
    w.u8(0x00);  // separator
    nodes += kNodesPerVariable;
  }
  return w.file(kRoot);
}

// An AMF3 save of `variables` top-level number variables v0, v1, …: the
// widest a save gets, where a lookup that scans siblings costs the most.
inline Bytes flat_save_of(std::size_t variables) {
  ByteWriter w;
  for (std::size_t i = 0; i < variables; ++i) {
    std::string name(1, 'v');
    name += std::to_string(i);
    w.u29(static_cast<std::uint32_t>(name.size() * 2 + 1));
    w.raw(name);
    w.u8(0x05);
    w.f64(static_cast<double>(i) + 0.5);
    w.u8(0x00);
  }
  return w.file(kRoot);
}

// An AMF3 save of `variables` top-level string variables v0, v1, … whose
// texts t0 … t99 repeat (every later one a reference to the string table).
inline Bytes flat_string_save_of(std::size_t variables) {
  ByteWriter w;
  // The table by text: Amf3Strings looks through its few dozen one by one.
  std::unordered_map<std::string, std::uint32_t> table;
  const auto write = [&](const std::string& s) {
    auto [it, added] = table.try_emplace(s, static_cast<std::uint32_t>(table.size()));
    if (!added) {
      w.u29(it->second << 1);
      return;
    }
    w.u29(static_cast<std::uint32_t>(s.size() * 2 + 1));
    w.raw(s);
  };
  for (std::size_t i = 0; i < variables; ++i) {
    write("v" + std::to_string(i));
    w.u8(0x06);
    write("t" + std::to_string(i % 100));
    w.u8(0x00);
  }
  return w.file(kRoot);
}

// An AMF0 save of nested objects and strict arrays, with at most `max_nodes` nodes.
inline Bytes amf0_tree_save(std::size_t max_nodes = sol::kMaxNodes) {
  constexpr std::size_t kNodesPerVariable = 18;
  ByteWriter w(sol::AmfVersion::Amf0);
  std::size_t nodes = 0;
  for (std::uint32_t i = 0; nodes + kNodesPerVariable <= max_nodes; ++i) {
    w.name0("player" + std::to_string(i));
    w.u8(0x03);
    w.name0("name");
    const std::string name = "hero" + std::to_string(i % 50);
    w.u8(0x02);
    w.name0(name);
    w.name0("level");
    w.u8(0x00);
    w.f64(i);
    w.name0("score");
    w.u8(0x00);
    w.f64(i * 1.5);
    w.name0("alive");
    w.u8(0x01);
    w.u8(i % 2);
    w.name0("items");
    w.u8(0x0A);
    w.u32(4);
    for (std::uint32_t k = 0; k < 4; ++k) {
      w.u8(0x03);
      w.name0("id");
      w.u8(0x00);
      w.f64(k);
      w.name0("kind");
      w.u8(0x02);
      w.name0("kind" + std::to_string((i + k) % 20));
      w.u8(0);
      w.u8(0);
      w.u8(0x09);
    }
    w.u8(0);
    w.u8(0);
    w.u8(0x09);
    w.u8(0x00);
    nodes += kNodesPerVariable;
  }
  return w.file(kRoot);
}

// The 32 MB one-string AMF3 save with a number variable n after the string,
// still exactly 32 MB.
inline Bytes long_string_and_number_save() {
  constexpr std::size_t kNumberVariable = 12;  // name "n" (2), 0x05 + double (9), separator (1)
  ByteWriter w;
  w.raw(long_string_body(sol::kMaxSaveSize - kNumberVariable));
  w.u29(1 * 2 + 1);
  w.raw("n");
  w.u8(0x05);
  w.f64(1.0);
  w.u8(0x00);
  return w.file(kRoot);
}

// An AMF3 save shaped like a real game's: a few hundred unit objects of two
// sealed classes (trait references after the first of each), tile maps as
// arrays of small integers, and inventories of repeated strings (string
// references).  Dense: close to 2.7 bytes per field, so a 270 KB save holds
// about 100,000 fields.
inline Bytes game_save(std::size_t target_bytes = 270'000) {
  ByteWriter w;
  Amf3Strings strings;
  bool unit_trait = false;
  bool item_trait = false;
  std::uint32_t unit_trait_index = 0;
  std::uint32_t item_trait_index = 0;
  std::uint32_t traits = 0;
  for (std::uint32_t v = 0; body_offset("game") + w.size() + 4096 < target_bytes; ++v) {
    switch (v % 3) {
      case 0: {  // map: 24 rows of 40 small integers
        strings.write(w, "map" + std::to_string(v));
        w.u8(0x09);
        w.u29(24 * 2 + 1);
        w.u8(0x01);
        for (std::uint32_t row = 0; row < 24; ++row) {
          w.u8(0x09);
            w.u29(40 * 2 + 1);
          w.u8(0x01);
          for (std::uint32_t col = 0; col < 40; ++col) {
            w.u8(0x04);
            w.u29((row * 7 + col * 3 + v) % 97);
          }
        }
        break;
      }
      case 1: {  // units: 40 objects of the sealed class Unit
        strings.write(w, "units" + std::to_string(v));
        w.u8(0x09);
        w.u29(40 * 2 + 1);
        w.u8(0x01);
        for (std::uint32_t k = 0; k < 40; ++k) {
          w.u8(0x0A);
            if (!unit_trait) {
            unit_trait = true;
            unit_trait_index = traits++;
            w.u29((6u << 4) | 0x03);
            strings.write(w, "Unit");
            for (const char* n : {"id", "x", "y", "hp", "kind", "alive"}) strings.write(w, n);
          } else {
            w.u29((unit_trait_index << 2) | 0x01);
          }
          w.u8(0x04);
          w.u29(v * 40 + k);
          w.u8(0x04);
          w.u29(k % 40);
          w.u8(0x04);
          w.u29((k * 13) % 24);
          w.u8(0x05);
          w.f64(100.0 - k * 0.5);
          w.u8(0x06);
          strings.write(w, "kind" + std::to_string(k % 12));
          w.u8(k % 5 == 0 ? 0x02 : 0x03);
        }
        break;
      }
      default: {  // inventory: 60 items of the sealed class Item, names repeated
        strings.write(w, "bag" + std::to_string(v));
        w.u8(0x09);
        w.u29(60 * 2 + 1);
        w.u8(0x01);
        for (std::uint32_t k = 0; k < 60; ++k) {
          w.u8(0x0A);
            if (!item_trait) {
            item_trait = true;
            item_trait_index = traits++;
            w.u29((2u << 4) | 0x03);
            strings.write(w, "Item");
            strings.write(w, "name");
            strings.write(w, "count");
          } else {
            w.u29((item_trait_index << 2) | 0x01);
          }
          w.u8(0x06);
          strings.write(w, "item" + std::to_string((k * 7 + v) % 30));
          w.u8(0x04);
          w.u29(k % 99);
        }
        break;
      }
    }
    w.u8(0x00);  // separator
  }
  return w.file("game");
}

}  // namespace tb::bench
