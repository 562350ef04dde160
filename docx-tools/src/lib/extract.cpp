#include "extract.h"

#include <array>

#include "characters.h"
#include "markup.h"
#include "numbers.h"
#include "rescan_text.h"
#include "upper_case.h"
#include "utf8.h"

namespace docx {

std::string document_xml_missing_error() { return "word/document.xml not found"; }

std::optional<std::string> read_part(const ZipReader& archive, std::string_view name) {
  const int64_t index = archive.find(name);
  if (index < 0) return std::nullopt;
  auto content = archive.read(static_cast<size_t>(index), "entry too large");
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  return std::move(content).value();
}

namespace {

constexpr std::string_view kMainPart = "word/document.xml";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The main part, refused with its own error when it is too large to hold.
Result<std::string> read_main_part(const ZipReader& archive) {
  const int64_t index = archive.find(kMainPart);
  if (index < 0) return Error{document_xml_missing_error()};
  const std::string too_large = inflated_too_large_error(kMainPart);
  auto content = archive.read(static_cast<size_t>(index), too_large);
  if (!content) {
    if (content.error() == too_large) return Error{too_large};
    return Error{document_xml_missing_error()};
  }
  if (!is_valid_utf8(*content)) return Error{document_xml_missing_error()};
  // A byte-order mark is no part of the text.
  if (content->starts_with(kByteOrderMark)) content->erase(0, kByteOrderMark.size());
  return content;
}

}  // namespace

Result<std::string> extract_text(std::string_view bytes) {
  auto archive = ZipReader::open(bytes);
  if (!archive) return Error{archive.error()};
  NumberingTables tables;
  {
    const std::string numbering = read_part(**archive, "word/numbering.xml").value_or("");
    tables = parse_numbering(numbering);
  }
  if (auto styles = read_part(**archive, "word/styles.xml")) parse_styles(*styles, tables);
  auto document = read_main_part(**archive);
  if (!document) return Error{document.error()};
  std::string text = passes::run_all(std::move(*document), tables);
  // Nor does the text start with one that stood in the first run's text.
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

namespace passes {
namespace {

constexpr size_t npos = std::string_view::npos;

bool starts_with_at(std::string_view text, size_t at, std::string_view what) {
  return text.compare(at, what.size(), what) == 0;
}

}  // namespace

std::string drop_xml_declaration(std::string text) {
  size_t p = text.find("?>\n");
  if (p == npos) p = text.find("?>\r\n");
  if (p == npos) return text;
  const size_t cut = text.find('\n', p) + 1;
  if (text.rfind("<?xml ", 0) == 0 && cut >= 6) text.erase(0, cut);
  return text;
}

std::string replace_tag_range(std::string text, std::string_view prefix) {
  const std::string open = "<" + std::string(prefix) + ":";
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(open);
    if (at == npos) break;
    const size_t name_start = at + open.size();
    size_t name_end = rest.find_first_of(" >", name_start);
    if (name_end == npos) name_end = rest.size();
    const std::string close =
        "</" + std::string(prefix) + ":" + std::string(rest.substr(name_start, name_end - name_start)) + ">";
    const size_t end = rest.find(close, at);
    if (end == npos) break;
    t.replace(at, end + close.size(), "", open.size() - 1);
  }
  return std::move(t).finish();
}

std::string remove_field_elements(std::string text) {
  // The source of a tracked move goes like deleted text: what is shown is
  // the text with the changes accepted, where it stands at the destination.
  for (std::string_view name : {"instrText", "fldData", "delText", "moveFrom"}) {
    const std::string open = "<w:" + std::string(name);
    const std::string close = "</w:" + std::string(name) + ">";
    RescanText t(std::move(text));
    size_t from = 0;
    for (;;) {
      const std::string_view rest = t.rest();
      const size_t at = rest.find(open, from);
      if (at == npos) break;
      // Only the element of exactly this name (the markers of a moved range
      // start with the same letters).
      const size_t after = at + open.size();
      if (after < rest.size() && rest[after] != ' ' && rest[after] != '>' && rest[after] != '/') {
        from = after;
        continue;
      }
      from = 0;
      // An empty element written as one self-closing tag has no closing tag
      // of its own: remove the tag alone rather than everything up to the
      // closing tag of a later element.
      const size_t tag_end = rest.find('>', at + open.size());
      if (tag_end != npos && rest[tag_end - 1] == '/') {
        t.replace(at, tag_end + 1, "", open.size() - 1);
        continue;
      }
      const size_t end = rest.find(close, at);
      if (end == npos) break;
      t.replace(at, end + close.size(), "", open.size() - 1);
    }
    text = std::move(t).finish();
  }
  return text;
}

std::string superscripts(std::string text) {
  static constexpr std::string_view kOpen = "<w:vertAlign w:val=\"superscript\"/>";
  static constexpr std::string_view kRunText = "</w:rPr><w:t>";
  static constexpr std::string_view kClose = "</w:t>";
  RescanText t(std::move(text));
  size_t from = 0;
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(kOpen, from);
    if (at == npos) break;
    // Run properties written after the alignment (a language, say) are
    // empty-element tags: skip them up to the end of the properties.
    size_t p = at + kOpen.size();
    while (p < rest.size() && rest[p] == '<' && rest.compare(p, 2, "</") != 0) {
      const size_t gt = rest.find('>', p);
      if (gt == npos || rest[gt - 1] != '/') break;
      p = gt + 1;
    }
    if (rest.compare(p, kRunText.size(), kRunText) != 0) {
      from = at + 1;
      continue;
    }
    from = 0;
    const size_t inner = p + kRunText.size();
    const size_t end = rest.find(kClose, inner);
    if (end == npos) break;
    std::string with = "[";
    with.append(rest, inner, end - inner);
    with.push_back(']');
    t.replace(at, end + kClose.size(), with, kOpen.size() - 1);
  }
  return std::move(t).finish();
}

std::string special_hyphens_and_tabs(std::string_view text) {
  // The three replacements in one pass: none of them can make or break a
  // match of another, so the result is that of three passes in turn,
  // without two more copies of the whole text.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMarks = {
      {{"<w:tab/>", "\t"}, {"<w:noBreakHyphen/>", "-"}, {"<w:softHyphen/>", " - "}}};
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find("<w:", pos);
    if (at == npos) break;
    bool replaced = false;
    for (const auto& [from, to] : kMarks) {
      if (starts_with_at(text, at, from)) {
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.append(text, pos, at + 3 - pos);
      pos = at + 3;
    }
  }
  out.append(text, pos);
  return out;
}

