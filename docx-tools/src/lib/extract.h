// docx-text's extraction: the plain text of a Word document, laid out for an
// 80-column screen, from the document's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "numbering.h"
#include "result.h"
#include "zip_archive.h"

namespace docx {

Result<std::string> extract_text(std::string_view docx_bytes);

// "word/document.xml not found".
std::string document_xml_missing_error();

// The entry's content as text, or nullopt when there is no entry of exactly
// that name or it cannot be read (encrypted, unsupported method, damaged
// data, not UTF-8).
std::optional<std::string> read_part(const ZipReader& archive, std::string_view name);

// The textual passes, in the order extract_text runs them. Each takes the
// whole text and gives the rewritten text.
namespace passes {

std::string drop_xml_declaration(std::string text);
std::string replace_tag_range(std::string text, std::string_view prefix);
std::string remove_field_elements(std::string text);
std::string superscripts(std::string text);
std::string special_hyphens_and_tabs(std::string_view text);
std::string paragraph_borders(std::string text);
std::string capitals(std::string text);
std::string hyperlinks(std::string text);
std::string list_numbering(std::string_view text, const NumberingTables& tables);
std::string indentation(std::string_view text);
std::string line_breaks(std::string_view text);
std::string empty_paragraphs(std::string_view text);
std::string paragraph_layout(std::string_view text);

// All passes from the XML declaration to the entity decoding.
std::string run_all(std::string document_xml, const NumberingTables& tables);

}  // namespace passes
}  // namespace docx
