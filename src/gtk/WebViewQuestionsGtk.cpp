#include "gtk/WebViewQuestionsGtk.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "gtk/BoxedRef.h"
#include "gtk/DownloadGtk.h"
#include "gtk/GObjectData.h"
#include "gtk/GObjectRef.h"
#include "gtk/MediaPromptGtk.h"
#include "gtk/SourceGuard.h"
#include "gtk/WebViewGtk.h"
#include "gtk/webext/ScriptMessageProtocol.h"
#include "platform/WebViewValues.h"

namespace trelk {

namespace {

constexpr const char* kQuestionsKey = "trelk-questions";
constexpr GObjectData<SignalConnection> kDownloadsConnection{"trelk-downloads"};
// WebKit's policy error for a load its content rules blocked ("blocked by a content blocker").
constexpr long kBlockedByContentRules = 104;
// A redirect's request keeps the fetch destination of the request it follows: the top-level document's,
// or a frame's.
constexpr const char* kDestinationHeader = "Sec-Fetch-Dest";
constexpr std::string_view kTopLevelDestination = "document";
constexpr std::string_view kFrameDestinations[] = {"iframe", "frame"};

std::optional<Url> urlOf(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? Url::parse(uri) : std::nullopt;
}

void apply(WebKitPolicyDecision* decision, ActionPolicy policy) {
  switch (policy) {
    case ActionPolicy::Cancel: webkit_policy_decision_ignore(decision); break;
    case ActionPolicy::Download: webkit_policy_decision_download(decision); break;
    case ActionPolicy::Allow: webkit_policy_decision_use(decision); break;
  }
}

// A page's new window, made at once because WebKit wants it now, and handed to the core only when
// WebKit has applied the window features to it: they are what tells whether the page gave a width.
struct ProvisionalPopup {
  std::weak_ptr<WebViewGtk> opener;
  GObjectRef<WebKitWebView> view;
  std::optional<Url> url;
  bool hasWidth = false;
  // Decisions asked of the new view before the core has it.
  std::vector<std::pair<GObjectRef<WebKitPolicyDecision>, WebKitPolicyDecisionType>> held;
  std::vector<SignalConnection> connections;
  SourceGuard decide;
};

void decidePopup(ProvisionalPopup& popup) {
  popup.connections.clear();
  std::shared_ptr<WebViewGtk> adopted;
  if (auto opener = popup.opener.lock()) {
    adopted = opener->questions().askForPopup(PopupRequest{popup.url, false, popup.hasWidth}, popup.view.get());
  }
  if (!adopted || adopted->webKitView() != popup.view.get()) {
    for (auto& [decision, type] : popup.held) webkit_policy_decision_ignore(decision.get());
    gtk_widget_destroy(GTK_WIDGET(popup.view.get()));
    return;
  }
  for (auto& [decision, type] : popup.held) adopted->questions().decidePolicy(decision.get(), type);
}

}  // namespace

WebViewQuestionsGtk::WebViewQuestionsGtk(WebViewGtk& owner) : owner_(owner), view_(owner.webKitView()) {
  g_object_set_data(G_OBJECT(view_), kQuestionsKey, this);
  connections_.emplace_back(view_, "decide-policy",
                            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->decidePolicy(decision, type);
                            }),
                            this);
  connections_.emplace_back(view_, "create",
                            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->create(action);
                            }),
                            this);
  connections_.emplace_back(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                              auto& closing = static_cast<WebViewQuestionsGtk*>(self)->owner_;
                              if (closing.onClose) closing.onClose();
                            }),
                            this);
  connections_.emplace_back(view_, "permission-request",
                            G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->permissionRequest(request);
                            }),
                            this);
  connections_.emplace_back(view_, "script-dialog",
                            G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->scriptDialog(dialog);
                            }),
                            this);
  connections_.emplace_back(view_, "run-file-chooser",
                            G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->runFileChooser(request);
                            }),
                            this);
  connections_.emplace_back(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                              static_cast<WebViewQuestionsGtk*>(self)->loadChanged(event);
                            }),
                            this);
  connections_.emplace_back(view_, "user-message-received",
                            G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) {
                              return static_cast<WebViewQuestionsGtk*>(self)->userMessage(message);
                            }),
                            this);

  // Downloads are the web context's: one handler for all the web views that share it, as long as it lives.
  WebKitWebContext* context = webkit_web_view_get_context(view_);
  if (!kDownloadsConnection.get(context)) {
    kDownloadsConnection.emplace(
        context, context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download) { downloadStarted(download); }), nullptr);
  }
}

