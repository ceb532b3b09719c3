/*
 * Ties interface nodes to entries of the viewport list. A node keeps a mesh name and the index the
 * list gave for it; its properties choose the scene, and each Render passes on the current screen
 * rectangle. The video node adds an end event, which it detaches from the old scene before the
 * scene changes or the event is freed.
 */
#include "interface/IE_ViewportNode.h"

#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "interface/IE_Tools.h"
#include "interface/IE_ViewPortList.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TViewportNode, TPolygonNode)
ZORV_DEFINE_CLASS(TVideoNode, TViewportNode)

void RegisterViewportClasses() {
    ClassManager().RegisterClass(TViewportNode::StaticClass());
    ClassManager().RegisterClass(TVideoNode::StaticClass());
}

namespace {
// Initialising this constant runs the registration during static initialisation; the comma
// expression only supplies the value true.
[[maybe_unused]] const bool registered = (RegisterViewportClasses(), true);

TViewPortRect ViewRect(const TIRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
} // namespace

// --- TViewportNode ----------------------------------------------------------------

void TViewportNode::Free() {
    // The call is virtual, so for a video node it runs the override, which also detaches the end
    // event.
    SetViewport("");
    TPolygonNode::Free();
}

void TViewportNode::AssignTo(TSimpleNode* dest) {
    TPolygonNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TViewportNode*>(dest)) {
        // The flag must be copied first, because SetViewport reads it to choose between ship and
        // head.
        d->isShip_ = isShip_;
        d->SetViewport(meshName_);
    }
}

// LOOP is only stored here and is read when SetViewport runs, so it has to come before VIEWPORT to
// affect the scene made for it.
bool TViewportNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "LOOP")
        loop_ = PropertyBool(value);
    else if (n == "VIEWPORT" || n == "VIEWPORTSHIP") {
        isShip_ = n == "VIEWPORTSHIP";
        SetViewport(value);
    } else
        return TPolygonNode::SetProperty(n, value);
    return true;
}

void TViewportNode::Render() {
    TPolygonNode::Render();
    if (index_ >= 0 && GetOpacity() > 0.99f)
        ViewPortList().SetRect(index_, ViewRect(GetScreenRect()));
}

void TViewportNode::SetViewport(const std::string& name) {
    if (name == meshName_) return;
    meshName_ = name;
    ViewPortList().Hide(index_);
    if (name.empty()) {
        index_ = -1;
        return;
    }
    // Kind 2 or 0 counts only for a name new to the list; one that was preloaded as an item keeps
    // that kind.
    index_ = ViewPortList().SetViewPort(name, ViewRect(GetScreenRect()), loop_, isShip_ ? 2 : 0, 0,
                                        Visible());
}

// --- TVideoNode -------------------------------------------------------------------

TVideoNode::TVideoNode() {
    onEnd_ = new TGameEvent("OnEnd", nullptr);
    // The handler captures this node, so the event must not fire after the node is gone; Free sees
    // to that.
    onEnd_->SetHandler([this](TEngineObject*, TEngineObject*) { OnVideoEnd(); });
    onEnd_->stringUpdate(
        "log(" + LuaQuote(Cp("VIDEOPLAYER Critical Error! Не указан параметр CALLBACK ")) + ")");
}

void TVideoNode::Free() {
    ViewPortList().SetVideoEndEvent(ViewportIndex(), nullptr);
    // The base's Free deletes this node: the end event goes first.
    if (onEnd_) onEnd_->Free();
    // The base's Free calls the virtual SetViewport again, and the cleared pointer keeps the freed
    // event out of reach.
    onEnd_ = nullptr;
    TViewportNode::Free();
}

bool TVideoNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "VIDEOCLIP") {
        SetIsShip(false);
        SetViewport(value);
    } else if (n == "CALLBACK") {
        // The value "LOOP" is a mode, not a script: it empties the event's text and makes
        // OnVideoEnd return at once. Any other value becomes the text itself.
        looping_ = value == "LOOP";
        onEnd_->stringUpdate(looping_ ? "" : value);
    } else
        return TViewportNode::SetProperty(n, value);
    return true;
}

void TVideoNode::SetViewport(const std::string& name) {
    if (name == MeshName()) return;
    // This must precede the change, since afterwards ViewportIndex() names the new scene and the
    // old one would keep the event.
    ViewPortList().SetVideoEndEvent(ViewportIndex(), nullptr);
    TViewportNode::SetViewport(name);
    if (!name.empty()) ViewPortList().SetVideoEndEvent(ViewportIndex(), onEnd_);
}

void TVideoNode::OnVideoEnd() {
    if (looping_) return;
    SetViewport("");
    TiTools::SetVideoFinished(true);
}
