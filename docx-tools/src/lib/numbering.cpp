/*
 * Turns the numbering and styles parts into lookup tables and does the counting and text filling
 * for list items. parse_numbering builds the tables from abstract definitions and the instances
 * that refer to them, and parse_styles then adds paragraph styles to the same tables. A
 * paragraph's numId and level, its own or taken from style_numbering, go through list_level, which
 * names the list to count in and the start value. ListCounters::advance takes these and gives the
 * item's number, and fill_level_text puts the finished numbers into the level's text. Both parsers
 * normalise their input first, because the searches here match exact spellings.
 */
#include "numbering.h"

#include <algorithm>

#include "markup.h"
#include "numbers.h"
#include "utf8.h"

namespace docx {
namespace {

// Abstract definition 2 at level 0 has the key "2:0".
std::string level_key(uint64_t abstract_id, uint64_t level) {
  return std::to_string(abstract_id) + ":" + std::to_string(level);
}

// Value of `name` after the first `element` in `level`, or nullopt.
std::optional<std::string_view> element_value(std::string_view level, std::string_view element) {
  const size_t at = level.find(element);
  if (at == std::string_view::npos) return std::nullopt;
  return attribute_value(level.substr(at), "w:val");
}

// The start tag at `at`, up to its ">".
std::string_view start_tag(std::string_view text, size_t at) { return text.substr(at, text.find('>', at) - at); }

// The next start tag of the element (`open` is "<name ") that carries the
// attribute, in whatever place among its attributes; npos when none.
size_t find_element_with(std::string_view text, std::string_view open, std::string_view attribute, size_t from) {
  for (;;) {
    const size_t at = text.find(open, from);
    if (at == std::string_view::npos || attribute_value(start_tag(text, at), attribute)) return at;
    // One character on is enough to get past this match, so an element without the attribute is
    // skipped rather than ending the search.
    from = at + 1;
  }
}

// Reads the levels of one abstract definition. A level with no start, number format or level text,
// or with a format number_format_from does not know, is left out of the tables, so list_level
// later gives nullopt for it.
void read_levels(std::string_view block, uint64_t abstract_id, NumberingTables& tables) {
  size_t pos = 0;
  for (;;) {
    const size_t at = find_element_with(block, "<w:lvl ", "w:ilvl", pos);
    if (at == std::string_view::npos) return;
    const uint64_t level_no = read_unsigned(attribute_value(start_tag(block, at), "w:ilvl").value_or(""));
    // A level's stretch runs to the next level's start tag, or to the end of the block for the
    // last one, so the searches below cannot pick up values from the following level.
    size_t end = block.find("<w:lvl ", at + 1);
    if (end == std::string_view::npos) end = block.size();
    // Set before the checks below, so that a level skipped by `continue` is not found again.
    pos = end;
    const std::string_view level = block.substr(at, end - at);

    auto start = element_value(level, "<w:start");
    if (!start) continue;
    auto format_text = element_value(level, "<w:numFmt");
    if (!format_text) continue;
    auto level_text = element_value(level, "<w:lvlText");
    if (!level_text) continue;
    auto format = number_format_from(*format_text);
    if (!format) continue;

    // Missing indentation, or a missing attribute, counts as 0. With left 720 and hanging 360 the
    // indent is 360 / 120 + 0.5 = 3.5, cut to 3 columns, while the left field keeps the 720 twips.
    uint64_t left = 0, hanging = 0;
    if (const size_t ind = level.find("<w:ind "); ind != std::string_view::npos) {
      left = read_unsigned(attribute_value(level.substr(ind), "w:left").value_or(""));
      hanging = read_unsigned(attribute_value(level.substr(ind), "w:hanging").value_or(""));
    }
    NumberingLevel l;
    l.level_text = std::string(*level_text);
    l.start = read_unsigned(*start);
    l.indent = columns_from_twips(static_cast<double>(left), static_cast<double>(hanging));
    l.left = left;
    l.format = *format;
    // A level defined twice in the same abstract definition keeps its last definition, whereas the
    // style link below keeps the first level that names the style.
    tables.levels[level_key(abstract_id, level_no)] = std::move(l);
    if (auto style = element_value(level, "<w:pStyle "); style && !style->empty()) {
      tables.style_levels.emplace(std::to_string(abstract_id) + ":" + std::string(*style), level_no);
    }
  }
}

// The start overrides of one instance, `num` running from its start tag to
// its end.
void read_start_overrides(std::string_view num, uint64_t num_id, NumberingTables& tables) {
  static constexpr std::string_view kOverride = "<w:lvlOverride ";
  size_t at = num.find(kOverride);
  while (at != std::string_view::npos) {
    const size_t next = num.find(kOverride, at + 1);
    const std::string_view override = num.substr(at, (next == std::string_view::npos ? num.size() : next) - at);
    const std::string_view tag = override.substr(0, override.find('>'));
    const auto level = attribute_value(tag, "w:ilvl");
    const auto start = element_value(override, "<w:startOverride ");
    // The entry for num_id is created only when an override is complete. Its mere presence makes
    // list_level count the instance as a list of its own, so an empty entry must not be added
    // here.
    if (level && start) tables.start_overrides[num_id][read_unsigned(*level)] = read_unsigned(*start);
    at = next;
  }
}

}  // namespace

// The result's def points into `levels`, so the tables must outlive it and the entry must not be
// removed meanwhile.
std::optional<ListLevel> NumberingTables::list_level(uint64_t num_id, uint64_t level) const {
  std::string key;
  const NumberingLevel* def = level_for(num_id, level, key);
  if (def == nullptr) return std::nullopt;
  ListLevel l;
  l.def = def;
  l.start = def->start;
  if (auto o = start_overrides.find(num_id); o != start_overrides.end()) {
    // An instance that restarts its list counts on its own, every level.
    l.list = "#";
    // The "#" keeps instance 5, named "#5", apart from abstract definition 5, named "5", among the
    // keys of ListCounters. A level without its own override still starts from the definition's
    // value.
    l.list += std::to_string(num_id);
    if (auto s = o->second.find(level); s != o->second.end()) l.start = s->second;
  } else {
    // at() cannot throw here, because level_for has already found the instance.
    l.list = std::to_string(instances.at(num_id));
  }
  return l;
}

std::optional<std::pair<uint64_t, uint64_t>> NumberingTables::style_numbering(std::string_view style_id) const {
  // The chain of based-on styles is followed a bounded number of steps, so
  // that a loop in a damaged styles part ends.
  std::string id(style_id);
  // The first style in the chain with a numId decides. A level given by a style without a numId is
  // passed over.
  for (int depth = 0; depth < 64; ++depth) {
    auto it = styles.find(id);
    if (it == styles.end()) return std::nullopt;
    const StyleNumbering& s = it->second;
    if (s.num_id) {
      // A numId of 0 ends the search at once, so numbering further down the chain is not
      // inherited.
      if (*s.num_id == 0) return std::nullopt;
      uint64_t level = 0;
      if (s.level) {
        level = *s.level;
      } else if (auto inst = instances.find(*s.num_id); inst != instances.end()) {
        // Without its own level the style takes the one linked to it.
        auto linked = style_levels.find(std::to_string(inst->second) + ":" + std::string(style_id));
        // The link is looked up for the style asked about, even when the numId came from a style
        // it is based on. Without a link the level stays 0.
        if (linked != style_levels.end()) level = linked->second;
      }
      return std::make_pair(*s.num_id, level);
    }
    if (!s.based_on) return std::nullopt;
    id = *s.based_on;
  }
  return std::nullopt;
}

// Goes from instance to abstract definition to level. `key` is written as soon as the instance is
// known, even if the level then turns out to be missing, and is left alone when the instance is
// unknown.
const NumberingLevel* NumberingTables::level_for(uint64_t num_id, uint64_t level, std::string& key) const {
  auto inst = instances.find(num_id);
  if (inst == instances.end()) return nullptr;
  key = level_key(inst->second, level);
  auto it = levels.find(key);
  return it == levels.end() ? nullptr : &it->second;
}

// Works in two sweeps, first the abstract definitions with their levels, then the instances. The
// tables hold copies of strings and numbers, so nothing in them refers to the normalised text,
// which is gone on return.
NumberingTables parse_numbering(std::string_view numbering_xml) {
  NumberingTables tables;
  const std::string normalised = normalise_markup(numbering_xml);
  const std::string_view text = normalised;

  static constexpr std::string_view kAbstractEnd = "</w:abstractNum>";
  size_t pos = 0;
  for (;;) {
    const size_t at = find_element_with(text, "<w:abstractNum ", "w:abstractNumId", pos);
    if (at == std::string_view::npos) break;
    const std::string_view r = text.substr(at);
    const uint64_t abstract_id = read_unsigned(attribute_value(start_tag(r, 0), "w:abstractNumId").value_or(""));
    const size_t close = r.find(kAbstractEnd);
    // A definition without an end tag stops this sweep; those read before it stay in the tables.
    if (close == std::string_view::npos) break;
    read_levels(r.substr(0, close), abstract_id, tables);
    pos = at + close + kAbstractEnd.size();
  }

  // ForwardFinder needs positions that never go back, which holds because `pos` and `at` only grow
  // in the loop below. The trailing space in the last needle keeps out longer element names that
  // begin the same way.
  ForwardFinder abstract_ref(text, "<w:abstractNumId");
  ForwardFinder num_end(text, "</w:num>");
  ForwardFinder next_num(text, "<w:num ");
  pos = 0;
  for (;;) {
    const size_t at = next_num.next(pos);
    if (at == std::string_view::npos) break;
    const auto num_id_text = attribute_value(start_tag(text, at), "w:numId");
    if (!num_id_text) {
      pos = at + 1;
      continue;
    }
    const uint64_t num_id = read_unsigned(*num_id_text);
    pos = at + 1;
    {
      // The instance ends at its end tag, or at the next instance when that
      // is missing.
      size_t end = num_end.next(pos);
      const size_t following = next_num.next(pos);
      // Takes whichever comes first, the end tag or the next instance, so that an instance without
      // an end tag does not take over the overrides of the one after it.
      if (end == std::string_view::npos || (following != std::string_view::npos && following < end)) end = following;
      if (end == std::string_view::npos) end = text.size();
      read_start_overrides(text.substr(at, end - at), num_id, tables);
    }
    const size_t ref = abstract_ref.next(at);
    // Overrides may already be stored for this instance, but without an entry in `instances`
    // level_for does not find it.
    if (ref == std::string_view::npos) continue;
    tables.instances[num_id] = read_unsigned(attribute_value(text.substr(ref), "w:val").value_or(""));
  }
  return tables;
}

// Collects the numbering that paragraph styles carry, for style_numbering to resolve later.
// Based-on links are stored as ids only, so a style may come before the one it is based on.
void parse_styles(std::string_view styles_xml, NumberingTables& tables) {
  const std::string normalised = normalise_markup(styles_xml);
  const std::string_view text = normalised;
  static constexpr std::string_view kStyle = "<w:style ";
  static constexpr std::string_view kStyleEnd = "</w:style>";
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(kStyle, pos);
    if (at == std::string_view::npos) break;
    const size_t gt = text.find('>', at);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = text.substr(at, gt - at);
    size_t end = text.find(kStyleEnd, gt);
    if (end == std::string_view::npos) end = text.size();
    pos = end;
    if (tag.back() == '/') continue;
    const auto type = attribute_value(tag, "w:type");
    const auto id = attribute_value(tag, "w:styleId");
    // A style without a type is taken as a paragraph style; one without an id could not be looked
    // up and is skipped.
    if (!id || (type && *type != "paragraph")) continue;
    const std::string_view body = text.substr(gt + 1, end - gt - 1);
    StyleNumbering s;
    if (auto based = element_value(body, "<w:basedOn ")) s.based_on = std::string(*based);
    // The numId and level are searched only inside the numbering properties.
    if (const size_t num_pr = body.find("<w:numPr>"); num_pr != std::string_view::npos) {
      const size_t num_pr_end = body.find("</w:numPr>", num_pr);
      const std::string_view np =
          body.substr(num_pr, num_pr_end == std::string_view::npos ? std::string_view::npos : num_pr_end - num_pr);
      if (auto v = element_value(np, "<w:numId ")) s.num_id = read_unsigned(*v);
      if (auto v = element_value(np, "<w:ilvl ")) s.level = read_unsigned(*v);
    }
    // The first paragraph style marked as default wins.
    if (const auto def = attribute_value(tag, "w:default");
        def && (*def == "1" || *def == "true") && tables.default_style.empty()) {
      tables.default_style = std::string(*id);
    }
    // emplace keeps the first style when an id occurs twice.
    tables.styles.emplace(std::string(*id), std::move(s));
  }
}

