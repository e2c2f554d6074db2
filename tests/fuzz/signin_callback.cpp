// The browser sheet's callback URL from hostile input. The first byte picks the provider; the rest is
// the URL the sheet ends on, with "{state}" standing for the state this sign-in sent, so that inputs
// can carry the right state as well as wrong ones. Text that is no URL ends the sheet with neither a
// URL nor an error. The sign-in must answer exactly once, and never hand over a token unless the
// callback carried the state it sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "signin/TrelkSignIn.h"
#include "sim/SimPlatform.h"

namespace {

using namespace trelk;

constexpr std::string_view kStatePlaceholder = "{state}";

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "signin_callback: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string sentState(const SimWebAuthSession& session) {
  for (const auto& item : session.url.queryItems()) {
    if (item.name == "state" && item.value) return *item.value;
  }
  fail("the sheet was opened without a state", session.url.text());
}

std::string withState(std::string text, const std::string& state) {
  for (auto at = text.find(kStatePlaceholder); at != std::string::npos;
       at = text.find(kStatePlaceholder, at + state.size())) {
    text.replace(at, kStatePlaceholder.size(), state);
  }
  return text;
}

// Every "%XY" read as the byte it stands for: a state item, however it was written, reads plainly here.
std::string percentDecoded(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* provider = (data[0] & 1) != 0 ? TrelkSignIn::kApple : TrelkSignIn::kGoogle;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  SimPlatform sim;
  auto signIn = std::make_shared<TrelkSignIn>(sim.platform(), sim.info());
  int answers = 0;
  std::optional<SignInOutcome> outcome;
  signIn->signIn(provider, [&](SignInOutcome result) {
    ++answers;
    outcome = std::move(result);
  });
  auto session = sim.webAuthSessions->last();
  if (!session) fail("no browser sheet", provider);
  const std::string state = sentState(*session);
  const std::string text = withState(input, state);

  if (auto url = Url::parse(text)) session->complete(*url, std::nullopt);
  else session->complete(std::nullopt, std::nullopt);
  sim.loop->runUntilIdle();

  if (answers != 1) fail("sign-in did not answer exactly once", text);
  if (signIn->webSession()) fail("the finished sheet is still held", text);
  if (const auto* reply = std::get_if<Json>(&*outcome)) {
    if (reply->contains("id_token")) {
      const auto& token = (*reply)["id_token"];
      if (!token.is_string() || token.get_ref<const std::string&>().empty()) fail("an empty token", text);
      if (percentDecoded(text).find("state=" + state) == std::string::npos) fail("a token without the state sent", text);
    }
  } else if (std::get<Error>(*outcome).description.empty()) {
    fail("an error without a sentence", text);
  }
  return 0;
}
