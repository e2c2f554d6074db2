#pragma once
#include <string>

#include "platform/Error.h"

namespace trelk {

// The sign-in's own failures, each with its user-facing sentence.
enum class SignInError {
  state,    // the sheet came back without the state sent, or with another
  noToken,  // the sheet came back without a cancel and without a usable token
  start,    // the browser sheet could not be shown
};

inline constexpr const char* kSignInErrorDomain = "TrelkSignIn.SignInError";

const char* errorDescription(SignInError error);
// The error as the bridge reads it: its description is the sentence.
Error toError(SignInError error);

}  // namespace trelk
