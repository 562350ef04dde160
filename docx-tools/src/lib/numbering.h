// List numbering of docx-text: the definitions read from word/numbering.xml
// and the counters that number list paragraphs across the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "characters.h"

namespace docx {

struct NumberingLevel {
  std::string level_text;  // w:lvlText, placeholders "%1".."%9" included
  uint64_t start = 0;
  uint64_t indent = 0;  // columns before the list prefix
  uint64_t left = 0;    // w:left in twips: how deep the level is nested
  NumberFormat format = NumberFormat::Decimal;
};

struct NumberingTables {
  // Key "<abstract id>:<level>".
  std::unordered_map<std::string, NumberingLevel> levels;
  // numId to abstract id. A map, since the ids are the document's numbers.
  std::unordered_map<uint64_t, uint64_t> instances;

  const NumberingLevel* level_for(uint64_t num_id, uint64_t level, std::string& key) const;
};

NumberingTables parse_numbering(std::string_view numbering_xml);

// Counters of nested lists: stacks of (left, level key, counter), never below
// the bottom entry (left 0, no key, counter 0).
class ListCounters {
 public:
  // Advances for an item of a non-bullet level and returns its number.
  uint64_t advance(uint64_t left, const std::string& key, uint64_t start);
  size_t depth() const { return lefts_.size(); }
  uint64_t counter_at(size_t i) const { return counters_[i]; }

 private:
  std::vector<uint64_t> lefts_{0};
  std::vector<std::optional<std::string>> keys_{std::nullopt};
  std::vector<uint64_t> counters_{0};
};

// Fills the level text's placeholders from right to left: the last with
// `number` (already formatted), the ones before it with the ancestors'
// counters, nearest first.
std::string fill_level_text(std::string_view level_text, std::string_view number, const ListCounters& counters);

}  // namespace docx
