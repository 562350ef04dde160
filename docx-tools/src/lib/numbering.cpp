#include "numbering.h"

#include <algorithm>

#include "markup.h"
#include "numbers.h"
#include "utf8.h"

namespace docx {
namespace {

std::string level_key(uint64_t abstract_id, uint64_t level) {
  return std::to_string(abstract_id) + ":" + std::to_string(level);
}

// Value of `name` after the first `element` in `level`, or nullopt.
std::optional<std::string_view> element_value(std::string_view level, std::string_view element) {
  const size_t at = level.find(element);
  if (at == std::string_view::npos) return std::nullopt;
  return attribute_value(level.substr(at), "w:val");
}

void read_levels(std::string_view block, uint64_t abstract_id, NumberingTables& tables) {
  static constexpr std::string_view kLevel = "<w:lvl w:ilvl=\"";
  size_t pos = 0;
  for (;;) {
    const size_t at = block.find(kLevel, pos);
    if (at == std::string_view::npos) return;
    const uint64_t level_no = read_unsigned(attribute_value(block.substr(at), "w:ilvl").value_or(""));
    size_t end = block.find("<w:lvl ", at + 1);
    if (end == std::string_view::npos) end = block.size();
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
    tables.levels[level_key(abstract_id, level_no)] = std::move(l);
  }
}

}  // namespace

const NumberingLevel* NumberingTables::level_for(uint64_t num_id, uint64_t level, std::string& key) const {
  auto inst = instances.find(num_id);
  if (inst == instances.end()) return nullptr;
  key = level_key(inst->second, level);
  auto it = levels.find(key);
  return it == levels.end() ? nullptr : &it->second;
}

NumberingTables parse_numbering(std::string_view text) {
  NumberingTables tables;

  static constexpr std::string_view kAbstract = "<w:abstractNum w:abstractNumId=\"";
  static constexpr std::string_view kAbstractEnd = "</w:abstractNum>";
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(kAbstract, pos);
    if (at == std::string_view::npos) break;
    const std::string_view r = text.substr(at);
    const uint64_t abstract_id = read_unsigned(attribute_value(r, "w:abstractNumId").value_or(""));
    const size_t close = r.find(kAbstractEnd);
    if (close == std::string_view::npos) break;
    read_levels(r.substr(0, close), abstract_id, tables);
    pos = at + close + kAbstractEnd.size();
  }

  static constexpr std::string_view kNum = "<w:num w:numId=\"";
  ForwardFinder abstract_ref(text, "<w:abstractNumId");
  pos = 0;
  for (;;) {
    const size_t at = text.find(kNum, pos);
    if (at == std::string_view::npos) break;
    const uint64_t num_id = read_unsigned(attribute_value(text.substr(at), "w:numId").value_or(""));
    pos = at + 1;
    const size_t ref = abstract_ref.next(at);
    if (ref == std::string_view::npos) continue;
    tables.instances[num_id] = read_unsigned(attribute_value(text.substr(ref), "w:val").value_or(""));
  }
  return tables;
}

uint64_t ListCounters::advance(uint64_t left, const std::string& key, uint64_t start) {
  while (lefts_.size() > 1 && left < lefts_.back()) {
    lefts_.pop_back();
    keys_.pop_back();
    counters_.pop_back();
  }
  if (left != lefts_.back()) {
    lefts_.push_back(left);
    keys_.emplace_back(key);
    counters_.push_back(start);
    return start;
  }
  if (!keys_.back() || *keys_.back() != key) {
    keys_.back() = key;
    counters_.back() = start;
    return start;
  }
  return ++counters_.back();  // wraps past the largest value
}

std::string fill_level_text(std::string_view text, std::string_view number, const ListCounters& counters) {
  // The text is filled from its right end: text[0, limit) is still original,
  // and everything after it is kept reversed in `tail`, so that every fill
  // costs only what it adds.
  std::string tail;
  size_t limit = text.size();
  auto fill_last = [&](std::string_view with) {
    const size_t at = limit == 0 ? std::string_view::npos : text.rfind('%', limit - 1);
    if (at == std::string_view::npos) return false;
    if (at + 1 < limit) {
      // The "%" and the character after it: one byte for the usual digit,
      // the whole character otherwise.
      size_t width = 1 + utf8_sequence_length(static_cast<unsigned char>(text[at + 1]));
      width = std::min(width, limit - at);
      tail.append(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - limit),
                  text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - at - width));
    } else if (!tail.empty()) {
      tail.pop_back();  // the byte after this "%" is the start of an earlier fill
    }
    tail.append(with.rbegin(), with.rend());
    limit = at;
    return true;
  };
  if (fill_last(number)) {
    for (size_t i = counters.depth() - 1; i-- > 0;) {
      if (!fill_last(std::to_string(counters.counter_at(i)))) break;
    }
  }
  std::string out(text.substr(0, limit));
  out.append(tail.rbegin(), tail.rend());
  return out;
}

}  // namespace docx
