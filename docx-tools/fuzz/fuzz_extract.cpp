// libFuzzer target over docx-text's extraction and docx-scrub's rewrites.
// An input starting with "PK" is taken as a whole package; any other input is
// split at its first NUL into numbering.xml (read as styles.xml too) and
// document.xml texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract.h"
#include "numbering.h"
#include "scrub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) {
    (void)docx::extract_text(input);
    (void)docx::scrub_archive(input);
    return 0;
  }
  const size_t nul = input.find('\0');
  const std::string_view numbering = nul == std::string_view::npos ? "" : input.substr(0, nul);
  const std::string_view document = nul == std::string_view::npos ? input : input.substr(nul + 1);
  docx::NumberingTables tables = docx::parse_numbering(numbering);
  docx::parse_styles(numbering, tables);
  (void)docx::passes::run_all(std::string(document), tables);
  std::string scrubbed(document);
  docx::scrub_text(scrubbed);
  docx::shorten_template_targets(scrubbed);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels"}) {
    std::string refs(document);
    docx::remove_references(refs, part, {"docProps/core.xml", "docProps/custom.xml"}, {"DocProps/Core.xml"});
  }
  return 0;
}
