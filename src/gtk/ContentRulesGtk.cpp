#include "gtk/ContentRulesGtk.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/BoxedRef.h"
#include "gtk/GObjectRef.h"

namespace trelk {

namespace {

// Names a list by its text, so that changed rules are compiled anew rather than loaded stale.
std::string identifierFor(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "rules-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

struct ContentRulesGtk::State {
  struct Entry {
    std::string text;
    bool done = false;
    ContentFilterRef filter;
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;
  };
  // What an asynchronous store call carries: the state, held weakly, and the list's name.
  struct Call {
    std::weak_ptr<State> state;
    std::string identifier;
  };

  GObjectRef<WebKitUserContentFilterStore> store;
  std::map<std::string, Entry> entries;

  void finish(const std::string& identifier, ContentFilterRef filter) {
    Entry& entry = entries.at(identifier);
    entry.done = true;
    entry.filter = std::move(filter);
    auto waiting = std::move(entry.waiting);
    for (auto& ready : waiting) ready(entry.filter.get());
  }

  static void loaded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
    ContentFilterRef filter(webkit_user_content_filter_store_load_finish(store, result, nullptr));
    auto state = call->state.lock();
    if (!state) return;
    if (filter) {
      state->finish(call->identifier, std::move(filter));
      return;
    }
    // Not stored yet, or stored by another version of the engine: compile it and store it.
    const std::string& text = state->entries.at(call->identifier).text;
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    const char* identifier = call->identifier.c_str();
    webkit_user_content_filter_store_save(store, identifier, bytes, nullptr, saved, call.release());
  }

  static void saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    g_autoptr(GError) error = nullptr;
    ContentFilterRef filter(
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error));
    if (error) g_warning("The content rules could not be compiled: %s", error->message);
    if (auto state = call->state.lock()) state->finish(call->identifier, std::move(filter));
  }
};

ContentRulesGtk::ContentRulesGtk(const std::filesystem::path& storeDirectory) : state_(std::make_shared<State>()) {
  state_->store = GObjectRef<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(storeDirectory.c_str()));
}

ContentRulesGtk::~ContentRulesGtk() = default;

void ContentRulesGtk::filterFor(const Json& rules, std::function<void(WebKitUserContentFilter*)> ready) {
  std::string text = rules.dump();
  std::string identifier = identifierFor(text);
  auto [found, added] = state_->entries.try_emplace(identifier);
  State::Entry& entry = found->second;
  if (entry.done) {
    ready(entry.filter.get());
    return;
  }
  entry.waiting.push_back(std::move(ready));
  if (!added) return;
  entry.text = std::move(text);
  auto call = std::make_unique<State::Call>(state_, identifier);
  webkit_user_content_filter_store_load(state_->store.get(), identifier.c_str(), nullptr, State::loaded,
                                        call.release());
}

}  // namespace trelk
