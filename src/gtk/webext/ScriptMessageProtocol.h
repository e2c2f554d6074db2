#pragma once
// What the web process extension and the UI process say to each other. Plain constants only, so both
// sides (which may not include each other's WebKit headers) can share them.

namespace trelk::webext {

// Web process to view: one posted script message, with what the engine says of its sender:
// (handler name, the frame is a main frame, the sending document's security-origin host, body as JSON).
inline constexpr const char* kScriptMessage = "trelk.scriptMessage";
inline constexpr const char* kScriptMessageFormat = "(sbss)";

// UI process to web processes: the script message handler names to define in every frame. Also the
// extensions' initialization user data.
inline constexpr const char* kHandlerNames = "trelk.handlerNames";
inline constexpr const char* kHandlerNamesFormat = "as";

}  // namespace trelk::webext
