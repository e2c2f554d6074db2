#pragma once
#include <webkit2/webkit2.h>

#include <memory>

namespace trelk {

// Holds one reference to one of the engine's boxed values (counted, but not GObjects), dropped with the
// type's own unref. Move-only, like GObjectRef; it takes over the reference it is given.
template <typename T, void (*Unref)(T*)>
struct BoxedUnref {
  void operator()(T* value) const { Unref(value); }
};
template <typename T, void (*Unref)(T*)>
using BoxedRef = std::unique_ptr<T, BoxedUnref<T, Unref>>;

using ContentFilterRef = BoxedRef<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using ScriptDialogRef = BoxedRef<WebKitScriptDialog, webkit_script_dialog_unref>;

}  // namespace trelk
