// The game logic in the running core: a game folder whose main.lua loads the
// game scripts of tests/game/scripts (engine.lua and the recorders of every
// script function the engine calls), the core started on the manual clock,
// and game ticks of 30 ms. Reports of start-up are cleared, so a test reads
// only its own.
#pragma once
#include <string>
#include <vector>

#include "engine/GameFixture.h"

class GameTest : public GameFixture {
protected:
    void SetUp() override;

    // `n` game ticks of `ms` milliseconds each.
    void Tick(int n = 1, float ms = 30);
    void Run(const std::string& command);
    // The script calls the recorders noted since the last ClearCalls.
    std::vector<std::string> Calls();
    void ClearCalls();
    std::vector<std::string> Reports();
    // The node at the path below "_G", or nil.
    static TBaseGameObject* Node(const std::string& path);
    // An object that deleted itself is either still waiting in the deleted
    // list or already freed by it: only its reference number may be asked.
    static bool GoneOrDeleted(uint32_t ref);
};
