#include "scrub.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "os_error.h"
#include "rescan_text.h"
#include "utf8.h"
#include "xml_tag.h"
#include "zip_archive.h"

namespace docx {

void remove_elements(std::string& text, std::string_view open, std::string_view close) {
  RescanText t(std::move(text));
  for (;;) {
    const std::string_view rest = t.rest();
    const size_t at = rest.find(open);
    if (at == std::string_view::npos) break;
    const size_t end = rest.find(close, at);
    if (end == std::string_view::npos) break;
    t.replace(at, end + close.size(), "", open.size() - 1);
  }
  text = std::move(t).finish();
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_braced_guid(std::string_view v) {
  if (v.size() != 38 || v.front() != '{' || v.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? v[i] != '-' : !is_hex(v[i])) return false;
  }
  return true;
}

bool any_value(std::string_view) { return true; }

// Replaces text[from, to) by `with`, which must stay valid until the edit is made.
struct Edit {
  size_t from = 0;
  size_t to = 0;
  std::string_view with;
};

// Calls `visit(at, tag, edits)` for every start or empty-element tag of
// `text` (at: its "<"), in order, each read with read_xml_tag; `visit` adds
// the edits to make, in order, none before an earlier one. Running text,
// end tags, comments and declarations are never visited.
template <class Visit>
void edit_tags(std::string& text, Visit visit) {
  std::vector<Edit> edits;
  XmlTag tag;
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find('<', pos);
    if (at == std::string::npos) break;
    if (!read_xml_tag(text, at, tag)) {
      pos = at + 1;
      continue;
    }
    visit(at, tag, edits);
    pos = tag.end;
  }
  if (edits.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const Edit& e : edits) {
    out.append(text, copied, e.from - copied);
    out += e.with;
    copied = e.to;
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// An attribute to rewrite: every attribute whose name is `name` or ends in
// it, where `applies` accepts its old value, gets `value`.
struct AttributeRule {
  std::string_view name;
  std::string_view value;
  bool (*applies)(std::string_view old) = any_value;
};

void replace_attributes(std::string& text, std::span<const AttributeRule> rules) {
  const char* const base = text.data();
  edit_tags(text, [&](size_t, const XmlTag& tag, std::vector<Edit>& edits) {
    for (const XmlAttribute& a : tag.attributes) {
      for (const AttributeRule& rule : rules) {
        if (!a.name.ends_with(rule.name)) continue;
        if (rule.applies(a.value)) {
          const auto from = static_cast<size_t>(a.value.data() - base);
          edits.push_back({from, from + a.value.size(), rule.value});
        }
        break;
      }
    }
  });
}

// What every text entry loses: the names and initials of authors and
// reviewers; in the people part each reviewer's name, full name with address,
// and the account they signed in with (often an e-mail address) and its
// provider; the document and site ids.
constexpr AttributeRule kPersonalAttributes[] = {
    {"w:author", ""},
    {"w:initials", ""},
    {"w15:author", ""},
    {"w15:contact", ""},
    {"w15:userId", ""},
    {"w15:providerId", ""},
    // Only GUIDs (the document id of Word 2013 and later): other w15:val
    // attributes hold enumerations and colours that must stay valid.
    {"w15:val", kZeroGuid, is_braced_guid},
    {"siteId", kZeroGuid},
};

}  // namespace

void replace_attribute_values(std::string& text, std::string_view name, std::string_view value) {
  const AttributeRule rule[] = {{name, value}};
  replace_attributes(text, rule);
}

void replace_guid_values(std::string& text, std::string_view name, std::string_view value) {
  const AttributeRule rule[] = {{name, value, is_braced_guid}};
  replace_attributes(text, rule);
}

void reset_timestamps(std::string& text) {
  static constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";
  const size_t n = text.size();
  if (n < 20) return;
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  size_t off = 0;
  while (off + 20 <= n) {
    // A window never starts inside a multi-byte character; the shape is all
    // ASCII, so a continuation byte at its start cannot match anyway.
    bool match = text[off + 4] == '-' && text[off + 7] == '-' && text[off + 10] == 'T' && text[off + 13] == ':' &&
                 text[off + 16] == ':' && text[off + 19] == 'Z';
    if (match) {
      for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!digit(off + i)) {
          match = false;
          break;
        }
      }
    }
    if (match) {
      text.replace(off, 20, kEpoch);
      off += 20;
    } else {
      ++off;
    }
  }
}

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An element of a package part that holds nothing: its tag, and where the
// element stands in the text.
struct Element {
  size_t begin = 0;  // the "<"
  size_t end = 0;    // just past the element's last ">"
  const XmlTag* tag = nullptr;

