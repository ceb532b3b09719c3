// A bare object tree for tests: a new root with its list "deleted", the pool
// manager, and a Lua machine with the tree's functions and small saveData and
// loadData script functions.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/BaseGameObject.h"

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Run(const std::string& command);
    // A script value as text.
    std::string Lua(const std::string& expression);
    // True when some report carries exactly this text.
    static bool Reported(const std::string& text);
    // The deleted list's tick: frees what was deleted.
    static void TickDeleted();

    TGlobalObjects* root = nullptr;
};
