// Interface nodes that show a 3-D scene of the viewport list inside their
// rectangle: a talking head or a ship model, or (the video node) a clip with
// an end callback. The scene is drawn right after the node's own polygon,
// and only while the node is fully opaque.
#pragma once
#include <string>

#include "interface/IE_PolygonNode.h"

class TGameEvent;

class TViewportNode : public TPolygonNode {
    ZORV_ENGINE_CLASS(TViewportNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TViewportNode); }
    TViewportNode() = default;
    // The scene is let go with the node.
    void Free() override;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // The polygon; then, at an opacity above 0.99, the scene follows the
    // node's rectangle and is drawn.
    void Render() override;

    // Nothing for the name shown. Otherwise the old scene is hidden and the
    // node shows the named one (a head, or a ship with VIEWPORTSHIP) at its
    // screen rectangle; an empty name shows none.
    virtual void SetViewport(const std::string& name);

    const std::string& MeshName() const { return meshName_; }
    int ViewportIndex() const { return index_; }
    bool IsShip() const { return isShip_; }

protected:
    void SetIsShip(bool ship) { isShip_ = ship; }

private:
    std::string meshName_;
    int index_ = -1;
    bool isShip_ = false;
    bool loop_ = true;
};

class TVideoNode : public TViewportNode {
    ZORV_ENGINE_CLASS(TVideoNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TVideoNode); }
    // The end event, whose Lua code logs that no CALLBACK was given.
    TVideoNode();
    void Free() override;

    bool SetProperty(const std::string& name, const std::string& value) override;
    // The inherited change; the new scene's video fires the end event.
    void SetViewport(const std::string& name) override;
    // Unless looping: the scene is let go and the interface tools learn that
    // the video has finished. The event then runs the CALLBACK text.
    void OnVideoEnd();

    bool Looping() const { return looping_; }
    TGameEvent* OnEnd() const { return onEnd_; }

private:
    bool looping_ = false;
    TGameEvent* onEnd_ = nullptr;
};

// Registers the classes of this unit by name.
void RegisterViewportClasses();
