#include "gtk/WebViewsGtk.h"

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "gtk/PageRulesGtk.h"
#include "gtk/RenderingGtk.h"
#include "gtk/ScriptMessagesGtk.h"
#include "gtk/WebSandboxGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WebViewQuestionsGtk.h"
#include "platform/Languages.h"
#include "platform/WebViewValues.h"

namespace trelk {

namespace {

constexpr const char* kFolderName = "trelk-terminal";
constexpr const char* kCookiesFile = "cookies.sqlite";
constexpr const char* kContentRulesFolder = "content-rules";
// Where WebKitGTK's standard agent ends before its own "Version/… Safari/…" application part.
constexpr std::string_view kEngineAgentEnd = "(KHTML, like Gecko)";

// The languages the page reads and the requests carry. WebKitGTK's own default hands the page "C"
// under the C locale, which the page's Intl refuses.
void setPreferredLanguages(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  std::vector<std::string> tags = preferredLanguageTags(names);
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// The engine's standard agent without its own application part, then the application's name, so
// the page sees one "Version/… Safari/…" pair: the one in the application's name.
std::string userAgent(WebKitSettings* settings, const std::string& applicationName) {
  std::string agent = webkit_settings_get_user_agent(settings);
  if (auto end = agent.find(kEngineAgentEnd); end != std::string::npos) agent.resize(end + kEngineAgentEnd.size());
  return agent + ' ' + applicationName;
}

}  // namespace

std::filesystem::path WebViewsGtk::dataDirectory() {
  return std::filesystem::path(g_get_user_data_dir()) / kFolderName;
}

std::filesystem::path WebViewsGtk::cacheDirectory() {
  return std::filesystem::path(g_get_user_cache_dir()) / kFolderName;
}

WebViewsGtk::WebViewsGtk(Options options)
    : options_(options),
      dataManager_(GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", dataDirectory().c_str(), "base-cache-directory", cacheDirectory().c_str(),
          nullptr))),
      context_(GObjectRef<WebKitWebContext>::adopt(
          webkit_web_context_new_with_website_data_manager(dataManager_.get()))),
      contentRules_(std::make_shared<ContentRulesGtk>(options.contentRulesDirectory.value_or(
          cacheDirectory() / kContentRulesFolder))) {
  configureContext();
}

WebViewsGtk::~WebViewsGtk() = default;

void WebViewsGtk::configureContext() {
  // WebKitGTK keeps cookies in memory only unless told where to store them.
  auto cookies = dataDirectory() / kCookiesFile;
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager_.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Page messages come through our web process extension, which knows the sending frame.
  auto extension = options_.withoutExtension ? std::nullopt : ScriptMessagesGtk::extensionDirectory();
  extensionLoaded_ = extension.has_value();
  ScriptMessagesGtk::attachContext(context_.get(), extension);
  WebSandboxGtk::apply(context_.get());
  setPreferredLanguages(context_.get());
}

WebKitWebView* WebViewsGtk::newWebKitView(const WebViewConfiguration& configuration) const {
  // A popup must come from its opener so that it shares the opener's process, settings and user
  // content, as WebKit requires of a view returned from "create".
  if (auto related = std::dynamic_pointer_cast<WebViewGtk>(configuration.relatedView.lock())) {
    // The popup that WebKit already has, waiting for the core's word.
    if (WebKitWebView* made = related->questions().takePopupBeingMade()) return made;
    return WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related->webKitView()));
  }
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  if (!configuration.applicationNameForUserAgent.empty()) {
    webkit_settings_set_user_agent(settings,
                                   userAgent(settings, configuration.applicationNameForUserAgent).c_str());
  }
  chooseRendering(settings);
  webkit_settings_set_enable_fullscreen(settings, configuration.elementFullscreenEnabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                configuration.javaScriptCanOpenWindowsAutomatically);
  g_autoptr(WebKitUserContentManager) userContent = webkit_user_content_manager_new();
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings,
                                      "user-content-manager", userContent, nullptr));
}

std::shared_ptr<WebView> WebViewsGtk::make(const WebViewConfiguration& configuration) {
  auto view =
      std::make_shared<WebViewGtk>(newWebKitView(configuration), configuration, options_.loadTimeoutOverride);
  Json rules = configuration.topFrameRules;
  if (!configuration.ownTopFrameRules.is_null()) {
    if (extensionLoaded_) {
      PageRulesGtk::set(view->webKitView(), configuration.ownTopFrameRules);
    } else if (!rules.is_null()) {
      // Without the extension, what this view alone may not load, none may.
      for (const auto& rule : configuration.ownTopFrameRules) rules.push_back(rule);
    }
  }
  // A popup shares its opener's user content manager, and the engine applies the opener's rules to it
  // whatever its own manager holds.
  if (!rules.is_null() && configuration.relatedView.expired()) {
    std::weak_ptr<WebViewGtk> weak = view;
    std::weak_ptr<ContentRulesGtk> store = contentRules_;
    view->questions().useTopFrameRules([weak, store, rules](bool again) {
      auto ready = [weak](WebKitUserContentFilter* filter, bool stored) {
        if (auto made = weak.lock()) made->questions().attachTopFrameRules(filter, stored);
      };
      auto compiler = store.lock();
      if (!compiler) ready(nullptr, false);
      else if (again) compiler->compileAgain(rules, ready);
      else compiler->filterFor(rules, ready);
    });
  }
  return view;
}

}  // namespace trelk
