// The values of the object tree: named texts, integers and methods.
//
// Each kind overrides the tree's text access (stringUpdate, stringValue,
// singleValue), its mirroring into Lua (UpdateToScript writes the value into
// the Lua variable, UpdateToEngine reads it back through the script value
// reader) and CopyTo, which copies the value into a node of the same kind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/BaseGameObject.h"

// Common base of the single values: reads its Lua value as text.
class TGameObjectBaseParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectBaseParam)
public:
    using TBaseGameObject::TBaseGameObject;
    TGameObjectBaseParam() = default;
    void UpdateToEngine(const std::string& luaName) override;
};

// A text. Written to Lua as a long-bracket string of the level the text
// cannot close (a quoted string when it holds a carriage return or a zero
// byte), so any text reads back unchanged.
class TGameObjectStringParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectStringParam)
public:
    TGameObjectStringParam() = default;
    TGameObjectStringParam(const std::string& name, TBaseGameObject* parent,
                           const std::string& value = "");
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    virtual void setValue(const std::string& text) { value_ = text; }
    void stringUpdate(const std::string& text) override { setValue(text); }
    std::string stringValue() override { return value_; }
    void UpdateToScript(const std::string& luaName) override;
    void CopyTo(TBaseGameObject* dest) override;
    const std::string& Value() const { return value_; }

private:
    std::string value_;
};

// A 32-bit integer, read from decimal or "$" and hexadecimal text (so object
// references fit); written to Lua as a string.
class TGameObjectIntParam : public TGameObjectBaseParam {
    ZORV_ENGINE_CLASS(TGameObjectIntParam)
public:
    TGameObjectIntParam() = default;
    TGameObjectIntParam(const std::string& name, TBaseGameObject* parent, int32_t value = 0);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    virtual void setValue(int32_t value) { value_ = value; }
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override { return std::to_string(value_); }
    float singleValue() override { return static_cast<float>(value_); }
    void UpdateToScript(const std::string& luaName) override;
    void CopyTo(TBaseGameObject* dest) override;
    void Inc() { ++value_; }
    int32_t Value() const { return value_; }

private:
    int32_t value_ = 0;
};

// A method that Execute calls (no Lua results).
class TGameObjectMethodParam : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameObjectMethodParam)
public:
    using TBaseGameObject::TBaseGameObject;
    TGameObjectMethodParam() = default;
    void setValue(std::function<void()> method) { method_ = std::move(method); }
    int Execute(lua_State* L) override;

private:
    std::function<void()> method_;
};

// Registers the value classes (also done when the unit starts).
void RegisterParamClasses();
