// docx-text's command line: standard-input mode, file mode with its output
// name and overwrite question, messages and exit statuses.
#pragma once

#include <string>
#include <string_view>

namespace docx {

// True for exactly "-h" or "--help".
bool is_help_argument(std::string_view arg);

// The .txt path for an input path: a "docx" extension (any letter case) is
// replaced by "txt"; otherwise ".txt" is appended. "/" and "\" both separate
// path components.
std::string output_path_for(std::string_view input);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

// Runs the program; returns the exit status.
int text_main(int argc, char** argv);

}  // namespace docx