std::string paragraph_borders(std::string text) {
  static constexpr std::string_view kOpen = "<w:pBdr>";
  static constexpr std::string_view kClose = "</w:pBdr>";
  static const std::string kRule = std::string(80, '-') + "\n";
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(kOpen);
    if (at == npos) break;
    const size_t end = rest.find(kClose, at + kOpen.size());
    if (end == npos) break;
    t.replace(at, end + kClose.size(), kRule, kOpen.size() - 1);
  }
  return std::move(t).finish();
}

namespace {

enum class CapsTarget { None, RunText, Boundary };

// What follows a capitals tag: the start of its run's text, or a mark that
// the run (or paragraph) ends first, or another capitals tag.
CapsTarget next_caps_target(std::string_view rest, size_t from, size_t& tag_start, size_t& text_start) {
  static constexpr std::array<std::string_view, 7> kBoundaries = {"</w:r>", "<w:r>", "<w:r ",    "</w:p>",
                                                                  "<w:p>",  "<w:p ", "<w:caps/>"};
  size_t pos = from;
  for (;;) {
    const size_t lt = rest.find('<', pos);
    if (lt == npos) return CapsTarget::None;
    if (starts_with_at(rest, lt, "<w:t>")) {
      tag_start = lt;
      text_start = lt + 5;
      return CapsTarget::RunText;
    }
    if (starts_with_at(rest, lt, "<w:t ")) {
      const size_t gt = rest.find('>', lt);
      if (gt == npos) return CapsTarget::None;
      tag_start = lt;
      text_start = gt + 1;
      return CapsTarget::RunText;
    }
    for (std::string_view b : kBoundaries) {
      if (starts_with_at(rest, lt, b)) return CapsTarget::Boundary;
    }
    pos = lt + 1;
  }
}

}  // namespace