WebViewQuestionsGtk::~WebViewQuestionsGtk() { disconnect(); }

void WebViewQuestionsGtk::disconnect() {
  connections_.clear();
  if (g_object_get_data(G_OBJECT(view_), kQuestionsKey) == this) g_object_set_data(G_OBJECT(view_), kQuestionsKey, nullptr);
}

// Navigation ---------------------------------------------------------------------------------------

gboolean WebViewQuestionsGtk::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (rulesPending_) {
    held_.emplace_back(GObjectRef<WebKitPolicyDecision>::retain(decision), type);
    return TRUE;
  }
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decideNavigation(decision, topFrameUnguarded() ? TargetFrame::Main : TargetFrame::Unknown);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: return decideNavigation(decision, TargetFrame::None);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool WebViewQuestionsGtk::topFrameUnguarded() const {
  if (rulesRefused_) return true;
  // A popup meets its opener's rules.
  auto opener = std::dynamic_pointer_cast<WebViewGtk>(owner_.configuration().relatedView.lock());
  return opener && opener->questions().topFrameUnguarded();
}

void WebViewQuestionsGtk::useTopFrameRules(std::function<void(bool again)> fetch) {
  fetchRules_ = std::move(fetch);
  rulesPending_ = true;
  fetchRules_(false);
}

void WebViewQuestionsGtk::attachTopFrameRules(WebKitUserContentFilter* filter, bool stored) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_remove_all_filters(content);
  if (filter) webkit_user_content_manager_add_filter(content, filter);
  rulesRefused_ = !filter;
  rulesStored_ = filter && stored;
  rulesPending_ = false;
  // Answered after the rules went to the web process, so the loads they let go meet the rules there.
  auto held = std::move(held_);
  for (auto& [decision, type] : held) decidePolicy(decision.get(), type);
}

void WebViewQuestionsGtk::contentProcessEnded() {
  if (!rulesStored_ || !fetchRules_) return;
  // The next web process starts without them, and navigations wait for the new ones.
  rulesStored_ = false;
  rulesPending_ = true;
  webkit_user_content_manager_remove_all_filters(webkit_web_view_get_user_content_manager(view_));
  fetchRules_(true);
}

gboolean WebViewQuestionsGtk::decideNavigation(WebKitPolicyDecision* decision, TargetFrame frame) {
  if (!owner_.decideAction) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (frame == TargetFrame::Unknown && webkit_navigation_action_is_redirect(action)) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers ? soup_message_headers_get_one(headers, kDestinationHeader) : nullptr;
    if (destination && destination == kTopLevelDestination) frame = TargetFrame::Main;
    if (destination && std::ranges::find(kFrameDestinations, destination) != std::end(kFrameDestinations)) {
      frame = TargetFrame::Sub;
    }
  }
  // WebKit starts a download by itself for a link marked "download": no action says so beforehand.
  apply(decision, owner_.decideAction(NavigationAction{urlOf(request), false, frame}));
  return TRUE;
}

gboolean WebViewQuestionsGtk::decideResponse(WebKitResponsePolicyDecision* decision) {
  bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  // A last guard behind the rules: a page the core would not keep in the top frame is not shown.
  if (mainFrame && owner_.decideAction) {
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    if (owner_.decideAction(NavigationAction{urlOf(request), false, TargetFrame::Main}) != ActionPolicy::Allow) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    }
  }
  if (!owner_.decideResponse) return FALSE;
  bool canShow = webkit_response_policy_decision_is_mime_type_supported(decision);
  ResponsePolicy policy = owner_.decideResponse(NavigationResponse{canShow, mainFrame});
  if (policy == ResponsePolicy::Download) {
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  } else {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  }
  return TRUE;
}

