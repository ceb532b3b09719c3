// A game object's child of a class made from a plain one (without a class
// reference of its own, as the plain one's table is all that tells them
// apart), noting each value its setValue is given: the tests of the setters
// that call the plain class's own setValue where the child is exactly of it
// use it to see that a child of any other class still gets its own call.
#pragma once

#include <string>
#include <vector>

#include "core/GameObjectParams.h"
#include "core/eClasses.h"

template <class Base, class V> class NotingChild : public Base {
public:
    NotingChild(const std::string& name, TBaseGameObject* parent, std::vector<std::string>& notes)
        : Base(name, parent), notes_(&notes) {}
    void setValue(V value) override {
        notes_->push_back(this->Name() + "=" + Text(value));
        Base::setValue(value);
    }

private:
    static std::string Text(const std::string& v) { return "'" + v + "'"; }
    static std::string Text(TEngineObject* v) { return v ? std::to_string(v->Ref()) : "nil"; }
    template <class N> static std::string Text(N v) { return std::to_string(v); }
    std::vector<std::string>* notes_;
};
