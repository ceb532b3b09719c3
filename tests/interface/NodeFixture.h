// A desktop root of interface nodes in a scratch working folder (where tree
// dumps land), with the interface start-up objects, the recording error
// router and, for the script tests, the Lua machine with a trace helper.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "interface/IE_ScriptNode.h"
#include "interface/IE_Tools.h"
#include "platform/win/Clock.h"
#include "support/TestSupport.h"

// A hot-key node that is hit inside a rectangle and counts its renders and
// preparations.
class TTestNode : public THotKeyNode {
    ZORV_ENGINE_CLASS(TTestNode)
public:
    bool HitTest() override { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    void Render() override { ++renders; }
    void Prepare() override { ++prepares; }
    // The rectangle hit, and the point last asked about by the fixture.
    void SetRect(int l, int t, int r, int b) { x0 = l, y0 = t, x1 = r, y1 = b; }
    static inline int x = 0, y = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int renders = 0, prepares = 0;
};

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        platform::SetClock(&clock);
        CreateInterfaceObjects();
        ClassManager().RegisterClass(TTestNode::StaticClass());
        desk = new TTestNode();
        desk->SetName("desktop");
        desk->SetRect(0, 0, 1024, 768);
        TiTools::SetDeskTopNode(desk);
    }
    void TearDown() override {
        if (desk) desk->Release();
        DestroyManager().Process();
        TiTools::SetDeskTopNode(nullptr);
        platform::SetLocalNowForTests(nullptr);
        platform::SetClock(nullptr);
    }
    // A new child of `parent` of the test class (or the named class), named.
    template <class T = THotKeyNode>
    T* Add(TSimpleNode* parent, const std::string& name, const std::string& pattern = "",
           const std::string& cls = "TTestNode") {
        TSimpleNode* n = parent->CreateChild(cls, pattern, false);
        n->SetName(name);
        return dynamic_cast<T*>(n);
    }
    // A new child of `parent` made directly (no registered class needed), named.
    template <class T> T* New(TSimpleNode* parent, const std::string& name) {
        T* n = new T();
        n->SetName(name);
        n->SetParent(parent);
        parent->AddChild(n, false);
        return n;
    }
    // A new node of class T on the desktop, named and placed.
    template <class T> T* PlacedNode(const std::string& name, int l, int t, int w, int h) {
        T* n = New<T>(desk, name);
        n->SetLeft(l), n->SetTop(t), n->SetWidth(w), n->SetHeight(h);
        return n;
    }
    std::vector<std::string> Reports() const { return testsupport::ReportLines(); }

    testsupport::ScratchDir dir;
    testsupport::WorkingFolder cwd{dir.Path()};
    platform::ManualClock clock;
    TTestNode* desk = nullptr;
};

// The same with the Lua machine: hit(word) appends "<slf>.<word> " to the
// global trace, which Trace() reads and clears.
class ScriptNodeTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        LUA_Init();
        LuaMachine()->RunCommand(
            "function hit(w) trace = (trace or '') .. slf .. '.' .. w .. ' ' end");
    }
    void TearDown() override {
        LUA_Done();
        NodeTest::TearDown();
    }
    std::string Trace() {
        std::string t = script_GetVar("trace");
        LuaMachine()->RunCommand("trace = ''");
        return t;
    }
};