bool WebViewQuestionsGtk::stoppedByRules(const char* failingUri, const LoadError& error) {
  // The extension reported what it stopped when it stopped it.
  if (failingUri && std::string_view(failingUri).starts_with(webext::kStoppedAddress)) return true;
  if (error.domain != kWebKitErrorDomain || error.code != kBlockedByContentRules) return false;
  // The rules let through what the core keeps, so the core hands a stopped address on. (A redirect is
  // decided with its frame known, so what the rules stop here is a load's first address.)
  if (owner_.decideAction) {
    owner_.decideAction(NavigationAction{Url::parse(failingUri ? failingUri : ""), false, TargetFrame::Main});
  }
  return true;
}

gboolean WebViewQuestionsGtk::userMessage(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), webext::kStoppedRequest) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webext::kStoppedRequestFormat))) return TRUE;
  const char* address = nullptr;
  g_variant_get(parameters, "(&s)", &address);
  if (owner_.decideAction) owner_.decideAction(NavigationAction{Url::parse(address), false, TargetFrame::Main});
  return TRUE;
}

// New windows --------------------------------------------------------------------------------------

GtkWidget* WebViewQuestionsGtk::create(WebKitNavigationAction* action) {
  if (!owner_.createWebView) return nullptr;
  PopupRequest request{urlOf(webkit_navigation_action_get_request(action)), false, false};
  if (!owner_.popupDependsOnFeatures || !owner_.popupDependsOnFeatures(request)) {
    // The address settles it now; a refusal gives the page no window at all.
    auto made = askForPopup(request, nullptr);
    return made ? GTK_WIDGET(made->webKitView()) : nullptr;
  }
  auto popup = std::make_unique<ProvisionalPopup>();
  popup->opener = owner_.weak_from_this();
  popup->view = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view_)));
  popup->url = std::move(request.url);
  // WebKit applies the page's window features as soon as this handler returns; the size it picks by
  // itself for a page that gave none comes with a later message. The urgent idle runs between the two.
  popup->connections.emplace_back(webkit_web_view_get_window_properties(popup->view.get()), "notify::geometry",
                                  G_CALLBACK(+[](WebKitWindowProperties* properties, GParamSpec*, gpointer data) {
                                    auto* waiting = static_cast<ProvisionalPopup*>(data);
                                    GdkRectangle geometry;
                                    webkit_window_properties_get_geometry(properties, &geometry);
                                    waiting->hasWidth = geometry.width > 0;
                                  }),
                                  popup.get());
  popup->connections.emplace_back(popup->view.get(), "decide-policy",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                 WebKitPolicyDecisionType type, gpointer data) {
                                    static_cast<ProvisionalPopup*>(data)->held.emplace_back(
                                        GObjectRef<WebKitPolicyDecision>::retain(decision), type);
                                    return gboolean(TRUE);
                                  }),
                                  popup.get());
  // The idle takes the popup over and lets it go once the core has decided.
  ProvisionalPopup* waiting = popup.get();
  waiting->decide = SourceGuard::idle(
      [waiting] {
        std::unique_ptr<ProvisionalPopup> decided(waiting);
        decidePopup(*decided);
        return SourceGuard::Again::No;
      },
      G_PRIORITY_HIGH);
  popup.release();
  return GTK_WIDGET(waiting->view.get());
}

std::shared_ptr<WebViewGtk> WebViewQuestionsGtk::askForPopup(const PopupRequest& request, WebKitWebView* adopt) {
  if (!owner_.createWebView) return nullptr;
  WebViewConfiguration configuration = owner_.configuration();
  configuration.relatedView = owner_.weak_from_this();
  popupBeingMade_ = adopt;
  auto made = std::dynamic_pointer_cast<WebViewGtk>(owner_.createWebView(configuration, request));
  // Not taken: the core made no popup, or made it some other way.
  popupBeingMade_ = nullptr;
  return made;
}

// Media --------------------------------------------------------------------------------------------