std::string capitals(std::string text) {
  static constexpr std::string_view kCaps = "<w:caps/>";
  static constexpr std::string_view kClose = "</w:t>";
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(kCaps);
    if (at == npos) break;
    const size_t after = at + kCaps.size();
    size_t tag_start = 0, text_start = 0;
    const CapsTarget target = next_caps_target(rest, after, tag_start, text_start);
    if (target == CapsTarget::None) break;
    if (target == CapsTarget::Boundary) {
      // No text of its own in this run: drop the tag, touch nothing else.
      t.replace(at, after, "", kCaps.size() - 1);
      continue;
    }
    const size_t end = rest.find(kClose, text_start);
    if (end == npos) break;
    // Whatever stands between the tag and the run text stays for the later
    // passes: tabs, breaks and footnote marks of the same run are text too.
    std::string with(rest.substr(after, tag_start - after));
    with += upper_case_run_text(rest.substr(text_start, end - text_start));
    t.replace(at, end + kClose.size(), with, kCaps.size() - 1);
  }
  return std::move(t).finish();
}

std::string hyperlinks(std::string text) {
  static constexpr std::string_view kOpen = "<w:hyperlink r:id=\"";
  static constexpr std::string_view kClose = "</w:hyperlink>";
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(kOpen);
    if (at == npos) break;
    // The relationship id ends at the next quote; the link shows no target.
    if (rest.find('"', at + kOpen.size()) == npos) break;
    const size_t gt = rest.find('>', at);
    if (gt == npos) break;
    const size_t end = rest.find(kClose, gt + 1);
    if (end == npos) break;
    const std::string with = strip_tags(rest.substr(gt + 1, end - gt - 1));
    t.replace(at, end + kClose.size(), with, kOpen.size() - 1);
  }
  return std::move(t).finish();
}

namespace {

// The value of the first `element` tag in `text`, read as unsigned.
std::optional<uint64_t> element_number(std::string_view text, std::string_view element) {
  const size_t at = text.find(element);
  if (at == npos) return std::nullopt;
  const std::string_view tag = text.substr(at, text.find('>', at) - at);
  const auto value = attribute_value(tag, "w:val");
  if (!value) return std::nullopt;
  return read_unsigned(*value);
}

// Next paragraph start tag, "<w:p " or the attribute-less "<w:p>".
size_t find_paragraph(std::string_view text, size_t from) {
  for (;;) {
    const size_t at = text.find("<w:p", from);
    if (at == npos || at + 4 >= text.size()) return npos;
    if (text[at + 4] == ' ' || text[at + 4] == '>') return at;
    from = at + 4;
  }
}

// The list prefix of one numbered paragraph, or nothing.
std::string list_prefix(const NumberingTables& tables, ListCounters& counters, uint64_t num_id, uint64_t level) {
  const auto list = tables.list_level(num_id, level);
  if (!list) return "";
  const NumberingLevel* def = list->def;
  std::string marker;
  if (def->format == NumberFormat::Bullet) {
    std::optional<char32_t> first;
    if (!def->level_text.empty()) {
      size_t len = 0;
      first = utf8_decode_at(def->level_text, 0, len);
    }
    marker = std::string(bullet_marker(first));
  } else {
    const uint64_t n = counters.advance(list->list, level, list->start);
    // The other levels' placeholders show their current numbers in their
    // own formats (the start of one not counted yet); deeper levels stay
    // as written.
    auto placeholder = [&](uint64_t other) -> std::optional<std::string> {
      if (other > level) return std::nullopt;
      if (other == level) return format_number(n, def->format);
      const auto up = tables.list_level(num_id, other);
      if (!up) return std::nullopt;
      const uint64_t value = counters.value(list->list, other).value_or(up->start);
      const NumberFormat format = up->def->format == NumberFormat::Bullet ? NumberFormat::Decimal : up->def->format;
      return format_number(value, format);
    };
    marker = fill_level_text(def->level_text, format_number(n, def->format), placeholder);
  }
  std::string prefix(static_cast<size_t>(def->indent), ' ');
  prefix += marker;
  prefix.push_back(' ');
  return prefix;
}

}  // namespace

