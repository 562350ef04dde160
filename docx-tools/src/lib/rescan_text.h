// Text under a rewrite that, after every replacement, looks for the next match
// from the very beginning again. Only the last `keep_back` bytes before a
// replacement can start a new match there (everything earlier was searched
// already), so the text is kept as a finished part and a part still to be
// searched, which makes such a pass linear instead of quadratic.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace docx {

class RescanText {
 public:
  explicit RescanText(std::string text) : buf_(std::move(text)) {}

  // The part that can still hold the first match.
  std::string_view rest() const { return std::string_view(buf_).substr(pos_); }

  // Replaces rest()[from, to) by `with`. Afterwards rest() starts at most
  // `keep_back` bytes before the replacement, so a match that the
  // replacement completes with the text before it is found again.
  void replace(size_t from, size_t to, std::string_view with, size_t keep_back) {
    // The finished text is about as long as the whole: one allocation, and
    // no growth by doubling with its copies and its doubled peak.
    if (!reserved_) {
      done_.reserve(buf_.size() - pos_ + 64);
      reserved_ = true;
    }
    done_.append(buf_, pos_, from);
    pos_ += to;
    prepend(with);
    const size_t k = std::min(keep_back, done_.size());
    prepend(std::string_view(done_).substr(done_.size() - k));
    done_.resize(done_.size() - k);
  }

  std::string finish() && {
    if (done_.empty()) {
      // Nothing was replaced: the text as it stands, without a copy.
      buf_.erase(0, pos_);
      return std::move(buf_);
    }
    done_.append(buf_, pos_, std::string::npos);
    return std::move(done_);
  }

 private:
  void prepend(std::string_view s) {
    if (s.empty()) return;
    if (pos_ < s.size()) {
      // Make room in front with slack proportional to what is left, so that
      // repeated growth stays linear overall.
      const size_t rem = buf_.size() - pos_;
      const size_t head = s.size() + rem / 2 + 64;
      std::string grown(head + rem, '\0');
      std::memcpy(grown.data() + head, buf_.data() + pos_, rem);
      std::string copy(s);  // `s` may point into the old buffer
      buf_.swap(grown);
      pos_ = head;
      pos_ -= copy.size();
      std::memcpy(buf_.data() + pos_, copy.data(), copy.size());
      return;
    }
    pos_ -= s.size();
    std::memmove(buf_.data() + pos_, s.data(), s.size());
  }

  std::string done_;
  bool reserved_ = false;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace docx