gboolean WebViewQuestionsGtk::permissionRequest(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  bool audio = webkit_user_media_permission_is_for_audio_device(media);
  bool video = webkit_user_media_permission_is_for_video_device(media);
  // Screen sharing is none of the capture kinds the core knows.
  if (webkit_user_media_permission_is_for_display_device(media) || !owner_.decideMedia || (!audio && !video)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  CaptureType type = audio && video ? CaptureType::CameraAndMicrophone
                     : audio        ? CaptureType::Microphone
                                    : CaptureType::Camera;
  if (owner_.decideMedia(committedHost_, type) == MediaDecision::Prompt) {
    askForMicrophone(view_, committedHost_, request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebViewQuestionsGtk::loadChanged(WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto url = Url::parse(webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "");
  committedHost_ = url && url->host() ? *url->host() : "";
}

// Page dialogs -------------------------------------------------------------------------------------

gboolean WebViewQuestionsGtk::scriptDialog(WebKitScriptDialog* dialog) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    // Nothing asks the user before a page goes: the navigation proceeds.
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  if ((type == WEBKIT_SCRIPT_DIALOG_ALERT && !owner_.runAlertPanel) ||
      (type == WEBKIT_SCRIPT_DIALOG_CONFIRM && !owner_.runConfirmPanel) ||
      (type == WEBKIT_SCRIPT_DIALOG_PROMPT && !owner_.runTextInputPanel)) {
    return FALSE;
  }
  const char* pageText = webkit_script_dialog_get_message(dialog);
  std::string message = pageText ? pageText : "";
  // An answer given while this handler runs is read by WebKit when it returns; a later one must close
  // the dialog, which WebKit does not allow before then.
  struct Pending {
    ScriptDialogRef dialog;
    bool inHandler = true;
    bool answered = false;
  };
  auto pending = std::make_shared<Pending>(Pending{ScriptDialogRef(webkit_script_dialog_ref(dialog))});
  auto answered = [pending] {
    pending->answered = true;
    if (pending->inHandler) return;
    webkit_script_dialog_close(pending->dialog.get());
    pending->dialog.reset();
  };
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      owner_.runAlertPanel(message, OneShot<void()>(answerIfDropped, answered));
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      owner_.runConfirmPanel(message, OneShot<void(bool)>(answerIfDropped, [dialog, answered](bool confirmed) {
                               webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
                               answered();
                             }));
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
      owner_.runTextInputPanel(message, defaultText ? std::optional<std::string>(defaultText) : std::nullopt,
                               OneShot<void(std::optional<std::string>)>(
                                   answerIfDropped, [dialog, answered](std::optional<std::string> text) {
                                     // Left unset, the page's prompt gets null.
                                     if (text) webkit_script_dialog_prompt_set_text(dialog, text->c_str());
                                     answered();
                                   }));
      break;
    }
    default:
      break;
  }
  pending->inHandler = false;
  if (pending->answered) pending->dialog.reset();
  return TRUE;
}

gboolean WebViewQuestionsGtk::runFileChooser(WebKitFileChooserRequest* request) {
  if (!owner_.runOpenPanel) return FALSE;
  // WebKitGTK does not tell whether the input accepts folders.
  OpenPanelParameters parameters{static_cast<bool>(webkit_file_chooser_request_get_select_multiple(request)), false};
  using Files = std::optional<std::vector<std::filesystem::path>>;
  auto held = GObjectRef<WebKitFileChooserRequest>::retain(request);
  owner_.runOpenPanel(parameters, OneShot<void(Files)>(answerIfDropped, [held = std::move(held)](Files files) {
                        if (files) {
                          std::vector<const char*> names;
                          for (const auto& file : *files) names.push_back(file.c_str());
                          names.push_back(nullptr);
                          webkit_file_chooser_request_select_files(held.get(), names.data());
                        } else {
                          webkit_file_chooser_request_cancel(held.get());
                        }
                      }));
  return TRUE;
}

// Downloads ----------------------------------------------------------------------------------------

void WebViewQuestionsGtk::downloadStarted(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* policy = view ? static_cast<WebViewQuestionsGtk*>(g_object_get_data(G_OBJECT(view), kQuestionsKey)) : nullptr;
  // Only the pages of our web views download, and only where the core says.
  if (!policy || !policy->owner_.onDownload) {
    webkit_download_cancel(download);
    return;
  }
  policy->owner_.onDownload(DownloadGtk::start(download));
}

}  // namespace trelk
