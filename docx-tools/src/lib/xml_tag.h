// Reading one tag of a package part's markup, shared by docx-text's
// normalising pass and docx-scrub's edits (attribute values, relationships
// and content types).
#pragma once

#include <string_view>
#include <vector>

namespace docx {

bool is_xml_space(char c);

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // a view into the text the tag was read from
};

// One start or empty-element tag.
struct XmlTag {
  std::string_view name;
  std::vector<XmlAttribute> attributes;
  bool empty = false;  // written as an empty-element tag
  size_t end = 0;      // one past its ">"

  const XmlAttribute* attribute(std::string_view attribute_name) const;
};

// Reads the start or empty-element tag at text[at] == '<': attributes
// separated by white space, values in single or double quotes holding no
// "<". Gives false for anything else (end tags, comments, declarations,
// markup that is not well-formed).
bool read_xml_tag(std::string_view text, size_t at, XmlTag& tag);

// Where `</name>` (white space allowed before its ">") ends when it stands
// at `at`, or npos.
size_t xml_end_tag_at(std::string_view text, size_t at, std::string_view name);

}  // namespace docx