// With a start of 1, items at levels 0, 1, 1, 0, 1 get the numbers 1, 1, 2, 2, 1: the second item
// at level 0 removes the counter of level 1, which then starts afresh. `start` has no effect while
// the level's counter exists.
uint64_t ListCounters::advance(const std::string& list, uint64_t level, uint64_t start) {
  std::map<uint64_t, uint64_t>& levels = lists_[list];
  // Relies on the map being ordered by level: everything from upper_bound on is deeper than this
  // item. It must come before the return, since deeper counters would otherwise run on under a new
  // parent item.
  levels.erase(levels.upper_bound(level), levels.end());
  auto [it, first] = levels.try_emplace(level, start);
  if (!first) ++it->second;  // wraps past the largest value
  return it->second;
}

std::optional<uint64_t> ListCounters::value(const std::string& list, uint64_t level) const {
  auto l = lists_.find(list);
  if (l == lists_.end()) return std::nullopt;
  auto it = l->second.find(level);
  if (it == l->second.end()) return std::nullopt;
  return it->second;
}

// If `placeholder` gives "3" for level 0 and "b" for level 1, "%1.%2)" becomes "3.b)". Inserted
// text is not searched for further placeholders.
std::string fill_level_text(std::string_view text, std::string_view number,
                            const std::function<std::optional<std::string>(uint64_t)>& placeholder) {
  std::string out;
  out.reserve(text.size() + number.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find('%', pos);
    if (at == std::string_view::npos) break;
    out.append(text, pos, at - pos);
    if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') {
      if (auto with = placeholder(static_cast<uint64_t>(text[at + 1] - '1'))) {
        out += *with;
      } else {
        out.append(text, at, 2);
      }
      pos = at + 2;
      continue;
    }
    // Anything else after the "%": the whole character, so that no
    // character is split.
    size_t width = 1;
    if (at + 1 < text.size()) width += utf8_sequence_length(static_cast<unsigned char>(text[at + 1]));
    out += number;
    // A "%" at the very end, or a character cut short, must not push `pos` past the end, because
    // the append after the loop throws for a position beyond the text.
    pos = std::min(text.size(), at + width);
  }
  out.append(text, pos);
  return out;
}

}  // namespace docx
