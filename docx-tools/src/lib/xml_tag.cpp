/*
 * Reads a single XML tag in place, without building a document. read_xml_tag moves one position
 * forward over the name and then over attributes until ">" or "/>", and stores views into the
 * caller's text, which must outlive the tag. Values are returned as written, with entity
 * references undecoded.
 */
#include "xml_tag.h"

namespace docx {

namespace {
constexpr size_t npos = std::string_view::npos;
}  // namespace

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const XmlAttribute* XmlTag::attribute(std::string_view attribute_name) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name == attribute_name) return &a;
  }
  return nullptr;
}

// On false `tag` may be partly filled, so its content counts after true alone.
bool read_xml_tag(std::string_view text, size_t at, XmlTag& tag) {
  size_t p = at + 1;
  const size_t name_start = p;
  while (p < text.size() && !is_xml_space(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '<') ++p;
  // An end tag stops here, since "/" directly after "<" leaves the name empty.
  if (p == name_start || p >= text.size()) return false;
  tag.name = text.substr(name_start, p - name_start);
  tag.attributes.clear();
  for (;;) {
    // Remembered to tell whether white space was skipped: in a="1"b="2" nothing lies between the
    // attributes, and the tag is refused.
    const size_t before = p;
    while (p < text.size() && is_xml_space(text[p])) ++p;
    if (p >= text.size()) return false;
    if (text[p] == '>') {
      tag.empty = false;
      tag.end = p + 1;
      return true;
    }
    if (text[p] == '/') {
      if (p + 1 >= text.size() || text[p + 1] != '>') return false;
      tag.empty = true;
      tag.end = p + 2;
      return true;
    }
    if (p == before) return false;  // attributes are separated by white space
    const size_t attr_start = p;
    while (p < text.size() && !is_xml_space(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/' &&
           text[p] != '<') {
      ++p;
    }
    const std::string_view attr_name = text.substr(attr_start, p - attr_start);
    while (p < text.size() && is_xml_space(text[p])) ++p;
    if (attr_name.empty() || p >= text.size() || text[p] != '=') return false;
    ++p;
    while (p < text.size() && is_xml_space(text[p])) ++p;
    if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return false;
    const char quote = text[p];
    // Searching for the same quote lets the value hold ">", "/" and the other kind of quote.
    const size_t value_end = text.find(quote, p + 1);
    if (value_end == npos) return false;
    const std::string_view value = text.substr(p + 1, value_end - p - 1);
    if (value.find('<') != npos) return false;
    tag.attributes.push_back({attr_name, value});
    p = value_end + 1;
  }
}

// `at` must not exceed text.size(), or compare throws. After the name just white space or ">" may
// follow, so "</w:pPr>" does not match the name "w:p".
size_t xml_end_tag_at(std::string_view text, size_t at, std::string_view name) {
  if (text.compare(at, 2, "</") != 0 || text.compare(at + 2, name.size(), name) != 0) return npos;
  size_t p = at + 2 + name.size();
  while (p < text.size() && is_xml_space(text[p])) ++p;
  return p < text.size() && text[p] == '>' ? p + 1 : npos;
}

}  // namespace docx