  std::optional<std::string_view> value(std::string_view name) const {
    if (const XmlAttribute* a = tag->attribute(name)) return a->value;
    return std::nullopt;
  }
};

// The element whose start tag `tag` opens at text[at] ("<"), when its local
// name is `local_name`: an empty-element tag, or a start tag with its end tag
// as the next tag. Anything else (another name, an element with content or
// without its end tag) gives nothing.
std::optional<Element> element_at(std::string_view text, size_t at, const XmlTag& tag, std::string_view local_name) {
  const size_t colon = tag.name.rfind(':');
  if ((colon == std::string_view::npos ? tag.name : tag.name.substr(colon + 1)) != local_name) {
    return std::nullopt;
  }
  Element e{at, tag.end, &tag};
  if (!tag.empty) {
    // These elements hold nothing: the next tag must be the end tag.
    const size_t close = text.find('<', e.end);
    const size_t end = close == std::string_view::npos ? close : xml_end_tag_at(text, close, tag.name);
    if (end == std::string_view::npos) return std::nullopt;
    e.end = end;
  }
  return e;
}

// Calls `edit(element)` for every element named `local_name`, in order, and
// makes the edit it returns; an element it returns nothing for stays as it is.
template <class F>
void edit_elements(std::string& text, std::string_view local_name, F edit) {
  edit_tags(text, [&](size_t at, const XmlTag& tag, std::vector<Edit>& edits) {
    if (const std::optional<Element> e = element_at(text, at, tag, local_name)) {
      if (std::optional<Edit> change = edit(*e)) edits.push_back(*change);
    }
  });
}

// The last segment of a path or address, whichever separator it uses: "/",
// "\", the ":" of classic Mac paths ("Macintosh HD:Users:...") or their
// percent-encoded forms.
std::string_view file_name_of(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\' || path[i] == ':') {
      start = i + 1;
    } else if (path[i] == '%' && i + 2 < path.size()) {
      const std::string_view code = path.substr(i + 1, 2);
      if (ascii_iequals(code, "2F") || ascii_iequals(code, "5C") || ascii_iequals(code, "3A")) start = i + 3;
    }
  }
  return path.substr(start);
}

// The package part a relationship target names, for a relationship in the
// relationships part `rels_name`: relative targets start from the folder of
// the part the relationships belong to ("word/" for
// "word/_rels/document.xml.rels", the root for "_rels/.rels").
std::string resolve_target(std::string_view rels_name, std::string_view target) {
  std::string_view base;
  if (!target.starts_with('/')) {
    const size_t slash = rels_name.rfind('/');
    base = slash == std::string_view::npos ? std::string_view() : rels_name.substr(0, slash + 1);
    if (base == "_rels/") {
      base = {};
    } else if (base.ends_with("/_rels/")) {
      base.remove_suffix(6);
    }
  }
  std::vector<std::string_view> segments;
  for (const std::string_view path : {base, target}) {
    size_t i = 0;
    while (i <= path.size()) {
      size_t slash = path.find('/', i);
      if (slash == std::string_view::npos) slash = path.size();
      const std::string_view seg = path.substr(i, slash - i);
      if (seg == "..") {
        if (!segments.empty()) segments.pop_back();
      } else if (!seg.empty() && seg != ".") {
        segments.push_back(seg);
      }
      i = slash + 1;
    }
  }
  std::string part;
  for (const std::string_view seg : segments) {
    if (!part.empty()) part += '/';
    part += seg;
  }
  return part;
}

bool names_dropped_part(std::string_view part, const std::vector<std::string>& dropped,
                        const std::vector<std::string>& kept) {
  for (const std::string& d : dropped) {
    if (ascii_iequals(part, d)) {
      return std::find(kept.begin(), kept.end(), part) == kept.end();
    }
  }
  return false;
}

}  // namespace

