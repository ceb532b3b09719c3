// The radar and the tactical map of the head-up display. A radar marker
// shows its object in a front projection of the player's view, in a front
// or back look, while it is within range; a map marker shows its object at
// its world position on the rotated and scaled map, or sits at a fixed place.
#pragma once
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"

class TBaseGameObject;

class TRadar : public TImageNode {
    ZORV_ENGINE_CLASS(TRadar)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TRadar); }
    TRadar() = default;
    // The object named by the reference, looked up by its name among the
    // game objects; then AddObjectMarker.
    TSimpleNode* AddMarker(const std::string& pattern, const std::string& ref,
                           const std::string& cls);
    // "RadarMarker_<name>" of the class from the template, bound to the object.
    TSimpleNode* AddObjectMarker(const std::string& pattern, TBaseGameObject* object,
                                 const std::string& cls, const std::string& suffix = "");
    TSimpleNode* AddWaypointMarker(const std::string& pattern, const std::string& ref);
    TSimpleNode* AddShipWaypointMarker(const std::string& pattern, const std::string& ref);
};

class TRadarNode : public TMegaButton {
    ZORV_ENGINE_CLASS(TRadarNode)
public:
    TRadarNode() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void Tick(int32_t ms) override;
    // The look and the place by the object's direction.
    void Update();

    int32_t VisibleRange() const { return visibleRange_; }

private:
    int32_t visibleRange_ = 50000;
    std::string selectedImage_, normalImage_;
    uint32_t backColor_ = 0x50FFFFFF, frontColor_ = 0xFFFFFFFF;
    int32_t backSize_ = 7, frontSize_ = 15;
};

class TMap : public TImageNode {
    ZORV_ENGINE_CLASS(TMap)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TMap); }
    TMap() = default;
    // With an object name the object's marker, else a plain marker at (x, y).
    TSimpleNode* AddMarker(const std::string& name, const std::string& pattern,
                           const std::string& objectName, int32_t x, int32_t y);
    TSimpleNode* AddObjectMarker(const std::string& name, const std::string& pattern,
                                 TBaseGameObject* object);
    TSimpleNode* AddPointMarker(const std::string& name, const std::string& pattern, int32_t x,
                                int32_t y);
    // The desktop control "TacticMap".
    void BindTacticMap();
    void SetMinimap(const std::string& image, int32_t offsetX, int32_t offsetY, float degrees,
                    float scale);
    // A world point on the map.
    void MapPoint(float x, float y, int32_t& outX, int32_t& outY) const;
    TImageNode* TacticMap() const;

private:
    uint32_t tacticMapRef_ = 0;
    int32_t offsetX_ = 90, offsetY_ = 0;
    float angle_ = 0, cosA_ = 1, sinA_ = 0;
    float scale_ = 0.0014285714f;
};

class TMapNode : public TMegaButton {
    ZORV_ENGINE_CLASS(TMapNode)
public:
    TMapNode() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // Unless static, the marker follows its object.
    void Tick(int32_t ms) override;
    // At the map point of the object's world position (x and y).
    void Place();
    bool Static() const { return static_; }

private:
    bool static_ = false;
};

// The desktop's "Radar" and "Map", or nil.
TRadar* DeskTopRadar();
TMap* DeskTopMap();
void RegisterRadarClasses();
