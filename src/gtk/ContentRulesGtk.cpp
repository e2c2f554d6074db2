/*
 * Compiles JSON content rule lists into WebKit filters, one entry per rule text in a shared State.
 * A list is named by the SHA-256 of its text and loaded from the on-disk store; a failed load
 * compiles and saves it there, and a failed save compiles it into a private temporary store. Each
 * asynchronous step carries a heap Call that holds the State only weakly, so replies that come
 * after the object is gone do nothing. compileAgain removes the stored copy before compiling.
 */
#include "gtk/ContentRulesGtk.h"

#include <cstdio>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/BoxedRef.h"
#include "gtk/GObjectRef.h"

namespace trelk {

namespace {

constexpr const char* kIdentifierPrefix = "rules-";
constexpr const char* kTemporaryFolder = "trelk-rules-XXXXXX";

// Names a list by its text, so that changed rules are compiled anew rather than loaded stale.
std::string identifierFor(const std::string& text) {
  g_autofree char* digest =
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), static_cast<gssize>(text.size()));
  // For example, any rule text gives "rules-" followed by the 64 hex digits of its SHA-256 digest.
  return kIdentifierPrefix + std::string(digest);
}

}  // namespace

// Shared so that asynchronous replies can hold it weakly through weak_from_this; it outlives
// ContentRulesGtk only while a reply that has locked it is running.
struct ContentRulesGtk::State : std::enable_shared_from_this<State> {
  struct Entry {
    std::string text;
    // done means an answer, filter or none, has been given; later requests for the same text are
    // answered at once from this entry.
    bool done = false;
    bool stored = false;
    ContentFilterRef filter;
    std::vector<Ready> waiting;
  };
  // What an asynchronous store call carries: the state, held weakly, the list's name and, for a list
  // compiled where nothing can be stored, the store made for it alone.
  struct Call {
    std::weak_ptr<State> state;
    std::string identifier;
    GObjectRef<WebKitUserContentFilterStore> temporaryStore;
    std::filesystem::path temporaryFolder;
  };

  std::filesystem::path directory;
  GObjectRef<WebKitUserContentFilterStore> store;
  // Keyed by identifier; entries are never erased, which is what lets finish use at() and lets
  // listed treat every key as in use.
  std::map<std::string, Entry> entries;
  bool saidUnstorable = false;

  // The Call goes to GLib as user data through release(); the callback that receives it takes it
  // back into a unique_ptr and frees it.
  std::unique_ptr<Call> call(const std::string& identifier) {
    auto made = std::make_unique<Call>();
    made->state = weak_from_this();
    made->identifier = identifier;
    return made;
  }

  void finish(const std::string& identifier, ContentFilterRef filter, bool stored) {
    Entry& entry = entries.at(identifier);
    entry.done = true;
    entry.stored = filter && stored;
    bool made = filter != nullptr;
    entry.filter = std::move(filter);
    // Moved out before the calls: a callback that asks for the same rules again finds done set and
    // is answered at once.
    auto waiting = std::move(entry.waiting);
    for (auto& ready : waiting) ready(entry.filter.get(), entry.stored);
    // Only a made filter sweeps the store, so a failure leaves stored lists as they were.
    if (made) removeListsNotInUse();
  }

  void compile(const std::string& identifier) { compileInto(store.get(), call(identifier), saved); }

  void compileInto(WebKitUserContentFilterStore* into, std::unique_ptr<Call> call, GAsyncReadyCallback done) {
    std::string identifier = call->identifier;
    const std::string& text = entries.at(identifier).text;
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    webkit_user_content_filter_store_save(into, identifier.c_str(), bytes, nullptr, done, call.release());
  }

