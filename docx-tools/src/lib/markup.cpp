/*
 * Brings Word markup to one fixed spelling, so that elements and attributes can be found by plain
 * string search instead of parsing. normalise_markup makes a single forward pass, reads start tags
 * with read_xml_tag, adjusts a few elements and writes the tags back through append_tag. The other
 * public functions are literal searches that know nothing of nesting or quoting. No state is kept
 * between calls; the results are new strings, except that attribute_value returns a view into its
 * argument.
 */
#include "markup.h"

#include <array>
#include <vector>

#include "xml_tag.h"

namespace docx {
namespace {

constexpr size_t npos = std::string_view::npos;

bool all_space(std::string_view s) {
  for (char c : s) {
    if (!is_xml_space(c)) return false;
  }
  return true;
}

// Elements whose content is text: white space inside them is kept.
bool is_text_element(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kText = {"w:t",       "w:delText", "w:instrText", "w:delInstrText",
                                                            "w:fldData", "m:t"};
  for (std::string_view t : kText) {
    if (name == t) return true;
  }
  return false;
}

// Elements that mark something by being there and have no content: written
// with a separate end tag they are the same as the empty-element tag.
bool is_marker_element(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kMarkers = {"w:tab",        "w:br",   "w:noBreakHyphen",
                                                               "w:softHyphen", "w:caps", "w:vertAlign"};
  for (std::string_view m : kMarkers) {
    if (name == m) return true;
  }
  return false;
}

// Compares exactly and in lower case; any other value, an empty one included, leaves the property
// on.
bool is_false_value(std::string_view v) { return v == "false" || v == "0" || v == "off"; }

// Escapes the two characters that would mislead the literal searches: a double quote would end the
// value early in attribute_value, and a ">" would end the tag early in strip_tags. Everything else
// in a value is copied unchanged.
void append_tag(std::string& out, std::string_view name, const std::vector<XmlAttribute>& attributes, bool empty) {
  out.push_back('<');
  out.append(name);
  for (const XmlAttribute& a : attributes) {
    out.push_back(' ');
    out.append(a.name);
    out.append("=\"");
    for (char c : a.value) {
      if (c == '"') {
        out.append("&quot;");
      } else if (c == '>') {
        out.append("&gt;");
      } else {
        out.push_back(c);
      }
    }
    out.push_back('"');
  }
  out.append(empty ? "/>" : ">");
}

}  // namespace

std::string normalise_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  XmlTag tag;
  bool in_text_element = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lt = text.find('<', pos);
    const std::string_view between = text.substr(pos, (lt == npos ? text.size() : lt) - pos);
    // A run with even one other character is kept whole, with the spaces around it.
    if (in_text_element || !all_space(between)) out.append(between);
    if (lt == npos) break;
    in_text_element = false;

    // Comments, processing instructions, CDATA and declarations stay as
    // they are.
    std::string_view close_mark;
    // The longer openings are tested first: a comment or CDATA section also starts with the two
    // characters of a declaration and would otherwise end at the first ">" inside it.
    if (text.compare(lt, 4, "<!--") == 0) {
      close_mark = "-->";
    } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
      close_mark = "]]>";
    } else if (text.compare(lt, 2, "<?") == 0) {
      close_mark = "?>";
    } else if (text.compare(lt, 2, "<!") == 0) {
      close_mark = ">";
    }
    if (!close_mark.empty()) {
      const size_t end = text.find(close_mark, lt + 2);
      // A construct that is never closed takes the rest of the text, which ends the loop.
      const size_t stop = end == npos ? text.size() : end + close_mark.size();
      out.append(text, lt, stop - lt);
      pos = stop;
      continue;
    }

    if (text.compare(lt, 2, "</") == 0) {
      size_t p = lt + 2;
      while (p < text.size() && !is_xml_space(text[p]) && text[p] != '>' && text[p] != '<') ++p;
      const std::string_view name = text.substr(lt + 2, p - lt - 2);
      const size_t end = xml_end_tag_at(text, lt, name);
      if (name.empty() || end == npos) {
        out.push_back('<');
        pos = lt + 1;
        continue;
      }
      out.append("</");
      out.append(name);
      out.push_back('>');
      pos = end;
      continue;
    }

    if (!read_xml_tag(text, lt, tag)) {
      // Not a tag this reader understands: copy its "<" and go on, so
      // that the later passes see the bytes as written.
      out.push_back('<');
      pos = lt + 1;
      continue;
    }
    pos = tag.end;
    if (!tag.empty && is_marker_element(tag.name)) {
      if (const size_t end = xml_end_tag_at(text, pos, tag.name); end != npos) {
        tag.empty = true;
        pos = end;
      }
    }
    if (tag.name == "w:caps") {
      const XmlAttribute* val = tag.attribute("w:val");
      // pos is already past an end tag folded in above, so dropping the start tag leaves no stray
      // end tag behind.
      if (val != nullptr && is_false_value(val->value)) continue;
      tag.attributes.clear();
    } else if (tag.name == "w:br") {
      // A line break that only wraps the text, written out in full; page
      // and column breaks keep their attributes.
      const XmlAttribute* type = tag.attribute("w:type");
      if (type == nullptr || type->value == "textWrapping") tag.attributes.clear();
    } else if (tag.name == "w:t") {
      tag.attributes.clear();
    }
    append_tag(out, tag.name, tag.attributes, tag.empty);
    in_text_element = !tag.empty && is_text_element(tag.name);
  }
  return out;
}

// Gives an empty view for an empty value, and nullopt when the name or the closing quote is
// missing. The result points into `text` and is valid only as long as the caller's buffer.
std::optional<std::string_view> attribute_value(std::string_view text, std::string_view name) {
  std::string pattern;
  pattern.reserve(name.size() + 2);
  pattern.append(name);
  pattern.append("=\"");
  const size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + pattern.size();
  const size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

// Entities are copied undecoded, and a "<" with no ">" after it drops the rest of the text.
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_markup = false;
  for (char c : text) {
    if (c == '<') {
      in_markup = true;
    } else if (c == '>') {
      in_markup = false;
    } else if (!in_markup) {
      out.push_back(c);
    }
  }
  return out;
}

// `from` must not be empty, since the position would then never advance. Inserted text is not
// searched again: replacing "aa" with "a" in "aaaa" gives "aa".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace docx
