/*
 * Keeps each web context's page rules, keyed by page id, in data attached to the context, and
 * sends them to the web process extensions. set turns the engine's content-rule JSON into
 * (pattern, blocks) pairs and stores them under the view's page. It then sends the whole table,
 * built by all, so each message carries every page's rules.
 */
#include "gtk/PageRulesGtk.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/GObjectData.h"
#include "gtk/webext/ScriptMessageProtocol.h"

namespace trelk {

namespace {

constexpr const char* kBlock = "block";
constexpr const char* kLetLoad = "ignore-previous-rules";

// Each rule as (address pattern, blocks).
using Rules = std::vector<std::pair<std::string, bool>>;
using PageRules = std::map<guint64, Rules>;

// The context owns them.
constexpr GObjectData<PageRules> kPageRules{"trelk-page-rules"};

PageRules& pageRulesOf(WebKitWebContext* context) { return kPageRules.ensure(context); }

// Keeps only block and ignore-previous-rules actions, in order, and drops other action types:
// [block "a", css-display-none "b", ignore-previous-rules "c"] gives ("a", true), ("c", false). A
// rule without trigger.url-filter or action.type makes at() throw.
Rules readRules(const Json& rules) {
  Rules read;
  for (const auto& rule : rules) {
    auto pattern = rule.at("trigger").at("url-filter").get<std::string>();
    auto action = rule.at("action").at("type").get<std::string>();
    if (action == kBlock || action == kLetLoad) read.emplace_back(std::move(pattern), action == kBlock);
  }
  return read;
}

}  // namespace

void PageRulesGtk::set(WebKitWebView* view, const Json& rules) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // Assignment replaces the page's earlier rules. An empty list still leaves an entry for the
  // page.
  pageRulesOf(context)[webkit_web_view_get_page_id(view)] = readRules(rules);
  // Web processes started from now on read them when they start.
  webkit_web_context_send_message_to_all_extensions(context, webkit_user_message_new(webext::kPageRules, all(context)));
}

GVariant* PageRulesGtk::all(WebKitWebContext* context) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(webext::kPageRulesFormat));
  for (const auto& [page, rules] : pageRulesOf(context)) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sb)"));
    for (const auto& [pattern, blocks] : rules) g_variant_builder_add(&list, "(sb)", pattern.c_str(), blocks);
    g_variant_builder_add(&builder, "{ta(sb)}", page, &list);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace trelk