std::string list_numbering(std::string_view text, const NumberingTables& tables) {
  static constexpr std::string_view kProps = "<w:pPr>";
  static constexpr std::string_view kPropsEnd = "</w:pPr>";
  static constexpr std::string_view kNumPr = "<w:numPr>";
  static constexpr std::string_view kNumPrEnd = "</w:numPr>";
  ForwardFinder props_end(text, kPropsEnd);
  ListCounters counters;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t pos = 0;
  for (;;) {
    const size_t at = find_paragraph(text, pos);
    if (at == npos) break;
    const size_t gt = text.find('>', at);
    if (gt == npos) break;
    const size_t props = gt + 1;
    if (text[gt - 1] == '/') {
      out.append(text, pos, props - pos);
      pos = props;
      continue;
    }

    // The paragraph's own properties: the first thing in it, without the
    // earlier properties a tracked change keeps.
    std::string_view own;
    size_t own_at = props;
    if (text.compare(props, kProps.size(), kProps) == 0) {
      own_at = props + kProps.size();
      const size_t own_end = props_end.next(own_at);
      if (own_end != npos) {
        own = text.substr(own_at, own_end - own_at);
        own = own.substr(0, own.find("<w:pPrChange"));
      }
    }

    // Its own numbering wins over its style's; where it gives a level but
    // no list, the list comes from the style.
    std::optional<uint64_t> num_id, level;
    size_t cut_from = npos, cut_to = npos;
    if (const size_t np = own.find(kNumPr); np != npos) {
      const size_t np_end = own.find(kNumPrEnd, np);
      if (np_end != npos) {
        const std::string_view num_pr = own.substr(np, np_end - np);
        num_id = element_number(num_pr, "<w:numId ");
        level = element_number(num_pr, "<w:ilvl ");
        cut_from = own_at + np;
        cut_to = own_at + np_end + kNumPrEnd.size();
      }
    }
    if (!num_id) {
      std::string_view style = tables.default_style;
      if (const size_t ps = own.find("<w:pStyle "); ps != npos) {
        style = attribute_value(own.substr(ps, own.find('>', ps) - ps), "w:val").value_or("");
      }
      if (auto from_style = tables.style_numbering(style)) {
        num_id = from_style->first;
        if (!level) level = from_style->second;
      }
    }
    std::string prefix;
    if (num_id && *num_id != 0) prefix = list_prefix(tables, counters, *num_id, level.value_or(0));
    if (prefix.empty()) {
      out.append(text, pos, props - pos);
      pos = props;
      continue;
    }
    // The prefix takes the place of the numbering properties, or stands at
    // the start of the properties.
    if (cut_from != npos) {
      out.append(text, pos, cut_from - pos);
      out += prefix;
      pos = cut_to;
    } else {
      out.append(text, pos, own_at - pos);
      out += prefix;
      pos = own_at;
    }
  }
  out.append(text, pos);
  return out;
}

