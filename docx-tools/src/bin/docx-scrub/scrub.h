// docx-scrub: a copy of a Word document without its personal metadata.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace docx {

inline constexpr std::string_view kZeroGuid = "{00000000-0000-0000-0000-000000000000}";

// Removes every element written exactly as `open` ... `close`, content
// included, always taking the first opening tag left in the text.
void remove_elements(std::string& text, std::string_view open, std::string_view close);

// Sets the value of every attribute named `name`, or whose name ends in it
// (xw:author for w:author), to `value`, in every start or empty-element tag
// of the text, however the tag spells it (white space around "=", either
// quote). Running text that reads like such an attribute, and the values of
// other attributes, stay as they are.
void replace_attribute_values(std::string& text, std::string_view name, std::string_view value);

// Like replace_attribute_values, but only for values shaped like a GUID in
// braces; other values of the name are left as they are.
void replace_guid_values(std::string& text, std::string_view name, std::string_view value);

// Rewrites every "DDDD-DD-DDTDD:DD:DDZ" to "1970-01-01T00:00:00Z".
void reset_timestamps(std::string& text);

// True for the entries whose content is rewritten (names ending in ".xml" or ".rels").
bool is_text_entry(std::string_view name);

// True for the metadata parts left out of the copy.
bool is_dropped_entry(std::string_view name);

// The rewrites every text entry goes through, in order: personal elements
// removed, names, initials, contact addresses and sign-in ids of authors
// emptied, document and site ids zeroed, timestamps reset.
void scrub_text(std::string& text);

// In a relationships part: the target of every attached-template relationship
// becomes the template's file name alone, without the folders of the path it
// was attached from (which name the user's own folders), whether "/", "\"
// or, in classic Mac paths, ":" separates them.
void shorten_template_targets(std::string& rels);

// Removes what refers to the entries in `dropped` from the package's content
// types (`entry_name` "[Content_Types].xml": their Override elements) or from
// a relationships part (`entry_name` ending in ".rels": the internal
// relationships whose target is one of them), so that no reference is left
// dangling. References compare without regard to ASCII case, as part names
// do, except that one naming a `kept` entry exactly stays. Any other entry,
// and every other byte, stays as it is.
void remove_references(std::string& text, std::string_view entry_name, const std::vector<std::string>& dropped,
                       const std::vector<std::string>& kept);

// The cleaned archive for the input document's bytes.
Result<std::string> scrub_archive(std::string_view docx_bytes);

// Reads the input named by the first argument and returns the archive.
Result<std::string> scrub_docx(int argc, char** argv);

// Entry point: writes the archive to standard output; returns the exit status.
int scrub_main(int argc, char** argv);

}  // namespace docx
