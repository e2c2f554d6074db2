#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "gtk/ContentRulesGtk.h"
#include "gtk/GObjectRef.h"
#include "platform/WebView.h"

namespace trelk {

// Makes WebKitGTK web views. All of them live in one web context with one persistent website data
// store (cookies, site storage, cache under the XDG folders), so every web view of the process shares
// the signed-in state.
class WebViewsGtk : public WebViews {
 public:
  struct Options {
    // For tests only: replaces the load timeout the core asks for, so a time-out can be awaited in
    // seconds. The program never sets it.
    std::optional<double> loadTimeoutOverride = std::nullopt;
    // For tests only: where the compiled content rules are stored, in place of the cache folder's.
    std::optional<std::filesystem::path> contentRulesDirectory = std::nullopt;
    // For tests only: the web processes run without the extension, as where its folder is not safe.
    bool withoutExtension = false;
  };

  WebViewsGtk() : WebViewsGtk(Options{}) {}
  explicit WebViewsGtk(Options options);
  ~WebViewsGtk() override;
  WebViewsGtk(const WebViewsGtk&) = delete;
  WebViewsGtk& operator=(const WebViewsGtk&) = delete;

  std::shared_ptr<WebView> make(const WebViewConfiguration& configuration) override;

  WebKitWebContext* context() const { return context_.get(); }

  // $XDG_DATA_HOME/trelk-terminal and $XDG_CACHE_HOME/trelk-terminal
  static std::filesystem::path dataDirectory();
  static std::filesystem::path cacheDirectory();

 private:
  void configureContext();
  WebKitWebView* newWebKitView(const WebViewConfiguration& configuration) const;

  Options options_;
  GObjectRef<WebKitWebsiteDataManager> dataManager_;
  GObjectRef<WebKitWebContext> context_;
  std::shared_ptr<ContentRulesGtk> contentRules_;
  bool extensionLoaded_ = false;
};

}  // namespace trelk
