// Literal text searches over markup, shared by the extraction passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace docx {

// The text after the first occurrence of `name` followed by `="`, up to the
// next double quote. The name may be the tail of a longer name and the
// occurrence may lie anywhere in `text`.
std::optional<std::string_view> attribute_value(std::string_view text, std::string_view name);

// The markup in the one spelling the extraction's literal searches expect,
// whatever ordinary spelling the producer chose: every start tag rewritten as
// `<name a="v" b="w">` or `<name a="v"/>` (one space between attributes,
// double quotes, no space before the end), every end tag as `</name>`,
// the empty markers written as a start and end tag pair (a tab, a line
// break, hyphens, capitals, the vertical alignment) as one empty-element
// tag, `<w:t>` without its xml:space attribute, capitals switched off
// explicitly dropped, and white space between tags dropped unless it is the
// content of a text element. Markup that cannot be read as a tag is copied
// as it stands.
std::string normalise_markup(std::string_view text);

// Drops everything from each "<" through the next ">", and every ">".
std::string strip_tags(std::string_view text);

// Replaces every occurrence of `from`, left to right, without overlaps.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Next occurrence of a fixed needle at or after a position, for callers whose
// positions never go back: every stretch of text is searched once.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  size_t next(size_t from) {
    if (from_ != kUnset && from >= from_ && (at_ == std::string_view::npos || at_ >= from)) {
      return at_;
    }
    from_ = from;
    at_ = text_.find(needle_, from);
    return at_;
  }

 private:
  static constexpr size_t kUnset = static_cast<size_t>(-1);
  std::string_view text_;
  std::string_view needle_;
  size_t from_ = kUnset;
  size_t at_ = std::string_view::npos;
};

}  // namespace docx