std::string indentation(std::string_view text) {
  static constexpr std::string_view kInd = "<w:ind w:";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(kInd, pos);
    if (at == npos) break;
    const size_t gt = text.find('>', at);
    if (gt == npos) break;  // an unfinished tag: the rest stays as it is
    out.append(text, pos, at - pos);
    const std::string_view tag = text.substr(at, gt - at);
    auto left = attribute_value(tag, "w:left");
    if (!left) left = attribute_value(tag, "w:firstLine");
    const double l = left ? read_decimal_fraction(*left) : 0.0;
    const auto hanging = attribute_value(tag, "w:hanging");
    const double h = hanging ? read_decimal_fraction(*hanging) : 0.0;
    out.append(static_cast<size_t>(columns_from_twips(l, h)), ' ');
    pos = gt + 1;
  }
  out.append(text, pos);
  return out;
}

std::string line_breaks(std::string_view text) { return replace_all(text, "<w:br/>", "\n"); }

std::string empty_paragraphs(std::string_view text) {
  ForwardFinder next_gt(text, ">");
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find("<w:p", pos);
    if (at == npos) break;
    const size_t after = at + 4;
    if (after < text.size() && text[after] == ' ') {
      const size_t gt = next_gt.next(after);
      if (gt != npos && text[gt - 1] == '/') {
        out.append(text, pos, at - pos);
        out.push_back('\n');
        pos = gt + 1;
      } else {
        out.append(text, pos, after + 1 - pos);
        pos = after + 1;
      }
    } else if (starts_with_at(text, after, "/>")) {
      // The same empty paragraph written without attributes.
      out.append(text, pos, at - pos);
      out.push_back('\n');
      pos = after + 2;
    } else {
      out.append(text, pos, after - pos);
      pos = after;
    }
  }
  out.append(text, pos);
  return out;
}

std::string paragraph_layout(std::string_view text) {
  static constexpr std::string_view kEnd = "</w:p>";
  static constexpr std::string_view kJc = "<w:jc w:val=\"";
  ForwardFinder paragraph_end(text, kEnd);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = find_paragraph(text, pos);
    if (at == npos) {
      out.append(text, pos);
      break;
    }
    out.append(text, pos, at - pos);
    const size_t gt = text.find('>', at);
    if (gt == npos) {
      out.append(text, at);
      break;
    }
    if (text[gt - 1] == '/') {
      out.append(text, at, gt + 1 - at);
      pos = gt + 1;
      continue;
    }
    const size_t end = paragraph_end.next(gt + 1);
    if (end == npos) {
      out.append(text, at, gt + 1 - at);
      pos = gt + 1;
      continue;
    }
    const std::string_view body = text.substr(gt + 1, end - gt - 1);
    std::string_view align;
    if (const size_t jc = body.find(kJc); jc != npos) {
      align = attribute_value(body.substr(jc), "w:val").value_or("");
    }
    std::string line = strip_tags(body);
    line.push_back('\n');
    const size_t len = line.size();
    if (align == "right" && len < 80) {
      out.append(80 - len, ' ');
    } else if (align == "center" && len <= 78) {
      out.append((80 - len) / 2, ' ');
    }
    out += line;
    pos = end + kEnd.size();
  }
  return out;
}

std::string run_all(std::string text, const NumberingTables& tables) {
  text = drop_xml_declaration(std::move(text));
  text = normalise_markup(text);
  text = replace_tag_range(std::move(text), "wp14");
  text = replace_tag_range(std::move(text), "wp");
  text = remove_field_elements(std::move(text));
  text = superscripts(std::move(text));
  text = special_hyphens_and_tabs(text);
  text = paragraph_borders(std::move(text));
  text = capitals(std::move(text));
  text = hyperlinks(std::move(text));
  text = list_numbering(text, tables);
  text = indentation(text);
  text = line_breaks(text);
  text = empty_paragraphs(text);
  text = paragraph_layout(text);
  text = strip_tags(text);
  text = map_characters(text);
  return decode_entities(text);
}

}  // namespace passes
}  // namespace docx
