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

Result<std::string> extract_text(std::string_view bytes) {
  auto archive = ZipReader::open(bytes);
  if (!archive) return Error{archive.error()};
  std::string numbering = read_part(**archive, "word/numbering.xml").value_or("");
  auto document = read_part(**archive, "word/document.xml");
  if (!document) return Error{document_xml_missing_error()};
  const NumberingTables tables = parse_numbering(numbering);
  return passes::run_all(std::move(*document), tables);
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
  for (std::string_view name : {"instrText", "fldData", "delText"}) {
    const std::string open = "<w:" + std::string(name);
    const std::string close = "</w:" + std::string(name) + ">";
    RescanText t(std::move(text));
    for (;;) {
      const std::string_view rest = t.rest();
      const size_t at = rest.find(open);
      if (at == npos) break;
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
  static constexpr std::string_view kOpen = "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>";
  static constexpr std::string_view kClose = "</w:t>";
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(kOpen);
    if (at == npos) break;
    const size_t inner = at + kOpen.size();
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
  std::string s = replace_all(text, "<w:tab/>", "\t");
  s = replace_all(s, "<w:noBreakHyphen/>", "-");
  return replace_all(s, "<w:softHyphen/>", " - ");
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

std::string list_numbering(std::string_view text, const NumberingTables& tables) {
  static constexpr std::string_view kNumPr = "<w:numPr><w:ilvl w:val=\"";
  static constexpr std::string_view kNumId = "<w:numId w:val=\"";
  ForwardFinder num_pr_end(text, "</w:numPr>");
  ForwardFinder num_id(text, kNumId);
  ListCounters counters;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(kNumPr, pos);
    if (at == npos) {
      out.append(text, pos);
      break;
    }
    out.append(text, pos, at - pos);

    const size_t level_start = at + kNumPr.size();
    size_t level_end = text.find('"', level_start);
    if (level_end == npos) level_end = text.size();
    const uint64_t level = read_unsigned(text.substr(level_start, level_end - level_start));

    // The list's id must belong to this numbering element: one found only
    // after the element has ended belongs to a later paragraph, and taking it
    // would swallow all the text in between.
    const size_t id_at = num_id.next(level_end);
    const size_t element_end = num_pr_end.next(level_end);
    if (id_at == npos || (element_end != npos && id_at > element_end)) {
      out.push_back('<');
      pos = at + 1;
      continue;
    }
    const size_t id_start = id_at + kNumId.size();
    size_t id_end = text.find('"', id_start);
    if (id_end == npos) id_end = text.size();
    const uint64_t id = read_unsigned(text.substr(id_start, id_end - id_start));

    // Skip the id's own tag when it closes itself; otherwise leave the rest
    // of it to the tag stripping rather than searching further on.
    pos = id_end;
    if (const size_t gt = text.find('>', id_end); gt != npos && gt > 0 && text[gt - 1] == '/') {
      pos = gt + 1;
    }

    std::string key;
    const NumberingLevel* def = tables.level_for(id, level, key);
    if (def == nullptr) continue;
    std::string marker;
    if (def->format == NumberFormat::Bullet) {
      std::optional<char32_t> first;
      if (!def->level_text.empty()) {
        size_t len = 0;
        first = utf8_decode_at(def->level_text, 0, len);
      }
      marker = std::string(bullet_marker(first));
    } else {
      const uint64_t n = counters.advance(def->left, key, def->start);
      marker = fill_level_text(def->level_text, format_number(n, def->format), counters);
    }
    out.append(static_cast<size_t>(def->indent), ' ');
    out += marker;
    out.push_back(' ');
  }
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

namespace {

// Next paragraph start tag, "<w:p " or the attribute-less "<w:p>".
size_t find_paragraph(std::string_view text, size_t from) {
  for (;;) {
    const size_t at = text.find("<w:p", from);
    if (at == npos || at + 4 >= text.size()) return npos;
    if (text[at + 4] == ' ' || text[at + 4] == '>') return at;
    from = at + 4;
  }
}

}  // namespace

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
