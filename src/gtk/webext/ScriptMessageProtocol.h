#pragma once
// What the web process extension and the UI process say to each other. Plain constants only, so both
// sides (which may not include each other's WebKit headers) can share them.

namespace trelk::webext {

// Web process to view: one posted script message, with what the engine says of its sender:
// (handler name, the frame is a main frame, the sending document's security-origin host, body as JSON).
inline constexpr const char* kScriptMessage = "trelk.scriptMessage";
inline constexpr const char* kScriptMessageFormat = "(sbss)";

// UI process to web processes: the script message handler names to define in every frame.
inline constexpr const char* kHandlerNames = "trelk.handlerNames";
inline constexpr const char* kHandlerNamesFormat = "as";

// UI process to web processes: the top-frame rules that a page applies alone, by page id, each rule an
// address pattern (the engine's content rule "url-filter") and whether it blocks (or lets load again,
// as "ignore-previous-rules"), in order. Every page's, each time one changes.
inline constexpr const char* kPageRules = "trelk.pageRules";
inline constexpr const char* kPageRulesFormat = "a{ta(sb)}";

// The extensions' initialization user data: the handler names and the page rules.
inline constexpr const char* kInitializationFormat = "(asa{ta(sb)})";

// Web process to view: a top-level request that its page's rules stopped before it left (its address).
inline constexpr const char* kStoppedRequest = "trelk.stoppedRequest";
inline constexpr const char* kStoppedRequestFormat = "(s)";
// What a stopped request asks for instead: a scheme the engine loads nothing from, so the load fails
// where it stands and the page stays.
inline constexpr const char* kStoppedAddress = "x-trelk-stopped:";

}  // namespace trelk::webext
