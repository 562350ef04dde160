/*
 * Turns an action into a tagged JSON object holding just the fields its kind uses, since the
 * others sit empty in the struct.
 */
#include "lib/pending_action.hpp"

namespace dravelo {

ojson PendingAction::to_json() const {
  ojson j = ojson::object();
  switch (kind) {
    case Kind::OpenRepo:
      j["type"] = "openRepo";
      j["url"] = url;
      // An unset branch leaves the key out instead of writing null.
      if (branch) j["branch"] = *branch;
      break;
    case Kind::OpenLocalRepo:
      j["type"] = "openLocalRepo";
      j["path"] = path;
      if (branch) j["branch"] = *branch;
      break;
    case Kind::OAuth:
      j["type"] = "oauth";
      j["code"] = code;
      j["state"] = state;
      break;
    case Kind::Clone:
      j["type"] = "clone";
      j["url"] = url;
      break;
    case Kind::Unknown:
      j["type"] = "unknown";
      j["raw"] = raw;
      break;
  }
  return j;
}

}  // namespace dravelo
