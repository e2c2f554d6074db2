/*
 * Shows a question dialog for a WebKit microphone permission request without blocking, and ties
 * the request's answer to that dialog's life. askForMicrophone builds the dialog and attaches a
 * MicrophoneQuestion to it as object data. The question's response handler answers the request and
 * destroys the dialog. Its destructor runs when the dialog drops the data and denies whatever is
 * still unanswered.
 */
#include "gtk/MediaPromptGtk.h"

#include "gtk/GObjectData.h"
#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"

namespace trelk {

namespace {

// gtk_message_dialog_new fills %s with the host, printf-style.
constexpr const char* kQuestion = "Allow “%s” to use your microphone?";
constexpr const char* kDenyButton = "Don’t Allow";
constexpr const char* kAllowButton = "Allow";

// The request, answered exactly once: by the user's choice, or refused when the dialog goes without one
// (its window closed under it).
class MicrophoneQuestion {
 public:
  // Holds a reference of its own to the request until the request is answered.
  MicrophoneQuestion(GtkWidget* dialog, WebKitPermissionRequest* request)
      : request_(GObjectRef<WebKitPermissionRequest>::retain(request)),
        response_(dialog, "response", G_CALLBACK(+[](GtkDialog* ended, int response, gpointer self) {
                    // Any response but Accept counts as a refusal, including the delete-event
                    // response of a closed window.
                    static_cast<MicrophoneQuestion*>(self)->answer(response == GTK_RESPONSE_ACCEPT);
                    // Destroying the dialog deletes this question; answer has already cleared
                    // request_, so the destructor's answer(false) does nothing.
                    gtk_widget_destroy(GTK_WIDGET(ended));
                  }),
                  this) {}
  MicrophoneQuestion(const MicrophoneQuestion&) = delete;
  MicrophoneQuestion& operator=(const MicrophoneQuestion&) = delete;
  ~MicrophoneQuestion() { answer(false); }

 private:
  // A null request_ marks the request as answered, so a second call does nothing.
  void answer(bool allowed) {
    if (!request_) return;
    if (allowed) {
      webkit_permission_request_allow(request_.get());
    } else {
      webkit_permission_request_deny(request_.get());
    }
    request_.reset();
  }

  GObjectRef<WebKitPermissionRequest> request_;
  SignalConnection response_;
};

// The dialog owns its question.
constexpr GObjectData<MicrophoneQuestion> kQuestionData{"trelk-microphone-question"};

}  // namespace

void askForMicrophone(WebKitWebView* view, const std::string& host, WebKitPermissionRequest* request) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, kQuestion, host.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), kDenyButton, GTK_RESPONSE_REJECT, kAllowButton, GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Return picks Don't Allow, so a stray keypress cannot grant access.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Every way the dialog ends answers the request once: only "Allow" allows.
  kQuestionData.emplace(dialog, dialog, request);
  gtk_widget_show(dialog);
}

}  // namespace trelk
