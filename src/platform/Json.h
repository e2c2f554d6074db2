#pragma once
#include <nlohmann/json.hpp>

namespace trelk {
using Json = nlohmann::json;
}
