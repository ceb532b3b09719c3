// Planet systems ("subsystems") and their locations, the children of the
// global list "scene". Loading either is a fixed run of script commands
// (names and values from the data go in quoted) with loading-screen steps
// between them: a subsystem builds its planet system, its global scenery,
// the locations the player had loaded and the player's ship; a location
// builds its model, runs its files and makes one scenic object, generated
// object, trigger or anchor per helper point listed for it.
#pragma once
#include <string>

#include "core/BaseGameObject.h"

class TEngineObject;

// The class of "scene": its children are subsystems.
class TGameScene : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameScene)
public:
    TGameScene() = default;
    TGameScene(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// The tactical map's picture of a subsystem: image, dx, dy, angle (degrees)
// and scale (1000 unless set).
class TGameMinimap : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMinimap)
public:
    TGameMinimap() = default;
    TGameMinimap(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// Helper points by kind: "gen", "trigger", "anchor", "mesh". An entry of
// class TBaseGameObjectList exactly is a group whose members name the points
// group name + member name; any other entry names its point itself.
class TGameHelperList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameHelperList)
public:
    TGameHelperList() = default;
    TGameHelperList(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// A planet system: "load" and "unload" (engine_Execute), its locations, its
// global scenery ("helpers"), the planet system file ("mesh"), the three
// background kinds, "onLoad" (activated when one of its locations has
// loaded) and its minimap.
class TGameSubsystem : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameSubsystem)
public:
    TGameSubsystem() = default;
    TGameSubsystem(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Load();
    void Unload();
    // Inside a station, behind the root menu or behind the credits.
    bool IsBackground();
    // The tactical map shows this subsystem's minimap.
    void ShowMinimap();
    virtual void onLoadFunc(TEngineObject* obj, TEngineObject* data);
};

// A location of a subsystem: "load", "unload" and "beginLoad"
// (engine_Execute), its model ("mesh"), its render unit ("hex") while
// "loaded" is 1, its helper points, its kind (cut scene or normal) and the
// subtitles of a cut scene.
class TGameLocation : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameLocation)
public:
    TGameLocation() = default;
    TGameLocation(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // Loading again only complains in the error log and builds it again.
    void LoadFunc();
    // Unloading deletes the objects of the location, never the player's ship;
    // unloading an unloaded one only complains in the error log.
    void UnloadFunc();
    void beginLoad();
    // The subsystem the location belongs to, or nil.
    TGameSubsystem* Subsystem();
    // The tick after LoadFunc: camera, steering, mission start, scripts.
    virtual void onLoadFunc(TEngineObject* obj, TEngineObject* data);
};

void RegisterSceneClasses();
