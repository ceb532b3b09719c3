// The named object tree rooted at "_G".
//
// Every node has a name, a parent and (for lists) an ordered child list;
// nodes are found by name, the last child with a name winning. Ticked kinds
// override Tick.
#pragma once
#include <string>
#include <vector>

#include "core/eClasses.h"

class TBaseGameObject : public TEngineObject {
    ZORV_ENGINE_CLASS(TBaseGameObject)
public:
    TBaseGameObject() = default;
    TBaseGameObject(const std::string& name, TBaseGameObject* parent);

    virtual void SetParent(TBaseGameObject* parent);
    virtual void Init(const std::string& name, TBaseGameObject* parent);
    virtual void Tick(float dt) {}
    virtual void stringUpdate(const std::string& text) {}
    virtual std::string stringValue() { return ""; }
    // Child by name, or nil; the last child of that name wins.
    virtual TBaseGameObject* Find(const std::string& name);
    // Child by name; a missing name is a fault.
    virtual TBaseGameObject* Get(const std::string& name);
    void Free() override;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TBaseGameObject* Parent() const { return parent_; }
    bool Deleted() const { return deleted_; }
    // Each name up to the root, preceded by "->".
    std::string DebugPath() const;

protected:
    bool deleted_ = false;
    TBaseGameObject* parent_ = nullptr;
    int index_ = -1;
    std::string name_;
    friend class TBaseGameObjectList;
};

class TBaseGameObjectList : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TBaseGameObjectList)
public:
    TBaseGameObjectList() = default;
    TBaseGameObjectList(const std::string& name, TBaseGameObject* parent)
        : TBaseGameObject(name, parent) {}

    void Add(TBaseGameObject* child);
    void Remove(TBaseGameObject* child);
    TBaseGameObject* Find(const std::string& name) override;
    // The child slots; entries may be nil and every walk skips them.
    const std::vector<TBaseGameObject*>& Children() const { return children_; }
    // Ticks every child in order.
    void Tick(float dt) override;
    // Takes every child out of the list without freeing it, in order.
    std::vector<TBaseGameObject*> DetachAll();
    void Free() override;

protected:
    std::vector<TBaseGameObject*> children_;
};

class TGlobalObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGlobalObjects)
public:
    TGlobalObjects() : TBaseGameObjectList("_G", nullptr) {}
};

// The root "_G"; null before start-up creates it.
TGlobalObjects* GlobalObjects();
void CreateGlobalObjects();

// A named text value of the tree (the least the settings need until the
// parameter classes come).
class TGameObjectStringParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectStringParam)
public:
    TGameObjectStringParam() = default;
    TGameObjectStringParam(const std::string& name, TBaseGameObject* parent,
                           const std::string& value = "")
        : TBaseGameObject(name, parent), value_(value) {}
    void stringUpdate(const std::string& text) override { value_ = text; }
    std::string stringValue() override { return value_; }

private:
    std::string value_;
};

class TGameObjectIntParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectIntParam)
public:
    TGameObjectIntParam() = default;
    TGameObjectIntParam(const std::string& name, TBaseGameObject* parent, int value = 0)
        : TBaseGameObject(name, parent), value_(value) {}
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override { return std::to_string(value_); }
    int Value() const { return value_; }

private:
    int value_ = 0;
};
