#include "scrub.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "os_error.h"
#include "rescan_text.h"
#include "utf8.h"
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

template <class Accept>
void replace_values(std::string& text, std::string_view name, std::string_view value, Accept accept) {
  std::string pattern(name);
  pattern += "=\"";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(pattern, pos);
    if (at == std::string::npos) break;
    const size_t start = at + pattern.size();
    const size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    const std::string_view old = std::string_view(text).substr(start, end - start);
    if (old.find('<') != std::string_view::npos) {
      // No attribute value holds a "<": this quote belongs to later markup.
      // Replacing up to it would cut that markup; look on from here instead.
      out.append(text, pos, start - pos);
      pos = start;
      continue;
    }
    out.append(text, pos, start - pos);
    out.append(accept(old) ? value : old);
    out.push_back('"');
    pos = end + 1;
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace

void replace_attribute_values(std::string& text, std::string_view name, std::string_view value) {
  replace_values(text, name, value, [](std::string_view) { return true; });
}

void replace_guid_values(std::string& text, std::string_view name, std::string_view value) {
  replace_values(text, name, value, is_braced_guid);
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

bool is_text_entry(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

bool is_dropped_entry(std::string_view name) {
  return name == "docProps/app.xml" || name == "docProps/core.xml" || name == "docMetadata/LabelInfo.xml";
}

void scrub_text(std::string& text) {
  remove_elements(text, "<cp:lastModifiedBy>", "</cp:lastModifiedBy>");
  remove_elements(text, "<dc:creator>", "</dc:creator>");
  replace_attribute_values(text, "w:author", "");
  // Only GUIDs (the document id of Word 2013 and later): other w15:val
  // attributes hold enumerations and colours that must stay valid.
  replace_guid_values(text, "w15:val", kZeroGuid);
  replace_attribute_values(text, "siteId", kZeroGuid);
  reset_timestamps(text);
}

Result<std::string> scrub_archive(std::string_view bytes) {
  auto opened = ZipReader::open(bytes);
  if (!opened) return Error{opened.error()};
  const ZipReader& in = **opened;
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
