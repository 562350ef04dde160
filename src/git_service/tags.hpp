#pragma once
// Tags: list, create (annotated with a message, lightweight without) and
// delete. Names are the part after "refs/tags/" (never Git's shortened,
// disambiguated form), which is what "tag -d" takes back.
#include <optional>
#include <string>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

struct Tag {
  std::string name;
  std::optional<std::string> message;  // the subject; none when empty
};

Result<std::vector<Tag>> tag_list(const Repo& repo);
// `name` may not look like an option (the caller refuses it).
Status create_tag(const Repo& repo, const std::string& name, const std::optional<std::string>& message);
Status delete_tag(const Repo& repo, const std::string& name);

}  // namespace dravelo::git
