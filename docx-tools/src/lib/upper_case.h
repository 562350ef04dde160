// Full Unicode upper-case mapping (one character may become several).
#pragma once

#include <string>
#include <string_view>

namespace docx {

// Upper case of UTF-8 text in the root locale. The five predefined entity
// references (&amp; &apos; &gt; &lt; &quot;) are kept as written, so that
// they still decode afterwards.
std::string upper_case_run_text(std::string_view text);

}  // namespace docx
