#include "core/BaseGameObject.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/Errors.h"

ZORV_DEFINE_CLASS(TBaseGameObject, TEngineObject)
ZORV_DEFINE_CLASS(TBaseGameObjectList, TBaseGameObject)
ZORV_DEFINE_CLASS(TGlobalObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectStringParam, TBaseGameObject)
ZORV_DEFINE_CLASS(TGameObjectIntParam, TBaseGameObject)

TBaseGameObject::TBaseGameObject(const std::string& name, TBaseGameObject* parent) {
    Init(name, parent);
}

void TBaseGameObject::Init(const std::string& name, TBaseGameObject* parent) {
    name_ = name;
    deleted_ = false;
    SetParent(parent);
}

void TBaseGameObject::SetParent(TBaseGameObject* parent) {
    if (parent_ == parent) return;
    if (auto* old = dynamic_cast<TBaseGameObjectList*>(parent_)) old->Remove(this);
    parent_ = nullptr;
    index_ = -1;
    if (!parent) return;
    auto* list = dynamic_cast<TBaseGameObjectList*>(parent);
    if (!list)
        throw EEngineFault("TBaseGameObject.SetParent: parent is not a list: " + parent->Name());
    list->Add(this);
}

TBaseGameObject* TBaseGameObject::Find(const std::string&) {
    return nullptr;
}

TBaseGameObject* TBaseGameObject::Get(const std::string& name) {
    if (TBaseGameObject* c = Find(name)) return c;
    throw EEngineFault("TBaseGameObject.Get: no child " + name + " in " + DebugPath());
}

std::string TBaseGameObject::DebugPath() const {
    std::string path;
    for (const TBaseGameObject* n = this; n; n = n->parent_)
        path = "->" + n->name_ + path;
    return path;
}

void TBaseGameObject::Free() {
    SetParent(nullptr);
    TEngineObject::Free();
}

void TBaseGameObjectList::Add(TBaseGameObject* child) {
    child->parent_ = this;
    child->index_ = static_cast<int>(children_.size());
    children_.push_back(child);
}

void TBaseGameObjectList::Remove(TBaseGameObject* child) {
    // The slot is emptied, not erased: a walk over the list may be running.
    if (child->index_ >= 0 && size_t(child->index_) < children_.size() &&
        children_[child->index_] == child)
        children_[child->index_] = nullptr;
}

TBaseGameObject* TBaseGameObjectList::Find(const std::string& name) {
    for (size_t i = children_.size(); i-- > 0;)
        if (children_[i] && children_[i]->Name() == name) return children_[i];
    return nullptr;
}

void TBaseGameObjectList::Tick(float dt) {
    const size_t n = children_.size();
    for (size_t i = 0; i < n; ++i)
        if (TBaseGameObject* c = children_[i]) c->Tick(dt);
}

std::vector<TBaseGameObject*> TBaseGameObjectList::DetachAll() {
    std::vector<TBaseGameObject*> out;
    out.swap(children_);
    for (TBaseGameObject* c : out)
        if (c) {
            c->parent_ = nullptr;
            c->index_ = -1;
        }
    out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
    return out;
}

void TBaseGameObjectList::Free() {
    for (TBaseGameObject* c : children_)
        if (c) {
            c->parent_ = nullptr;
            c->Free();
        }
    children_.clear();
    TBaseGameObject::Free();
}

void TGameObjectIntParam::stringUpdate(const std::string& text) {
    value_ = std::atoi(text.c_str());
}

namespace {
TGlobalObjects* root = nullptr;
}

TGlobalObjects* GlobalObjects() {
    return root;
}

void CreateGlobalObjects() {
    if (root) root->Free();
    root = new TGlobalObjects();
}