void shorten_template_targets(std::string& rels) {
  edit_elements(rels, "Relationship", [&](const Element& e) -> std::optional<Edit> {
    const auto type = e.value("Type");
    const auto target = e.value("Target");
    if (!type || !type->ends_with("/attachedTemplate") || !target) return std::nullopt;
    const std::string_view name = file_name_of(*target);
    if (name.size() == target->size()) return std::nullopt;
    const auto value_begin = static_cast<size_t>(target->data() - rels.data());
    return Edit{value_begin, value_begin + target->size(), name};
  });
}

void remove_references(std::string& text, std::string_view entry_name, const std::vector<std::string>& dropped,
                       const std::vector<std::string>& kept) {
  if (dropped.empty()) return;
  if (entry_name == "[Content_Types].xml") {
    edit_elements(text, "Override", [&](const Element& e) -> std::optional<Edit> {
      const auto part = e.value("PartName");
      if (!part || !part->starts_with('/') || !names_dropped_part(part->substr(1), dropped, kept)) return std::nullopt;
      return Edit{e.begin, e.end, ""};
    });
  } else if (entry_name.ends_with(".rels")) {
    edit_elements(text, "Relationship", [&](const Element& e) -> std::optional<Edit> {
      const auto target = e.value("Target");
      if (!target || e.value("TargetMode") == "External") return std::nullopt;
      if (!names_dropped_part(resolve_target(entry_name, *target), dropped, kept)) return std::nullopt;
      return Edit{e.begin, e.end, ""};
    });
  }
}

bool is_text_entry(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

bool is_dropped_entry(std::string_view name) {
  return name == "docProps/app.xml" || name == "docProps/core.xml" || name == "docProps/custom.xml" ||
         name == "docMetadata/LabelInfo.xml";
}

void scrub_text(std::string& text) {
  remove_elements(text, "<cp:lastModifiedBy>", "</cp:lastModifiedBy>");
  remove_elements(text, "<dc:creator>", "</dc:creator>");
  replace_attributes(text, kPersonalAttributes);
  reset_timestamps(text);
}

Result<std::string> scrub_archive(std::string_view bytes) {
  auto opened = ZipReader::open(bytes);
  if (!opened) return Error{opened.error()};
  const ZipReader& in = **opened;
  std::vector<std::string> dropped;
  std::vector<std::string> kept;
  for (size_t i = 0; i < in.entry_count(); ++i) {
    std::string name = in.name(i);
    (is_dropped_entry(name) ? dropped : kept).push_back(std::move(name));
  }
  ZipWriter out;
  for (size_t i = 0; i < in.entry_count(); ++i) {
    if (auto checked = in.check_entry(i); !checked) return Error{checked.error()};
    std::string name = in.name(i);
    if (is_dropped_entry(name)) continue;
    auto content = in.read(i, "Large file option has not been set");
    if (!content) return Error{content.error()};
    if (is_text_entry(name)) {
      if (auto bad = utf8_error(*content)) return Error{*bad};
      scrub_text(*content);
      if (name.ends_with(".rels")) shorten_template_targets(*content);
      remove_references(*content, name, dropped, kept);
    }
    if (auto added = out.add(std::move(name), std::move(content).value()); !added) {
      return Error{added.error()};
    }
  }
  return out.finish();
}

Result<std::string> scrub_docx(int argc, char** argv) {
  if (argc < 2) return Error{"usage: docx-scrub input.docx > cleaned.docx"};
  FileRead in = read_whole_file(argv[1]);
  if (!in.ok) return Error{in.error};
  return scrub_archive(in.bytes);
}

int scrub_main(int argc, char** argv) {
  // A closed pipe must surface as a write error, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  auto archive = scrub_docx(argc, argv);
  int err = 0;
  if (archive) err = write_all_fd(STDOUT_FILENO, archive->data(), archive->size());
  if (!archive || err != 0) {
    const std::string text = archive ? os_error_text(err) : archive.error();
    const std::string line = "docx-scrub: " + text + "\n";
    (void)write_all_fd(STDERR_FILENO, line.data(), line.size());
    return 1;
  }
  return 0;
}

}  // namespace docx
