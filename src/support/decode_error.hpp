#pragma once
// The one error of every decoder: command arguments, stored files, plug-in
// documents, and the answers of GitHub and the AI providers.
#include <stdexcept>
#include <string>

namespace dravelo {

// A value that could not be decoded; what() is the reader's text.
//
// While a nested value is read, the text is the detail ("invalid type: ...,
// expected ...", "missing field `x`"). Once it is known which command
// argument the value was, the argument decoder frames the detail into the
// full rejection the page sees ("invalid args `k` for command `c`: ...") and
// marks it, so the router answers with it as it stands.
class DecodeError : public std::runtime_error {
 public:
  enum class Scope { Detail, Argument };
  explicit DecodeError(const std::string& text, Scope scope = Scope::Detail)
      : std::runtime_error(text), scope_(scope) {}

  // Whether what() is the full rejection of a command argument.
  bool is_argument() const { return scope_ == Scope::Argument; }

 private:
  Scope scope_;
};

}  // namespace dravelo