  // In a private folder, removed once the list is compiled: the engine keeps the compiled list it
  // hands out, and the web processes it starts later get it all the same.
  void compileTemporarily(const std::string& identifier) {
    g_autoptr(GError) error = nullptr;
    g_autofree char* folder = g_dir_make_tmp(kTemporaryFolder, &error);
    if (!folder) {
      std::fprintf(stderr, "trelk-terminal: the navigation rules cannot be compiled: %s\n", error->message);
      finish(identifier, {}, false);
      return;
    }
    auto temporary = call(identifier);
    temporary->temporaryFolder = folder;
    temporary->temporaryStore =
        GObjectRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder));
    // Read before the Call is moved into compileInto, after which temporary is empty.
    WebKitUserContentFilterStore* temporaryStore = temporary->temporaryStore.get();
    compileInto(temporaryStore, std::move(temporary), savedTemporarily);
  }

  void removeListsNotInUse() {
    auto* weak = new std::weak_ptr<State>(weak_from_this());
    webkit_user_content_filter_store_fetch_identifiers(store.get(), nullptr, listed, weak);
  }

  static void loaded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    ContentFilterRef filter(
        webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr));
    auto state = call->state.lock();
    if (!state) return;
    // Not stored yet, or stored by another version of the engine: compile it and store it.
    if (filter) state->finish(call->identifier, std::move(filter), true);
    else state->compile(call->identifier);
  }

  static void saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    ContentFilterRef filter(
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr));
    auto state = call->state.lock();
    if (!state) return;
    // The engine reports a folder it cannot write to as a failure to compile: a private folder tells.
    if (filter) state->finish(call->identifier, std::move(filter), false);
    else state->compileTemporarily(call->identifier);
  }

  static void savedTemporarily(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    g_autoptr(GError) error = nullptr;
    ContentFilterRef filter(
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error));
    std::error_code ignored;
    // Removed before the State is checked, so the private folder goes even when nobody waits any
    // longer; errors are ignored.
    std::filesystem::remove_all(call->temporaryFolder, ignored);
    auto state = call->state.lock();
    if (!state) return;
    if (!filter) {
      std::fprintf(stderr, "trelk-terminal: the navigation rules cannot be compiled: %s\n", error->message);
    } else if (!state->saidUnstorable) {
      state->saidUnstorable = true;
      std::fprintf(stderr,
                   "trelk-terminal: the navigation rules cannot be stored in %s; they are compiled again at "
                   "every start\n",
                   state->directory.c_str());
    }
    // Failed or not, waiters are answered; stored is false because the list lives only in this
    // process.
    state->finish(call->identifier, std::move(filter), false);
  }

  static void listed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
    g_auto(GStrv) identifiers = webkit_user_content_filter_store_fetch_identifiers_finish(store, result);
    auto state = weak->lock();
    if (!state || !identifiers) return;
    for (char** identifier = identifiers; *identifier; ++identifier) {
      // Only identifiers this process has asked for stay; lists of other rule texts, including
      // earlier versions of these rules, are removed, and the removals are not awaited.
      if (!state->entries.contains(*identifier)) {
        webkit_user_content_filter_store_remove(store, *identifier, nullptr, forgotten, nullptr);
      }
    }
  }

  static void forgotten(GObject* source, GAsyncResult* result, gpointer) {
    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
  }

  static void removed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    // Whether a stored copy was there to remove or not, the list is compiled anew.
    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
    // This is compileAgain's path: it compiles into the persistent store, so the usual save and
    // fallback follow.
    if (auto state = call->state.lock()) state->compile(call->identifier);
  }
};

ContentRulesGtk::ContentRulesGtk(const std::filesystem::path& storeDirectory) : state_(std::make_shared<State>()) {
  state_->directory = storeDirectory;
  state_->store = GObjectRef<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(storeDirectory.c_str()));
}

ContentRulesGtk::~ContentRulesGtk() = default;

void ContentRulesGtk::filterFor(const Json& rules, Ready ready) {
  std::string text = rules.dump();
  std::string identifier = identifierFor(text);
  auto [found, added] = state_->entries.try_emplace(identifier);
  State::Entry& entry = found->second;
  if (entry.done) {
    ready(entry.filter.get(), entry.stored);
    return;
  }
  entry.waiting.push_back(std::move(ready));
  // An entry already pending has its load or compile under way; this call only waits.
  if (!added) return;
  entry.text = std::move(text);
  webkit_user_content_filter_store_load(state_->store.get(), identifier.c_str(), nullptr, State::loaded,
                                        state_->call(identifier).release());
}

void ContentRulesGtk::compileAgain(const Json& rules, Ready ready) {
  std::string text = rules.dump();
  std::string identifier = identifierFor(text);
  auto [found, added] = state_->entries.try_emplace(identifier);
  State::Entry& entry = found->second;
  // Queued before the restart below, so this call is answered by the new compile.
  entry.waiting.push_back(std::move(ready));
  // Already on its way: what comes is what this call would get.
  if (!added && !entry.done) return;
  entry.text = std::move(text);
  // Reset so that filterFor calls made meanwhile wait for the new compile instead of getting the
  // old filter.
  entry.done = false;
  entry.stored = false;
  entry.filter.reset();
  // Removing first keeps the damaged stored copy from being loaded; removed compiles whether or
  // not a copy was there.
  webkit_user_content_filter_store_remove(state_->store.get(), identifier.c_str(), nullptr, State::removed,
                                          state_->call(identifier).release());
}

}  // namespace trelk
