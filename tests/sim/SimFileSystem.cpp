/*
 * Keeps folders and files in one map from normalized path to node, with the root implied rather
 * than stored. Every lookup goes through find(), which normalizes first, so "/a/./b" and "/a/b"
 * reach the same entry. The four operations the core calls check the test's failure list first,
 * then name lengths, then the shape of the tree, and report problems as an Error instead of
 * throwing. writeFile() and the query helpers skip those checks, so a test can set up and inspect
 * the tree freely.
 */
#include "sim/SimFileSystem.h"

#include <algorithm>
#include <cstdio>

namespace trelk {

namespace {

constexpr const char* kDomain = "SimFileSystem";

std::filesystem::path normal(const std::filesystem::path& path) { return path.lexically_normal(); }

// True when the folder's path components are a prefix of the item's. Whole components are
// compared, so "/a/b/c" and "/a/b" itself are within "/a/b", but "/a/bc" is not.
bool isWithin(const std::filesystem::path& item, const std::filesystem::path& folder) {
  auto [end, unused] = std::mismatch(folder.begin(), folder.end(), item.begin(), item.end());
  return end == folder.end();
}

Error error(int code, const std::string& description) { return Error{kDomain, code, description}; }

// The longest name of one item, in bytes, as on the usual Linux file systems.
constexpr std::size_t kLongestName = 255;

// Each component is checked on its own, so a 300-byte path made of short names passes, while a
// single 256-byte name fails.
std::optional<Error> nameTooLong(const std::filesystem::path& item) {
  for (const auto& part : item) {
    if (part.native().size() > kLongestName) return error(36, "File name too long");
  }
  return std::nullopt;
}

}  // namespace

// Any operation listed in `failing` fails with code 1 and the test's own description.
std::optional<Error> SimFileSystem::failure(Operation operation) const {
  auto found = failing.find(operation);
  if (found == failing.end()) return std::nullopt;
  return error(1, found->second);
}

const SimFileSystem::Node* SimFileSystem::find(const std::filesystem::path& item) const {
  auto path = normal(item);
  // "/" is never a key in nodes_. A static folder node stands for it, so parent checks and walks
  // from the root still resolve.
  if (path == "/") {
    static const Node root{true, {}};
    return &root;
  }
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::optional<Error> SimFileSystem::createDirectories(const std::filesystem::path& folder) {
  if (auto failed = failure(Operation::CreateDirectories)) return failed;
  if (auto failed = nameTooLong(folder)) return failed;
  std::filesystem::path path;
  // Builds the path one component at a time: for "/a/b" it checks "/", then "/a", then "/a/b".
  // Folders made before a file is met stay made.
  for (const auto& part : normal(folder)) {
    path /= part;
    const Node* node = find(path);
    if (node && !node->directory) return error(17, "A file is in the way of the folder.");
    if (!node) nodes_[path] = Node{true, {}};
  }
  return std::nullopt;
}

std::optional<Error> SimFileSystem::remove(const std::filesystem::path& item) {
  if (auto failed = failure(Operation::Remove)) return failed;
  auto path = normal(item);
  // The root cannot be removed. Erasing everything within the path removes a lone file, or a
  // folder together with all it holds.
  if (!find(path) || path == "/") return error(2, "The item does not exist.");
  std::erase_if(nodes_, [&](const auto& node) { return isWithin(node.first, path); });
  return std::nullopt;
}

std::optional<Error> SimFileSystem::move(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto failed = failure(Operation::Move)) return failed;
  if (auto failed = nameTooLong(to)) return failed;
  const Node* source = find(from);
  if (!source || source->directory) return error(2, "The file to move does not exist.");
  // Unlike rename(), this refuses any existing item at the destination. Only files can move, and
  // the destination's folder must already exist.
  if (find(to)) return error(17, "An item already exists at the place.");
  const Node* parent = find(normal(to).parent_path());
  if (!parent || !parent->directory) return error(2, "The place's folder does not exist.");
  // The node is copied before the erase, because erasing invalidates `source`, which points into
  // nodes_.
  Node moved = *source;
  nodes_.erase(normal(from));
  nodes_[normal(to)] = moved;
  return std::nullopt;
}

std::optional<Error> SimFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto failed = failure(Operation::Rename)) return failed;
  if (auto failed = nameTooLong(to)) return failed;
  const Node* source = find(from);
  if (!source || source->directory) return error(2, "The file to move does not exist.");
  const Node* target = find(to);
  // An existing file at the destination is replaced; only a folder there blocks the rename.
  if (target && target->directory) return error(21, "A folder is at the place.");
  const Node* parent = find(normal(to).parent_path());
  if (!parent || !parent->directory) return error(2, "The place's folder does not exist.");
  Node moved = *source;
  nodes_.erase(normal(from));
  nodes_[normal(to)] = moved;
  return std::nullopt;
}

std::string SimFileSystem::freshUUID() {
  char text[37];
  // The counter is incremented before formatting, so the first id ends in ...001. The 36
  // characters plus the terminator fill text[37].
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++uuids_);
  return text;
}

void SimFileSystem::writeFile(const std::filesystem::path& file, const std::string& content) {
  auto path = normal(file);
  std::filesystem::path folder;
  for (const auto& part : path.parent_path()) {
    folder /= part;
    // try_emplace leaves existing entries as they are. The root is skipped because find() supplies
    // it.
    if (folder != "/") nodes_.try_emplace(folder, Node{true, {}});
  }
  nodes_[path] = Node{false, content};
}

std::optional<std::string> SimFileSystem::contents(const std::filesystem::path& file) const {
  const Node* node = find(file);
  if (!node || node->directory) return std::nullopt;
  return node->content;
}

bool SimFileSystem::exists(const std::filesystem::path& item) const { return find(item) != nullptr; }

bool SimFileSystem::isDirectory(const std::filesystem::path& item) const {
  const Node* node = find(item);
  return node && node->directory;
}

std::vector<std::string> SimFileSystem::tree(const std::filesystem::path& folder) const {
  std::vector<std::string> items;
  for (const auto& [path, node] : nodes_) {
    // nodes_ is a map keyed by path, so items come out in its path order. The folder itself is
    // included, and folders end in "/".
    if (isWithin(path, normal(folder))) items.push_back(path.string() + (node.directory ? "/" : ""));
  }
  return items;
}

}  // namespace trelk
