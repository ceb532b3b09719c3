// The engine variable lists "sp", "ie" and "ini": typed named values that the
// console files and the console set and that code reads by name. Lookups
// ignore letter case; an unknown name is a fatal report. Variables are created
// only with the lists, never by Put.
#pragma once
#include <map>
#include <string>
#include <variant>
#include <vector>

enum class TVarType { Int, Single, Text, Bool };

class TVarValue {
public:
    TVarValue() = default;
    static TVarValue Int(int v) { return TVarValue(v); }
    static TVarValue Single(float v) { return TVarValue(v); }
    static TVarValue Text(std::string v) { return TVarValue(std::move(v)); }
    static TVarValue Bool(bool v) { return TVarValue(v); }

    TVarType Type() const { return static_cast<TVarType>(v_.index()); }
    bool Empty() const { return empty_; }
    int AsInt() const;
    float AsSingle() const;
    std::string AsText() const;
    bool AsBool() const;

private:
    template <class T> explicit TVarValue(T v) : v_(std::move(v)), empty_(false) {}
    std::variant<int, float, std::string, bool> v_{0};
    bool empty_ = true;
};

class TVarList {
public:
    explicit TVarList(std::string name);
    const std::string& Name() const { return name_; }
    void AddVar(const std::string& name, TVarType type);
    void AddVector(const std::string& name, float x, float y, float z);
    bool Exists(const std::string& name) const;
    TVarValue Get(const std::string& name) const;
    void Put(const std::string& name, const TVarValue& value);
    void PutVector(const std::string& name, float x, float y, float z);
    void GetVector(const std::string& name, float& x, float& y, float& z) const;
    void Clear();
    // The variable names as created, sorted ignoring letter case.
    std::vector<std::string> Names() const;

private:
    const TVarValue* Find(const std::string& name) const;
    std::string name_;
    std::map<std::string, size_t> names_; // lower-case name -> index
    std::vector<TVarValue> values_;
    std::vector<std::string> spellings_; // the name of each value as created
};

// One of "sp", "ie" or "ini" (created with all their variables on first use).
TVarList& VarList(const std::string& name);
// Every variable list, for the console.
const std::vector<TVarList*>& AllVarLists();
// Gives every variable of the three lists its default again (tests).
void ResetVarLists();
