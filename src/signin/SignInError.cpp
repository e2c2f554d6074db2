/*
 * Maps each sign-in failure to its fixed sentence and wraps it in an Error whose code is the
 * enum's value: state 0, noToken 1, start 2.
 */
#include "signin/SignInError.h"

namespace trelk {

namespace {
constexpr const char* kStateText = "Sign-in could not be confirmed. Try again.";
constexpr const char* kNoTokenText = "Sign-in did not finish. Try again.";
constexpr const char* kStartText = "Sign-in could not open. Try again.";
}  // namespace

const char* errorDescription(SignInError error) {
  switch (error) {
    case SignInError::state:
      return kStateText;
    case SignInError::noToken:
      return kNoTokenText;
    case SignInError::start:
      return kStartText;
  }
  // A value outside the enum gets the state sentence.
  return kStateText;
}

Error toError(SignInError error) {
  return Error{kSignInErrorDomain, static_cast<long>(error), errorDescription(error)};
}

}  // namespace trelk
