// List numbering of docx-text: the definitions read from word/numbering.xml
// and the counters that number list paragraphs across the document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// The numbering a paragraph style gives its paragraphs.
struct StyleNumbering {
  std::optional<std::string> based_on;
  std::optional<uint64_t> num_id;
  std::optional<uint64_t> level;
};

// A numbered level as one paragraph uses it.
struct ListLevel {
  const NumberingLevel* def = nullptr;
  // Which list the paragraph counts in: the abstract definition, shared by
  // all its instances, or the instance itself when it restarts the
  // numbering with a start override.
  std::string list;
  uint64_t start = 0;
};

struct NumberingTables {
  // Key "<abstract id>:<level>".
  std::unordered_map<std::string, NumberingLevel> levels;
  // numId to abstract id. A map, since the ids are the document's numbers.
  std::unordered_map<uint64_t, uint64_t> instances;
  // numId to its start overrides, by level.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, uint64_t>> start_overrides;
  // Key "<abstract id>:<style id>": the level a paragraph style is linked to.
  std::unordered_map<std::string, uint64_t> style_levels;
  // Paragraph styles by id (from word/styles.xml), and the default one.
  std::unordered_map<std::string, StyleNumbering> styles;
  std::string default_style;

  const NumberingLevel* level_for(uint64_t num_id, uint64_t level, std::string& key) const;
  std::optional<ListLevel> list_level(uint64_t num_id, uint64_t level) const;

  // The numbering (numId, level) a paragraph of this style gets from the
  // style or the styles it is based on, or nullopt; numId 0 switches it off.
  std::optional<std::pair<uint64_t, uint64_t>> style_numbering(std::string_view style_id) const;
};

NumberingTables parse_numbering(std::string_view numbering_xml);

// Adds the paragraph styles of word/styles.xml to the tables.
void parse_styles(std::string_view styles_xml, NumberingTables& tables);

// The counters of every list in the document, one per level. A list is an
// abstract numbering definition (all its instances count together) or an
// instance that restarts the numbering with start overrides.
class ListCounters {
 public:
  // Advances the level's counter for an item of a non-bullet level and
  // returns its number: the start at the level's first item and after an
  // item of a higher level of the same list, one more otherwise. Items of
  // other lists change nothing.
  uint64_t advance(const std::string& list, uint64_t level, uint64_t start);
  // The level's current number, or nullopt when it counts from its start.
  std::optional<uint64_t> value(const std::string& list, uint64_t level) const;

 private:
  std::unordered_map<std::string, std::map<uint64_t, uint64_t>> lists_;
};

// Fills the level text's placeholders: "%1" to "%9" name the levels 0 to 8,
// whose texts `placeholder` gives (nullopt leaves the placeholder as it
// stands). A "%" followed by anything else stands for `number`, the item's
// own number, and takes the character after it with it.
std::string fill_level_text(std::string_view level_text, std::string_view number,
                            const std::function<std::optional<std::string>(uint64_t)>& placeholder);

}  // namespace docx
