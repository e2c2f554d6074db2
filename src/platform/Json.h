#pragma once
// The ports name Json only; a file that builds, reads or compares Json values includes
// <nlohmann/json.hpp> itself, so the full library is parsed where it is used and nowhere else.
#include <nlohmann/json_fwd.hpp>

namespace trelk {
using Json = nlohmann::json;
}
